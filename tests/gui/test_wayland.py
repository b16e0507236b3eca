"""The program in a Wayland session (headless sway): it maps natively, shows
its start page, then the service; a later launch brings the window forward
with the launcher's activation token, and without one asks for attention."""
import glob
import json
import os
import unittest

from harness import SERVICE_BASE_URL, TITLE, signin_link, wait_for
from test_startup import measure
from sway_session import SwayDesktop, SwayTest, tools_missing

START_PAGE = "tovrelunka-app://localhost/"


@unittest.skipIf(tools_missing(), tools_missing())
class WaylandWindowTest(SwayTest):
    def test_the_window_maps_natively_with_the_start_page_then_the_service(self):
        self.desk.start_service(hold=("/",))
        app = self.desk.launch()
        window = self.desk.main_window()
        # A native Wayland window (xdg-shell), not an X window under Xwayland.
        self.assertEqual(window["shell"], "xdg_shell")
        self.assertEqual(window["app_id"], "tovrelunka-rizi")
        self.assertEqual(window["pid"], app.pid)
        self.assertEqual(window["name"], TITLE)
        # The start page shows while the service holds its answer: its dark
        # navy backdrop on the screen, bluer than it is red.
        self.desk.wait_event("load", window="main", url=START_PAGE, status="ok", what="the start page")

        def start_page_drawn():
            shot = self.desk.screenshot("wayland-start-page.png", self.desk.view())
            w, h = window["rect"]["width"], window["rect"]["height"]
            low = (w // 2 - 40, h * 3 // 4, 80, 40)
            return measure(shot, *low, "maxima") < 0.25 and measure(shot, *low, "mean.b") > measure(
                shot, *low, "mean.r")
        wait_for(start_page_drawn, interval=0.5, what="the start page on the screen")
        self.desk.release("/")
        self.desk.wait_event("load", window="main", url=SERVICE_BASE_URL + "/", status="ok",
                             what="the service page")
        self.desk.wait_request("/api/ready")
        self.desk.wait_view(lambda v: v["focused"], what="the only window focused")
        self.desk.screenshot("wayland-service.png", self.desk.view())
        self.assertIsNone(app.poll())

    @unittest.skipIf(glob.glob("/dev/dri/renderD*"), "this machine has a graphics device")
    def test_without_a_graphics_device_no_gl_driver_is_loaded(self):
        # As on X11: the window draws with the software renderers, and the
        # platform plugin starts no GL stack (Mesa's software driver would
        # add about 65 MiB).
        self.desk.start_service()
        app = self.desk.launch()
        self.desk.main_window()
        self.desk.wait_request("/api/ready")
        self.desk.wait_view(lambda v: v["focused"], what="the window focused")
        with open("/proc/%d/maps" % app.pid) as f:
            drivers = {line.split()[-1] for line in f if "_dri.so" in line}
        self.assertEqual(drivers, set())
        self.assertNotIn("client buffer integration", self.desk.app_log())


def later_launch(desk, link, token=None):
    """A later launch with `link`, given `token` as a launcher gives it; it
    hands over and ends."""
    env = dict(desk.env)
    if token:
        env["XDG_ACTIVATION_TOKEN"] = token
    mark = desk.events.mark()
    later = desk.launch([link], log="later", env=env)
    if later.wait(timeout=60) != 0:
        raise AssertionError("the later copy ended with %d" % later.returncode)
    return mark


class ActivationTest(SwayTest):
    """A later launch while the user works on another workspace."""

    def start(self):
        self.desk.start_service()
        self.app = self.desk.launch()
        self.desk.main_window()
        self.desk.wait_request("/api/ready")
        self.desk.wait_view(lambda v: v["focused"], what="the window focused at start")

    def turn_away(self):
        # The user turns to an empty workspace: the window is out of sight
        # and has no focus.
        self.desk.command("workspace 2")
        self.desk.wait_view(lambda v: not v["focused"] and not v["visible"], what="the window out of sight")

    def start_and_turn_away(self):
        self.start()
        self.turn_away()


@unittest.skipIf(tools_missing(), tools_missing())
class WaylandActivationTest(ActivationTest):
    def test_a_later_launch_with_a_token_focuses_the_window_and_hands_the_link_over(self):
        self.start_and_turn_away()
        token = self.desk.activation_token()
        self.assertTrue(token)
        mark = later_launch(self.desk, signin_link(), token)
        self.desk.wait_event("handover", since=mark, arguments="2", activation_token="1")
        self.desk.wait_event("activation", since=mark, window="main", via="token")
        window = self.desk.wait_view(lambda v: v["focused"] and v["visible"],
                                     what="the window focused on its workspace")
        self.assertFalse(window["urgent"])
        self.desk.wait_request("/api/auth/desktop-redeem")
        self.desk.wait_event("load", since=mark, window="main", status="ok", url=SERVICE_BASE_URL + "/room",
                             what="the meeting room after the redeem")
        # On the screen: the room in the focused window, its header (avatar
        # and title at the top left, where the sign-in page is plain).
        def room_drawn():
            shot = self.desk.screenshot("wayland-focused-after-handover.png", self.desk.view())
            return shot if measure(shot, 0, 0, 400, 60, "standard_deviation") > 0.05 else None
        shot = wait_for(room_drawn, interval=0.5, what="the room on the screen")
        print("screenshot:", shot)
        self.assertIsNone(self.app.poll())


@unittest.skipIf(tools_missing(), tools_missing())
class WaylandAttentionTest(ActivationTest):
    # sway's own default: a window activated while its workspace is out of
    # sight is marked urgent, whatever token it used.
    desktop = type("SmartSwayDesktop", (SwayDesktop,), {"focus_on_window_activation": "smart"})

    def test_a_later_launch_without_a_token_asks_for_attention(self):
        self.start_and_turn_away()
        mark = later_launch(self.desk, signin_link())
        self.desk.wait_event("handover", since=mark, arguments="2", activation_token="0")
        self.desk.wait_event("activation", since=mark, window="main", via="own-token")
        self.desk.wait_view(lambda v: v["urgent"], what="the window marked urgent")
        self.desk.wait_request("/api/auth/desktop-redeem")
        # The user's workspace stays as it was.
        self.assertFalse(self.desk.view()["focused"])
        self.assertIsNone(self.app.poll())


@unittest.skipIf(tools_missing(), tools_missing())
class WaylandNotificationTest(ActivationTest):
    def test_a_notification_click_focuses_the_window_with_the_services_token(self):
        import dbus
        notified = os.path.join(self.desk.dir, "notified.jsonl")
        self.desk.spawn(["/usr/bin/python3", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                          "notification_stub.py"), notified],
                        log="notifications")
        bus = dbus.bus.BusConnection(self.desk.bus_address)
        wait_for(lambda: bus.name_has_owner("org.freedesktop.Notifications"), what="the notification service")
        self.start()
        mark = self.desk.events.mark()
        self.assertEqual(self.desk.evaluate("Notification.requestPermission()", SERVICE_BASE_URL + "/"), "granted")
        self.desk.evaluate("""new Promise(r => { window.note = new Notification("Meeting starts");
            note.onshow = () => r(true); })""", SERVICE_BASE_URL + "/")
        self.desk.wait_event("notification", since=mark, state="shown", via="desktop")
        self.turn_away()
        with open(notified) as f:
            nid = json.loads(f.readline())["id"]
        # The notification service asks the compositor for a token as the
        # user clicks, and sends it with the click.
        token = self.desk.activation_token()
        stub = bus.get_object("org.freedesktop.Notifications", "/org/freedesktop/Notifications")
        dbus.Interface(stub, "org.tovrelunka.Test").ClickWithToken(dbus.UInt32(nid), token)
        self.desk.wait_event("notification", since=mark, state="clicked", activation_token="1")
        self.desk.wait_event("activation", since=mark, window="main", via="token")
        self.desk.wait_view(lambda v: v["focused"] and v["visible"], what="the window focused")


if __name__ == "__main__":
    unittest.main()
