#!/usr/bin/python3
"""A StatusNotifierWatcher on the session bus, written apart from the toolkit.

Prints "ready" once it owns org.kde.StatusNotifierWatcher, then one line
"item NAME PATH" for each RegisterStatusNotifierItem call it answers, so that
a test can count the registrations an icon makes over time.  Ends on SIGTERM.

With --ignore-first the first registration is never answered (it prints
"ignored NAME PATH"), as a registration lost on its way looks to the item.
"""

import signal
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

IFACE = "org.kde.StatusNotifierWatcher"


class Watcher(dbus.service.Object):
    def __init__(self, bus, ignore_first):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.items = []
        self.ignore_next = ignore_first
        self.unanswered = []

    @dbus.service.method(IFACE, in_signature="s", out_signature="", sender_keyword="sender",
                         async_callbacks=("reply", "error"))
    def RegisterStatusNotifierItem(self, service, sender=None, reply=None, error=None):
        # An item names its bus name or its object path.
        name, path = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
        if self.ignore_next:
            self.ignore_next = False
            self.unanswered.append((reply, error))  # kept, never called
            print("ignored", name, path, flush=True)
            return
        reply()
        if name + path not in self.items:
            self.items.append(name + path)
        print("item", name, path, flush=True)
        self.StatusNotifierItemRegistered(service)

    @dbus.service.method(IFACE, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(IFACE, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        return self.GetAll(interface)[prop]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus, "--ignore-first" in sys.argv[1:])
    name = dbus.service.BusName(IFACE, bus, do_not_queue=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    print("ready", flush=True)
    loop.run()
    del name, watcher
    return 0


if __name__ == "__main__":
    sys.exit(main())
