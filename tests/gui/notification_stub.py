#!/usr/bin/python3
"""A stand-in for the desktop notification service on the session bus
(org.freedesktop.Notifications). Each Notify call is written as one JSON line
to the file given as the first argument. Tests click a notification with the
extra method org.tovrelunka.Test.Click(id), which emits ActionInvoked(id,
"default") as a notification service does when the notification is clicked;
ClickWithToken(id, token) first sends the activation token for the click
(ActivationToken(id, token)), as a service on Wayland does."""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

IFACE = "org.freedesktop.Notifications"
TEST_IFACE = "org.tovrelunka.Test"


class Notifications(dbus.service.Object):
    def __init__(self, bus, out_path):
        self.out_path = out_path
        self.next_id = 1
        self.bus_name = dbus.service.BusName(IFACE, bus)
        super().__init__(self.bus_name, "/org/freedesktop/Notifications")

    @dbus.service.method(IFACE, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body", "body-markup"]

    @dbus.service.method(IFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("notification-stub", "tovrelunka", "1.0", "1.2")

    @dbus.service.method(IFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        nid = int(replaces_id) or self.next_id
        if not replaces_id:
            self.next_id += 1
        record = {"id": nid, "app_name": str(app_name), "replaces_id": int(replaces_id),
                  "app_icon": str(app_icon), "summary": str(summary), "body": str(body),
                  "actions": [str(a) for a in actions],
                  "hints": {str(k): str(v) for k, v in hints.items()}, "timeout": int(timeout)}
        with open(self.out_path, "a") as f:
            f.write(json.dumps(record) + "\n")
        return dbus.UInt32(nid)

    @dbus.service.method(IFACE, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        self.NotificationClosed(nid, dbus.UInt32(3))

    @dbus.service.signal(IFACE, signature="us")
    def ActionInvoked(self, nid, action_key):
        pass

    @dbus.service.signal(IFACE, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass

    @dbus.service.signal(IFACE, signature="us")
    def ActivationToken(self, nid, token):
        pass

    @dbus.service.method(TEST_IFACE, in_signature="u", out_signature="")
    def Click(self, nid):
        self.ActionInvoked(dbus.UInt32(nid), "default")

    @dbus.service.method(TEST_IFACE, in_signature="us", out_signature="")
    def ClickWithToken(self, nid, token):
        self.ActivationToken(dbus.UInt32(nid), token)
        self.ActionInvoked(dbus.UInt32(nid), "default")


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    Notifications(bus, sys.argv[1])
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
