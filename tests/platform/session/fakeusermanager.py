#!/usr/bin/python3
"""A stand-in for the user's service manager on the session bus.

Owns org.freedesktop.systemd1 and answers the Environment property of
org.freedesktop.systemd1.Manager at /org/freedesktop/systemd1 with the
entries given as arguments.  Prints "ready" once it owns the name; ends on
SIGTERM.
"""

import signal
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

MANAGER = "org.freedesktop.systemd1.Manager"


class Manager(dbus.service.Object):
    def __init__(self, bus, environment):
        super().__init__(bus, "/org/freedesktop/systemd1")
        self.environment = environment

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        if interface != MANAGER or prop != "Environment":
            raise dbus.exceptions.DBusException("no such property",
                                                name="org.freedesktop.DBus.Error.UnknownProperty")
        return dbus.Array(self.environment, signature="s")


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    manager = Manager(bus, sys.argv[1:])
    name = dbus.service.BusName("org.freedesktop.systemd1", bus, do_not_queue=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    print("ready", flush=True)
    loop.run()
    del name, manager
    return 0


if __name__ == "__main__":
    sys.exit(main())
