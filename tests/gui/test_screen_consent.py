"""Screen sharing asks the user first, and the tray shows what is being
captured: the program's dialog answered both ways with the keyboard, the
page's outcome, and the tray icon's tooltip read over D-Bus as a tray host
reads it. On an engine that offers a choice of source (Qt 6.8) the dialog is
the chooser of a screen or a window; the page gets the source chosen."""
import os
import unittest

from harness import ENGINE_CHOOSES_SHARE_SOURCE, SERVICE_BASE_URL, DesktopTest, starts, wait_for

SERVICE = SERVICE_BASE_URL + "/"
PORT = SERVICE_BASE_URL.rsplit(":", 1)[1]
OTHER = "http://127.0.0.2:%s/" % PORT
ITEM = "org.kde.StatusNotifierItem"
# Qt 6.8: the chooser; Qt 6.4: the question before the first screen is taken.
DIALOG = "Share your screen or a window?" if ENGINE_CHOOSES_SHARE_SOURCE else "Share your screen?"
# The keys that share: to the chooser's screens (Alt+C), pick the first, and
# "Share" (Alt+S); or, in the question, move to "Share" and press it.
SHARE_KEYS = ("alt+c", "space", "alt+s") if ENGINE_CHOOSES_SHARE_SOURCE else ("Tab", "space")
TOOLTIP = "Tovrelunka Rizi"

# The page keeps what it got in window.streams; window.outcome holds the
# last answer.
ASK = """window.streams = window.streams || [];
window.outcome = "pending";
navigator.mediaDevices.%s(%s).then(
  s => { streams.push(s); window.outcome = s.getTracks().map(t => t.kind).sort(); },
  e => { window.outcome = e.name; });
true"""


class ScreenConsentTest(DesktopTest):
    def setUp(self):
        super().setUp()
        self.desk.start_tray_host()
        self.desk.start_service()
        self.desk.start_service(host="127.0.0.2", log=os.path.join(self.desk.dir, "other.jsonl"))
        env = dict(self.desk.env)
        env["QTWEBENGINE_CHROMIUM_FLAGS"] = "--use-fake-device-for-media-stream"
        self.app = self.desk.launch(env=env)
        self.window = self.desk.main_window()
        self.item, self.props, self.menu = self.desk.tray_item()
        self.desk.wait_bridge(SERVICE)

    def tooltip(self):
        return str(self.props.Get(ITEM, "ToolTip")[2])

    def wait_tooltip(self, text):
        wait_for(lambda: self.tooltip() == text, what="the tooltip %r" % text)

    def outcome(self, prefix=SERVICE):
        return wait_for(lambda: (lambda o: o if o != "pending" else None)(
            self.desk.evaluate("window.outcome", prefix)), what="the page's outcome")

    def ask(self, call, constraints, prefix=SERVICE):
        self.asked = self.desk.events.mark()
        self.desk.evaluate(ASK % (call, constraints), prefix, user_gesture=True)

    def dialog(self):
        """The consent dialog's window, once the program has drawn it (for
        the request made after the event mark self.asked)."""
        self.desk.wait_event("dialog", since=self.asked, name=DIALOG, state="drawn", what="the consent dialog")
        return wait_for(lambda: (self.desk.windows(DIALOG) or [None])[0], what="the consent dialog's window")

    def answer(self, *keys):
        dialog = self.dialog()
        self.desk.x("xdotool", "windowactivate", "--sync", str(dialog), check=False)
        wait_for(lambda: self.desk.active_window() == dialog, what="the dialog to have the focus")
        mark = self.desk.events.mark()
        for key in keys:
            self.desk.x("xdotool", "key", key)
        self.desk.wait_event("dialog", since=mark, name=DIALOG, state="hidden", what="the dialog to close")
        if ENGINE_CHOOSES_SHARE_SOURCE:
            # The engine asks for the permission only once a source is chosen.
            choice = self.desk.wait_event("share-source", since=mark, what="the choice")
            if choice["decision"] == "chosen":
                self.desk.wait_event("permission", since=mark, feature=starts("screen"), what="the decision")
        else:
            self.desk.wait_event("permission", since=mark, feature=starts("screen"), what="the decision")
        wait_for(lambda: not self.desk.windows(DIALOG), what="the dialog's window to go")

    def test_screen_sharing_asks_first_and_the_tray_shows_every_capture(self):
        self.assertEqual(self.tooltip(), TOOLTIP)
        # "Don't share" is the default (Return) and the Escape answer.
        for key in ("Escape", "Return"):
            with self.subTest(key=key):
                self.ask("getDisplayMedia", "{video: true}")
                self.desk.screenshot("screen-consent.png")
                self.answer(key)
                self.assertEqual(self.outcome(), "NotAllowedError")
        self.assertEqual(self.tooltip(), TOOLTIP)
        # Nothing is remembered: the next request asks again. "Share".
        self.ask("getDisplayMedia", "{video: true}")
        self.answer(*SHARE_KEYS)
        self.assertEqual(self.outcome(), ["video"])
        self.wait_tooltip(TOOLTIP + ": sharing your screen")
        # The camera and microphone as well (granted without a question).
        self.ask("getUserMedia", "{audio: true, video: true}")
        self.assertEqual(self.outcome(), ["audio", "video"])
        self.wait_tooltip(TOOLTIP + ": sharing your screen, using your camera and microphone")
        self.assertEqual(self.desk.windows(DIALOG), [])
        # The page stops sharing its screen, then ends everything by moving on.
        self.desk.evaluate("streams[0].getTracks().forEach(t => t.stop()); true", SERVICE)
        self.wait_tooltip(TOOLTIP + ": using your camera and microphone")
        self.desk.evaluate("location.href = %s; true" % repr(SERVICE + "?again=1"), SERVICE)
        self.wait_tooltip(TOOLTIP)
        # The window title never changes.
        self.assertEqual(self.desk.windows(), [self.window])

    @unittest.skipUnless(ENGINE_CHOOSES_SHARE_SOURCE, "the engine offers no choice of source")
    def test_the_chooser_lists_screens_and_windows_and_the_page_gets_the_chosen_window(self):
        # A window of another program to share.
        self.desk.spawn(["xmessage", "-title", "Shared notes", "-geometry", "300x120+40+40",
                         "Notes to share"], log="xmessage")
        notes = wait_for(lambda: (self.desk.windows("Shared notes") or [None])[0], what="the window to share")
        self.ask("getDisplayMedia", "{video: true}")
        listed = self.desk.wait_event("share-sources", since=self.asked, what="the chooser's lists")
        self.assertGreaterEqual(len(listed["screens"].split("\n")), 1, listed)
        self.assertIn("Shared notes", listed["windows"].split("\n"))
        dialog = self.dialog()
        self.desk.screenshot("share-chooser.png")
        self.desk.x("xdotool", "windowactivate", "--sync", str(dialog), check=False)
        wait_for(lambda: self.desk.active_window() == dialog, what="the dialog to have the focus")
        mark = self.desk.events.mark()
        # To the windows' list (Alt+W), the window picked by typing its name, "Share".
        self.desk.x("xdotool", "key", "alt+w")
        self.desk.x("xdotool", "type", "Shared")
        self.desk.x("xdotool", "key", "alt+s")
        self.desk.wait_event("share-source", since=mark, decision="chosen", kind="window", name="Shared notes")
        self.desk.wait_event("permission", since=mark, feature="screen", decision="granted")
        self.assertEqual(self.outcome(), ["video"])
        # The track is the window's: its surface, and the engine's label
        # names the X window chosen.
        track = self.desk.evaluate(
            "(t => ({surface: t.getSettings().displaySurface, label: t.label}))"
            "(streams[streams.length - 1].getVideoTracks()[0])", SERVICE)
        self.assertEqual(track["surface"], "window", track)
        self.assertTrue(track["label"].startswith("window:%d:" % notes), (track, notes))
        self.wait_tooltip(TOOLTIP + ": sharing your screen")
        # Nothing was stored for the next time, in the profile or elsewhere.
        stored = [os.path.join(d, f) for d, _, files in os.walk(self.desk.home) for f in files
                  if f.startswith("permissions")]
        self.assertEqual(stored, [])

    def test_other_pages_are_refused_without_a_question(self):
        self.desk.evaluate("location.href = %s; true" % repr(OTHER), SERVICE)
        self.desk.wait_bridge(OTHER)
        mark = self.desk.events.mark()
        self.ask("getDisplayMedia", "{video: true}", OTHER)
        self.assertEqual(self.outcome(OTHER), "NotAllowedError")
        if ENGINE_CHOOSES_SHARE_SOURCE:
            self.desk.wait_event("share-source", since=mark, decision="refused")
        else:
            self.desk.wait_event("permission", since=mark, feature="screen", decision="denied")
        self.desk.assert_no_event("dialog", since=mark, name=DIALOG, what="the consent dialog")
        self.assertEqual(self.desk.windows(DIALOG), [])
        self.assertEqual(self.tooltip(), TOOLTIP)


if __name__ == "__main__":
    unittest.main()
