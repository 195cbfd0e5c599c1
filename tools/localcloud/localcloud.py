#!/usr/bin/python3
"""Runs the local cloud: a stand-in of the cloud printing service for tests
and the demo.  Run it with /usr/bin/python3 (Debian's aiohttp).

    localcloud.py --state-dir DIR [--ready-file FILE] [--host SERVICE=NAME ...]
                  [--app-key KEY] [--sms-secret SECRET] [--no-seed]
                  [--exit-with-parent]

It generates a CA and one certificate per service into DIR/tls, listens on an
ephemeral loopback port per service (HTTPS) and one for the admin API (plain
HTTP), and then writes the ready file (default DIR/ready.json) atomically:

    {"pid": 123, "bind": "127.0.0.1", "ca": ".../tls/ca.pem",
     "otherCa": ".../tls/other-ca.pem", "admin": {"port": 40001},
     "services": {"api": {"host": "api.zarix.test", "port": 40002}, ...,
                  "files": {"host": ..., "port": ..., "plainPort": 40011}},
     "appKey": "...", "smsSecret": "..."}

and prints "localcloud ready <ready file>" on standard output.  SIGTERM or
SIGINT stops it cleanly (listeners closed, ready file removed, exit 0).
Only loopback addresses are served.

Services (default host names in cloud/hosts.py; one module per area):
  sso         sign-on: tickets, service tickets, browser tokens, extension,
              SMS codes, WeChat, mini-program QR codes        cloud/sso.py
  account     account token and personal profile             cloud/account.py
  enterprise  enterprise token and profile                   cloud/enterprise.py
  api         cloud REST API: token and credential check      cloud/api_common.py
              printers, settings, scope of use                cloud/api_printers.py
              uploads, conversion, downloads, posters         cloud/api_documents.py
              print jobs, white list                          cloud/api_jobs.py
              enterprise directory, shares, binds             cloud/api_share.py
              pay orders, leaflets                            cloud/api_pay.py
              margin/watermark/page-number/header/footer      cloud/api_templates.py
  files       foreign document store (no credentials)        cloud/files.py
  ads, web    advertisement list; web pages, payment page    cloud/site.py
  echo        WebSocket echo for transport tests             cloud/echo.py
  push        WebSocket push service ("/iot")                cloud/push.py
  update      update offers and signed installers            cloud/update.py
The admin API for tests is described in cloud/admin.py, reply envelopes and
result codes in cloud/envelope.py, the state and its seed accounts in
cloud/state.py, the request record and scripted replies in cloud/record.py.
Run selfcheck.py to check a change.
"""

import argparse
import ipaddress
import json
import os
import signal
import sys
import threading

sys.dont_write_bytecode = True   # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

# Only light modules here: the certificates are made in a thread while the
# web framework and the services are imported (see main).
from cloud import certs  # noqa: E402
from cloud.hosts import DEFAULT_HOSTS  # noqa: E402
from cloud.state import DEFAULT_APP_KEY, DEFAULT_SMS_SECRET  # noqa: E402


def service_setup():
    """Route modules of each service; all share the same State."""
    from cloud import (account, api_common, api_documents, api_jobs, api_pay, api_printers,
                       api_share, api_templates, echo, enterprise, files, push, site, sso,
                       update)
    return {
        "sso": [sso.setup],
        "account": [account.setup],
        "enterprise": [enterprise.setup],
        "api": [api_common.setup, api_printers.setup, api_documents.setup, api_jobs.setup,
                api_share.setup, api_pay.setup, api_templates.setup],
        "files": [files.setup],
        "ads": [site.setup_ads],
        "web": [site.setup_web],
        "echo": [echo.setup],
        "push": [push.setup],
        "update": [update.setup],
    }


def parse_args(argv):
    p = argparse.ArgumentParser(description="Local stand-in of the cloud printing service")
    p.add_argument("--state-dir", required=True, help="folder for certificates, files and the ready file")
    p.add_argument("--ready-file", help="where to write ports and CA path (default STATE/ready.json)")
    p.add_argument("--bind", default="127.0.0.1", help="loopback address to listen on")
    p.add_argument("--host", action="append", default=[], metavar="SERVICE=NAME",
                   help="host name of a service (services: %s)" % ", ".join(DEFAULT_HOSTS))
    p.add_argument("--app-key", default=DEFAULT_APP_KEY)
    p.add_argument("--sms-secret", default=DEFAULT_SMS_SECRET)
    p.add_argument("--no-seed", action="store_true", help="start without the demo accounts")
    p.add_argument("--exit-with-parent", action="store_true",
                   help="stop when the process that started this one ends")
    args = p.parse_args(argv)
    try:
        if not ipaddress.ip_address(args.bind).is_loopback:
            p.error("--bind must be a loopback address")
    except ValueError:
        p.error("--bind must be an IP address")
    hosts = dict(DEFAULT_HOSTS)
    for item in args.host:
        name, sep, host = item.partition("=")
        if not sep or name not in hosts or not host:
            p.error("--host takes SERVICE=NAME with a known service")
        hosts[name] = host
    args.hosts = hosts
    return args


def write_ready(path, info):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(info, f, indent=1)
    os.replace(tmp, path)


async def watch_parent(stop, parent):
    import asyncio
    while not stop.is_set():
        if os.getppid() != parent:
            stop.set()
            return
        await asyncio.sleep(0.5)


async def run(args, state_dir, tls):
    import asyncio

    from aiohttp import web

    from cloud import admin, api_common, onewrite
    onewrite.install()
    from cloud.app import make_service_app, server_ssl_context, start_listener
    from cloud.record import Recorder, Scripts
    from cloud.state import Config, State

    ready_file = os.path.abspath(args.ready_file or os.path.join(state_dir, "ready.json"))
    config = Config(app_key=args.app_key, sms_secret=args.sms_secret)
    shared = {"state": State(args.hosts, state_dir, config, seed=not args.no_seed),
              "recorder": Recorder(), "scripts": Scripts()}
    runners, services = [], {}
    for name, setups in service_setup().items():
        app = make_service_app(name, shared)
        if name == "api":
            app.middlewares.append(api_common.api_auth)
        for setup in setups:
            setup(app)
        cert, key = tls["services"][name]
        runner, port = await start_listener(app, args.bind, server_ssl_context(cert, key))
        runners.append(runner)
        services[name] = {"host": args.hosts[name], "port": port}
        if name == "files":
            # The same store over plain http ("plainPort"), a stand-in of a
            # foreign picture host that clients must refuse to use.
            await web.TCPSite(runner, args.bind, 0, shutdown_timeout=0.5).start()
            services[name]["plainPort"] = [a[1] for a in runner.addresses if a[1] != port][0]
    admin_runner, admin_port = await start_listener(admin.make_app(shared), args.bind)
    runners.append(admin_runner)

    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    if args.exit_with_parent:
        asyncio.ensure_future(watch_parent(stop, os.getppid()))

    write_ready(ready_file, {
        "pid": os.getpid(), "bind": args.bind, "ca": tls["ca"], "otherCa": tls["otherCa"],
        "admin": {"port": admin_port}, "services": services,
        "appKey": config.app_key, "smsSecret": config.sms_secret,
    })
    print("localcloud ready %s" % ready_file, flush=True)
    try:
        await stop.wait()
    finally:
        for runner in reversed(runners):
            await runner.cleanup()
        try:
            os.unlink(ready_file)
        except FileNotFoundError:
            pass
    print("localcloud stopped", flush=True)


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    os.umask(0o077)   # keys, documents and the record's files are private
    state_dir = os.path.abspath(args.state_dir)
    os.makedirs(state_dir, mode=0o700, exist_ok=True)

    made = {}

    def make_certs():
        try:
            made["tls"] = certs.make_all(os.path.join(state_dir, "tls"), args.hosts)
        except (certs.CertError, OSError) as exc:
            made["error"] = exc

    maker = threading.Thread(target=make_certs)
    maker.start()
    import asyncio
    service_setup()   # imports the web framework and the services meanwhile
    maker.join()
    if "error" in made:
        print("localcloud: %s" % made["error"], file=sys.stderr)
        return 2
    asyncio.run(run(args, state_dir, made["tls"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
