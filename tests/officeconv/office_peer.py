"""The peer of bench_calvenda: a warm LibreOffice listener driven over UNO.

Starts soffice.bin headless with a private profile and a pipe accept
string, connects once, then converts documents to PDF on request, each with
the steps a plain UNO client takes: load it hidden, store it with the export
filter given, close it.

Run with /usr/bin/python3 (the interpreter with the uno module):

    office_peer.py PROGRAM PROFILE_DIR PIPE_NAME

Reads one request a line on standard input and answers each with one line:

    convert<TAB>SOURCE<TAB>TARGET<TAB>FILTER   ->  "ok" | "error <reason>"
    quit (or end of input)                      ->  stops LibreOffice, exits

"ready PID" (PID: LibreOffice's process id, also its process group) is
written once LibreOffice answers, or "error <reason>" and exit status 2 when
it does not.  LibreOffice is stopped by its process id on every way out.
"""

import os
import signal
import subprocess
import sys
import time
import urllib.request

import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.connection import NoConnectException

START_TIMEOUT_S = 120
EXIT_RESTART = 81


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def file_url(path):
    return "file://" + urllib.request.pathname2url(os.path.abspath(path))


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def stop(process, grace_s):
    """Waits grace_s for LibreOffice to end, then stops its process group."""
    try:
        process.wait(timeout=grace_s)
        return
    except subprocess.TimeoutExpired:
        pass
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            return
        try:
            process.wait(timeout=5)
            return
        except subprocess.TimeoutExpired:
            pass


def start(argv):
    return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)


def connect(processes, argv, pipe):
    """The desktop of a started LibreOffice; processes[0] is the process.

    A first start on a fresh profile ends with code 81 once the profile is
    made and asks to be started again."""
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    deadline = time.monotonic() + START_TIMEOUT_S
    restarts = 0
    while True:
        process = processes[0]
        if process.poll() is not None:
            if process.returncode == EXIT_RESTART and restarts < 2:
                restarts += 1
                processes[0] = start(argv)
                continue
            raise RuntimeError("LibreOffice ended during start-up with code %d" % process.returncode)
        try:
            remote = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            return remote.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", remote)
        except NoConnectException:
            if time.monotonic() > deadline:
                raise RuntimeError("LibreOffice did not answer in time")
            time.sleep(0.1)


def convert(desktop, source, target, export_filter):
    load = (prop("Hidden", True),)
    doc = desktop.loadComponentFromURL(file_url(source), "_blank", 0, load)
    if doc is None:
        return "error the document could not be opened"
    try:
        doc.storeToURL(file_url(target), (prop("FilterName", export_filter), prop("Overwrite", True)))
    finally:
        doc.close(True)
    return "ok"


def main():
    if len(sys.argv) != 4:
        say("error usage: office_peer.py PROGRAM PROFILE_DIR PIPE_NAME")
        return 2
    program, profile, pipe = sys.argv[1:]
    argv = [program, "--headless", "--invisible", "--nologo", "--norestore", "--nodefault",
            "--nolockcheck", "-env:UserInstallation=" + file_url(profile),
            "--accept=pipe,name=%s;urp;" % pipe]
    processes = [start(argv)]
    grace_s = 0
    try:
        try:
            desktop = connect(processes, argv, pipe)
        except Exception as e:  # noqa: BLE001 - any failure ends the peer
            say("error %s" % e)
            return 2
        say("ready %d" % processes[0].pid)
        for line in sys.stdin:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "quit":
                break
            if fields[0] != "convert" or len(fields) != 4:
                say("error bad request")
                continue
            try:
                say(convert(desktop, fields[1], fields[2], fields[3]))
            except Exception as e:  # noqa: BLE001 - reported to the caller
                say("error %s" % str(e).replace("\n", " "))
        try:
            desktop.terminate()
            grace_s = 10
        except Exception:  # noqa: BLE001 - the process is stopped below anyway
            pass
    finally:
        stop(processes[0], grace_s)
    return 0


if __name__ == "__main__":
    sys.exit(main())
