"""Screen sharing in a Wayland session (headless sway) never crashes and
never pretends: this engine cannot capture a Wayland screen, and capturing
through Xwayland's DISPLAY sees only X clients or ends the process on an X
error. So the page's request fails at once with NotAllowedError, no consent
dialog offers what could not be shared, and one notice in the window says
why and what to do; the program goes on running. Both with the program
native on Wayland and on Xwayland, with DISPLAY set. Screenshots:
wayland-share-refused.png, wayland-share-refused-xwayland.png."""
import unittest

from harness import SERVICE_BASE_URL, wait_for
from sway_session import SwayDesktop, SwayTest, tools_missing
from test_screen_consent import ASK, DIALOG

SERVICE = SERVICE_BASE_URL + "/"
NOTICE = "screen-capture-unavailable"


class XwaylandSwayDesktop(SwayDesktop):
    xwayland = True


@unittest.skipIf(tools_missing(), tools_missing())
class WaylandScreenShareTest(SwayTest):
    desktop = XwaylandSwayDesktop

    def start(self, platform=None):
        self.assertTrue(self.desk.env.get("DISPLAY"), "sway gave no Xwayland display")
        self.desk.start_service()
        env = dict(self.desk.env)
        env["QTWEBENGINE_CHROMIUM_FLAGS"] = "--use-fake-device-for-media-stream"
        if platform:
            env["QT_QPA_PLATFORM"] = platform
        self.app = self.desk.launch(env=env)
        self.window = self.desk.main_window()
        self.desk.wait_bridge(SERVICE)

    def outcome(self):
        return wait_for(lambda: (lambda o: o if o != "pending" else None)(
            self.desk.evaluate("window.outcome", SERVICE)), what="the page's outcome")

    def refused(self, shot, constraints="{video: true}", again=False):
        mark = self.desk.events.mark()
        self.desk.evaluate(ASK % ("getDisplayMedia", constraints), SERVICE, user_gesture=True)
        self.assertEqual(self.outcome(), "NotAllowedError")
        self.desk.wait_event("permission", since=mark, feature=lambda f: f.startswith("screen"),
                             decision="unavailable", what="the refusal")
        self.desk.wait_event("notice", since=mark, window="main", name=NOTICE, state="shown",
                             again="1" if again else "0", what="the notice")
        self.desk.wait_event("notice", window="main", name=NOTICE, state="drawn", what="the notice drawn")
        self.desk.wait_frames(SERVICE)
        self.desk.screenshot(shot, self.desk.view())
        self.desk.assert_no_event("dialog", since=mark, name=DIALOG, what="the consent dialog")
        self.assertIsNone(self.desk.view(DIALOG))
        self.assertIsNone(self.app.poll(), "the program ended")

    def test_native_wayland_with_xwayland_display(self):
        self.start()
        self.assertEqual(self.window["shell"], "xdg_shell")
        self.refused("wayland-share-refused.png")
        # Asked again (with the screen's sound too), it is refused again; the
        # window keeps one notice.
        self.refused("wayland-share-refused-again.png", constraints="{video: true, audio: true}", again=True)
        # Nothing else was taken from the page: the camera is still granted.
        mark = self.desk.events.mark()
        self.desk.evaluate(ASK % ("getUserMedia", "{video: true}"), SERVICE)
        self.desk.wait_event("permission", since=mark, feature="camera", decision="granted", what="the camera")
        self.assertIsNone(self.app.poll(), "the program ended")

    def test_program_on_xwayland(self):
        self.start(platform="xcb")
        self.assertEqual(self.window["shell"], "xwayland")
        self.refused("wayland-share-refused-xwayland.png")


if __name__ == "__main__":
    unittest.main()
