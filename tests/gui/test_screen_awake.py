"""The screen stays awake in a call: while the meeting room captures the
(fake) camera and microphone, and the screen too, the program holds one
inhibition at the desktop's screen saver (org.freedesktop.ScreenSaver) and
at the portal's idle inhibitor, and gives both back when the call ends: the
room is left, the window moves on mid-call (to another page of the service,
or to the retry page when the service has gone), or the program ends. A stand-in
for those services on the test's session bus records the calls
(screensaver_stub.py); the record of a whole call is kept as
screen-awake-call.jsonl."""
import json
import os
import shutil
import unittest

from harness import ARTIFACTS, SERVICE_BASE_URL, DesktopTest, wait_for
from room_session import ROOM, center, launch_for_room, room_value, sign_in
import test_screen_consent

HERE = os.path.dirname(os.path.abspath(__file__))
APPLICATION = "Tovrelunka Rizi"
REASON = "A meeting is using the camera, microphone or screen"  # core/page/call_inhibit.h
PORTAL_IDLE = 8


class ScreenAwakeTest(DesktopTest):
    # The program's screen-sharing consent dialog, answered as its own test does.
    dialog = test_screen_consent.ScreenConsentTest.dialog
    answer = test_screen_consent.ScreenConsentTest.answer

    def setUp(self):
        super().setUp()
        self.record = os.path.join(self.desk.dir, "screensaver.jsonl")
        self.desk.spawn(["/usr/bin/python3", os.path.join(HERE, "screensaver_stub.py"), self.record, "--portal"],
                        log="screensaver")
        import dbus
        bus = dbus.SessionBus()
        for name in ("org.freedesktop.ScreenSaver", "org.freedesktop.portal.Desktop"):
            wait_for(lambda: bus.name_has_owner(name), what=name)
        self.app, self.window = launch_for_room(self.desk)

    def all_calls(self):
        try:
            with open(self.record) as f:
                return [json.loads(line) for line in f if line.endswith("\n")]
        except FileNotFoundError:
            return []

    def calls(self):
        """The program's own calls. The web engine inhibits the screen saver
        by itself while a video plays in sight ("Video Wake Lock", named by
        the executable's path), and lets go when the window is minimized,
        mid-call: those calls are not the program's and are left out."""
        calls = self.all_calls()
        cookies = {c["cookie"] for c in calls if c["call"] == "ScreenSaver.Inhibit" and c["application"] == APPLICATION}
        return [c for c in calls
                if c["call"].startswith("portal.")
                or (c["call"] == "ScreenSaver.Inhibit" and c["application"] == APPLICATION)
                or (c["call"] == "ScreenSaver.UnInhibit" and c["cookie"] in cookies)]

    def wait_calls(self, *names):
        """The record once it holds exactly `names` (call names, in order)."""
        try:
            return wait_for(lambda: (lambda c: c if sorted(x["call"] for x in c) == sorted(names) else None)(
                self.calls()), what="the calls %s" % (names,))
        except AssertionError:
            raise AssertionError("the record: %s" % self.all_calls())

    def join(self):
        mark = self.desk.events.mark()
        sign_in(self.desk)
        wait_for(lambda: room_value(self.desk, "document.body.dataset.joined") == "true",
                 what="the room to get the camera and microphone")
        self.desk.wait_event("inhibit", since=mark, state="on", what="the call's inhibition")
        calls = self.wait_calls("ScreenSaver.Inhibit", "portal.Inhibit")
        by_name = {c["call"]: c for c in calls}
        inhibit, portal = by_name["ScreenSaver.Inhibit"], by_name["portal.Inhibit"]
        self.assertEqual((inhibit["application"], inhibit["reason"]), (APPLICATION, REASON))
        self.assertEqual((portal["flags"], portal["reason"]), (PORTAL_IDLE, REASON))
        # The program asked, not some other client of the bus.
        self.assertEqual({inhibit["pid"], portal["pid"]}, {self.app.pid})
        return inhibit["cookie"], portal["handle"]

    def assert_released(self, cookie, handle):
        calls = self.wait_calls("ScreenSaver.Inhibit", "portal.Inhibit", "ScreenSaver.UnInhibit",
                                "portal.Request.Close")
        by_name = {c["call"]: c for c in calls}
        self.assertEqual(by_name["ScreenSaver.UnInhibit"]["cookie"], cookie)
        self.assertEqual(by_name["portal.Request.Close"]["handle"], handle)
        # Nothing more comes after the release.
        self.desk.assert_no_event("inhibit", window=1.0, what="another inhibition")
        self.assertEqual(len(self.calls()), 4, self.calls())

    def click(self, selector, reached):
        x, y = center(self.desk, selector)
        self.desk.click(self.window, x, y, reached=reached)

    def test_one_inhibition_per_call_with_the_screen_shared_in_it(self):
        cookie, handle = self.join()
        # Sharing the screen, and stopping it, within the call changes nothing.
        self.asked = self.desk.events.mark()
        self.click("#share", reached=None)
        self.answer("Tab", "space")
        wait_for(lambda: room_value(self.desk, "document.getElementById('share')"
                                               ".getAttribute('aria-pressed')") == "true",
                 what="the room to share the screen")
        self.click("#share", reached=lambda: room_value(
            self.desk, "document.getElementById('screen-tile').hidden") is True)
        self.assertEqual(len(self.calls()), 2, self.calls())
        # "leave" stops the camera and microphone: the call is over.
        mark = self.desk.events.mark()
        self.click("#leave", reached=None)
        self.desk.wait_event("inhibit", since=mark, state="off", what="the release")
        self.assert_released(cookie, handle)
        os.makedirs(ARTIFACTS, exist_ok=True)
        shutil.copy(self.record, os.path.join(ARTIFACTS, "screen-awake-call.jsonl"))
        self.assertIsNone(self.app.poll(), "the program ended")

    def test_moving_on_mid_call_releases(self):
        cookie, handle = self.join()
        mark = self.desk.events.mark()
        self.desk.evaluate("location.href = %s; true" % json.dumps(SERVICE_BASE_URL + "/"), ROOM)
        self.desk.wait_event("inhibit", since=mark, state="off", what="the release")
        self.assert_released(cookie, handle)

    def test_the_service_gone_mid_call_releases(self):
        # The window moves on to a service that no longer answers: the retry
        # page (a page without an origin of its own) takes the room's place.
        cookie, handle = self.join()
        service = next(p for p in self.desk.processes if "demo_service.py" in " ".join(p.args))
        service.terminate()
        service.wait(timeout=10)
        mark = self.desk.events.mark()
        self.desk.evaluate("location.href = %s; true" % json.dumps(SERVICE_BASE_URL + "/"), ROOM)
        self.desk.wait_event("retry-page", since=mark, what="the retry page")
        self.desk.wait_event("inhibit", since=mark, state="off", what="the release")
        self.assert_released(cookie, handle)

    def test_the_program_ending_mid_call_releases(self):
        cookie, handle = self.join()
        self.desk.close_window()
        self.assertEqual(self.app.wait(timeout=30), 0)
        self.assert_released(cookie, handle)


if __name__ == "__main__":
    unittest.main()
