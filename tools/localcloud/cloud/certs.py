"""The CA and the server certificates, made at start with the openssl command.

Layout of <state>/tls/ (folder 0700; the server runs with umask 077):
  ca.pem            the CA certificate that clients name as their CA file
  ca.key            its key
  <service>.pem/.key  one certificate per service, for that service's host name
                    only, so that a client that reaches a service under another
                    service's name fails host-name verification
  other-ca.pem      an unrelated CA, for tests that need a CA file that does
                    not verify the services

Small EC keys (P-256) keep generation in the tens of milliseconds; the two CAs
and then the server certificates are made by parallel openssl processes.  The
module needs only the standard library, so the server starts it in a thread
before it imports its web framework.
"""

import os
import subprocess

CONFIG_HEAD = """[req]
distinguished_name = dn
prompt = no
[dn]
[ca_ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
"""

SERVER_SECTION = """[srv_{name}]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:{host}
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
"""

KEY_ARGS = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]


class CertError(RuntimeError):
    pass


def _run_all(commands):
    """Runs the openssl commands in parallel; raises CertError on a failure."""
    procs = [subprocess.Popen(["openssl"] + args, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
             for args in commands]
    errors = []
    for args, proc in zip(commands, procs):
        _, err = proc.communicate()
        if proc.returncode != 0:
            errors.append("openssl %s: %s" % (" ".join(args[-4:]), err.decode(errors="replace")))
    if errors:
        raise CertError("; ".join(errors))


def make_all(tls_dir, hosts, days=30):
    """Creates the CA and one certificate per service; returns
    {"ca": path, "otherCa": path, "services": {name: (cert, key)}}."""
    os.makedirs(tls_dir, mode=0o700, exist_ok=True)
    os.chmod(tls_dir, 0o700)
    cfg = os.path.join(tls_dir, "openssl.cnf")
    with open(cfg, "w") as f:
        f.write(CONFIG_HEAD)
        for name, host in hosts.items():
            f.write(SERVER_SECTION.format(name=name, host=host))
    ca_pem = os.path.join(tls_dir, "ca.pem")
    ca_key = os.path.join(tls_dir, "ca.key")
    other_pem = os.path.join(tls_dir, "other-ca.pem")
    other_key = os.path.join(tls_dir, "other-ca.key")
    common = ["req", "-x509", "-config", cfg] + KEY_ARGS + ["-days", str(days)]
    _run_all([
        common + ["-extensions", "ca_ext", "-keyout", ca_key, "-out", ca_pem,
                  "-subj", "/CN=Zarix Local Cloud CA"],
        common + ["-extensions", "ca_ext", "-keyout", other_key, "-out", other_pem,
                  "-subj", "/CN=Unrelated Test CA"]])
    services = {}
    commands = []
    for name, host in hosts.items():
        cert = os.path.join(tls_dir, name + ".pem")
        key = os.path.join(tls_dir, name + ".key")
        services[name] = (cert, key)
        commands.append(common + ["-extensions", "srv_" + name, "-keyout", key, "-out", cert,
                                  "-subj", "/CN=" + host, "-CA", ca_pem, "-CAkey", ca_key])
    _run_all(commands)
    return {"ca": ca_pem, "otherCa": other_pem, "services": services}
