#!/usr/bin/python3
"""A stand-in for the desktop's screen saver and idle inhibitors on the
session bus, which records every call as one JSON line in the file given as
the first argument:

- org.freedesktop.ScreenSaver (on /org/freedesktop/ScreenSaver and
  /ScreenSaver): Inhibit(application, reason) -> cookie, UnInhibit(cookie);
- with --power and --gnome, org.freedesktop.PowerManagement.Inhibit and
  org.gnome.SessionManager's Inhibit/Uninhibit, which other programs (the
  web engine among them) may use instead;
- with --portal, the desktop portal's org.freedesktop.portal.Inhibit:
  Inhibit(window, flags, options) -> request handle, ended by the request's
  org.freedesktop.portal.Request.Close.

Each line has "call", the caller's unique bus name ("sender") and process
id ("pid"), and the arguments."""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

SCREENSAVER = "org.freedesktop.ScreenSaver"
POWER = "org.freedesktop.PowerManagement.Inhibit"
GNOME = "org.gnome.SessionManager"
PORTAL_NAME = "org.freedesktop.portal.Desktop"
PORTAL_INHIBIT = "org.freedesktop.portal.Inhibit"
REQUEST = "org.freedesktop.portal.Request"


class Log:
    def __init__(self, path, bus):
        self.path = path
        self.bus = bus
        self.next_cookie = 1

    def write(self, call, sender, **args):
        try:
            pid = int(self.bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                             "GetConnectionUnixProcessID", "s", [str(sender)]))
        except dbus.DBusException:
            pid = None
        with open(self.path, "a") as f:
            f.write(json.dumps(dict(call=call, sender=str(sender), pid=pid, **args)) + "\n")

    def cookie(self):
        cookie = self.next_cookie
        self.next_cookie += 1
        return dbus.UInt32(cookie)


class ScreenSaver(dbus.service.Object):
    def __init__(self, bus_name, path, log):
        super().__init__(bus_name, path)
        self.log = log
        self.where = path

    @dbus.service.method(SCREENSAVER, in_signature="ss", out_signature="u", sender_keyword="sender")
    def Inhibit(self, application, reason, sender=None):
        cookie = self.log.cookie()
        self.log.write("ScreenSaver.Inhibit", sender, path=self.where, application=str(application),
                       reason=str(reason), cookie=int(cookie))
        return cookie

    @dbus.service.method(SCREENSAVER, in_signature="u", out_signature="", sender_keyword="sender")
    def UnInhibit(self, cookie, sender=None):
        self.log.write("ScreenSaver.UnInhibit", sender, path=self.where, cookie=int(cookie))


class PowerManagement(dbus.service.Object):
    def __init__(self, bus_name, log):
        super().__init__(bus_name, "/org/freedesktop/PowerManagement/Inhibit")
        self.log = log

    @dbus.service.method(POWER, in_signature="ss", out_signature="u", sender_keyword="sender")
    def Inhibit(self, application, reason, sender=None):
        cookie = self.log.cookie()
        self.log.write("PowerManagement.Inhibit", sender, application=str(application), reason=str(reason),
                       cookie=int(cookie))
        return cookie

    @dbus.service.method(POWER, in_signature="u", out_signature="", sender_keyword="sender")
    def UnInhibit(self, cookie, sender=None):
        self.log.write("PowerManagement.UnInhibit", sender, cookie=int(cookie))


class GnomeSession(dbus.service.Object):
    def __init__(self, bus_name, log):
        super().__init__(bus_name, "/org/gnome/SessionManager")
        self.log = log

    @dbus.service.method(GNOME, in_signature="susu", out_signature="u", sender_keyword="sender")
    def Inhibit(self, application, xid, reason, flags, sender=None):
        cookie = self.log.cookie()
        self.log.write("SessionManager.Inhibit", sender, application=str(application), reason=str(reason),
                       flags=int(flags), cookie=int(cookie))
        return cookie

    @dbus.service.method(GNOME, in_signature="u", out_signature="", sender_keyword="sender")
    def Uninhibit(self, cookie, sender=None):
        self.log.write("SessionManager.Uninhibit", sender, cookie=int(cookie))


class Request(dbus.service.Object):
    def __init__(self, bus_name, path, log):
        super().__init__(bus_name, path)
        self.log = log
        self.where = path

    @dbus.service.method(REQUEST, in_signature="", out_signature="", sender_keyword="sender")
    def Close(self, sender=None):
        self.log.write("portal.Request.Close", sender, handle=self.where)
        self.remove_from_connection()


class Portal(dbus.service.Object):
    def __init__(self, bus_name, log):
        super().__init__(bus_name, "/org/freedesktop/portal/desktop")
        self.bus_name = bus_name
        self.log = log
        self.count = 0

    @dbus.service.method(PORTAL_INHIBIT, in_signature="sua{sv}", out_signature="o", sender_keyword="sender")
    def Inhibit(self, window, flags, options, sender=None):
        # The handle the portal documents: the caller's unique name without
        # its ":" and with "." as "_", and the caller's token or a count.
        self.count += 1
        token = str(options.get("handle_token", "t%d" % self.count))
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (
            str(sender)[1:].replace(".", "_"), token)
        Request(self.bus_name, path, self.log)
        self.log.write("portal.Inhibit", sender, window=str(window), flags=int(flags),
                       reason=str(options.get("reason", "")), handle=path)
        return dbus.ObjectPath(path)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    log = Log(sys.argv[1], bus)
    keep = []
    options = sys.argv[2:]
    screensaver = dbus.service.BusName(SCREENSAVER, bus, do_not_queue=True)
    keep.append(ScreenSaver(screensaver, "/org/freedesktop/ScreenSaver", log))
    keep.append(ScreenSaver(screensaver, "/ScreenSaver", log))
    if "--power" in options:
        keep.append(PowerManagement(dbus.service.BusName("org.freedesktop.PowerManagement", bus,
                                                         do_not_queue=True), log))
    if "--gnome" in options:
        keep.append(GnomeSession(dbus.service.BusName(GNOME, bus, do_not_queue=True), log))
    if "--portal" in options:
        keep.append(Portal(dbus.service.BusName(PORTAL_NAME, bus, do_not_queue=True), log))
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
