"""What a meeting needs from the window, in a real web view: camera and
microphone (the engine's fake devices, so the program's own permission
decision is what lets them start), notifications on the desktop, new-window
requests, full screen, downloads, recovery from a dead page process and a
service that cannot be reached."""
import json
import os
import signal
import time
import unittest

from harness import (ENGINE_CHOOSES_SHARE_SOURCE, SERVICE_BASE_URL, DesktopTest,
                     event_address, wait_for)

SERVICE = SERVICE_BASE_URL + "/"
PORT = SERVICE_BASE_URL.rsplit(":", 1)[1]
OTHER = "http://127.0.0.2:%s/" % PORT  # another loopback origin
HERE = os.path.dirname(os.path.abspath(__file__))

# Fake camera and microphone; the permission prompt is still the program's.
FAKE_DEVICES = "--use-fake-device-for-media-stream"

GET_USER_MEDIA = """navigator.mediaDevices.getUserMedia(%s).then(
  s => { const kinds = s.getTracks().map(t => t.kind).sort(); s.getTracks().forEach(t => t.stop());
         return {ok: kinds}; },
  e => ({error: e.name}))"""
# Screen sharing needs a click first, like the page's "Share screen" button.
GET_DISPLAY_MEDIA = GET_USER_MEDIA.replace("getUserMedia", "getDisplayMedia")


def evaluate_with_gesture(desk, expression, url_prefix, target_type="page"):
    """Runs `expression` as if the user had just clicked in the document."""
    return desk.evaluate(expression, url_prefix, user_gesture=True, target_type=target_type)


class MeetingWindowTest(DesktopTest):
    def start(self, service=True, other=True, chromium_flags=None):
        if service:
            self.desk.start_service()
        if other:
            self.desk.start_service(host="127.0.0.2", log=os.path.join(self.desk.dir, "other.jsonl"))
        env = dict(self.desk.env)
        if chromium_flags:
            env["QTWEBENGINE_CHROMIUM_FLAGS"] = chromium_flags
        self.app = self.desk.launch(env=env)
        self.window = self.desk.main_window()

    def go(self, address, from_prefix):
        """Points the main window's page at `address`; answers when it is there."""
        mark = self.desk.events.mark()
        self.desk.evaluate("location.href = %s; true" % json.dumps(address), from_prefix)
        self.desk.wait_event("load", since=mark, status="ok", url=event_address(address),
                             what="the page at " + address)
        self.desk.evaluate("document.readyState === 'complete' || new Promise(r => "
                           "addEventListener('load', () => r(true)))", address)

    def service_page_loads(self):
        # The service page reports itself once per load (the start page may
        # ask for "/" twice on its way there).
        return sum(1 for r in self.desk.requests() if r["path"] == "/api/client-info")

    def assert_running(self):
        self.assertIsNone(self.app.poll(), "the program ended")


class MediaTest(MeetingWindowTest):
    def test_camera_and_microphone_only_for_the_service(self):
        self.start(chromium_flags=FAKE_DEVICES)
        media = lambda constraints, prefix: self.desk.evaluate(GET_USER_MEDIA % constraints, prefix)
        self.desk.evaluate("document.readyState", SERVICE)
        self.assertEqual(media("{audio: true, video: true}", SERVICE), {"ok": ["audio", "video"]})
        # Exactly what was asked for.
        self.assertEqual(media("{audio: true}", SERVICE), {"ok": ["audio"]})
        self.assertEqual(media("{video: true}", SERVICE), {"ok": ["video"]})
        # The screen (Qt 6.4: the whole first screen, the engine offers no
        # choice of source, nor its sound here; Qt 6.8: the first screen
        # picked in the chooser), once the user said "Share" in the
        # program's dialog (test_screen_consent.py tries every answer).
        evaluate_with_gesture(self.desk, "window.shared = null; (%s).then(r => { window.shared = r; }); true"
                              % (GET_DISPLAY_MEDIA % "{video: true}"), SERVICE)
        title = "Share your screen or a window?" if ENGINE_CHOOSES_SHARE_SOURCE else "Share your screen?"
        dialog = wait_for(lambda: (self.desk.windows(title) or [None])[0], what="the dialog")
        self.desk.x("xdotool", "windowactivate", "--sync", str(dialog), check=False)
        wait_for(lambda: self.desk.active_window() == dialog, what="the dialog to have the focus")
        self.desk.x("xdotool", "key", *(("alt+c", "space", "alt+s") if ENGINE_CHOOSES_SHARE_SOURCE else ("Tab", "space")))
        self.assertEqual(wait_for(lambda: self.desk.evaluate("window.shared", SERVICE), what="the answer"),
                         {"ok": ["video"]})
        # A meeting link may be copied; the clipboard is never read.
        self.assertEqual(evaluate_with_gesture(
            self.desk, "navigator.clipboard.writeText('room 4').then(() => 'ok', e => e.name)", SERVICE), "ok")
        self.assertEqual(evaluate_with_gesture(
            self.desk, "navigator.clipboard.readText().then(() => 'read', e => e.name)", SERVICE),
            "NotAllowedError")
        # Other permissions are denied, with an answer.
        self.assertEqual(self.desk.evaluate(
            "new Promise(r => navigator.geolocation.getCurrentPosition(() => r('granted'),"
            " e => r(e.code)))", SERVICE), 1)

        # A foreign frame in the service's page, even with the frame's
        # permission delegated by the service.
        frame = SERVICE + "test/frame?allow=camera%3B%20microphone&src=" + OTHER + "test/probe"
        self.go(frame, SERVICE)
        self.assertEqual(self.desk.evaluate("""new Promise(r => {
            addEventListener("message", e => r(e.data));
            const frame = document.getElementById("frame");
            const ask = () => frame.contentWindow.postMessage({id: 1, media: {audio: true, video: true}}, "*");
            if (frame.contentDocument === null) ask(); else frame.onload = ask; })""", frame),
                         {"id": 1, "error": "NotAllowedError"})

        # A page of another origin, asked twice: each request gets its answer.
        self.go(OTHER, SERVICE)
        for _ in range(2):
            self.assertEqual(media("{audio: true, video: true}", OTHER), {"error": "NotAllowedError"})
        self.assertEqual(evaluate_with_gesture(self.desk, GET_DISPLAY_MEDIA % "{video: true}", OTHER),
                         {"error": "NotAllowedError"})
        # Back on the service, nothing of that denial sticks.
        self.go(SERVICE, OTHER)
        self.assertEqual(media("{audio: true, video: true}", SERVICE), {"ok": ["audio", "video"]})
        self.assert_running()


class NotificationTest(MeetingWindowTest):
    def start_notification_service(self):
        self.notified_file = os.path.join(self.desk.dir, "notified.jsonl")
        self.desk.spawn(["/usr/bin/python3", os.path.join(HERE, "notification_stub.py"),
                         self.notified_file], log="notifications")
        import dbus
        self.bus = dbus.SessionBus()
        wait_for(lambda: self.bus.name_has_owner("org.freedesktop.Notifications"),
                 what="the notification service")

    def notified(self):
        try:
            with open(self.notified_file) as f:
                return [json.loads(line) for line in f if line.endswith("\n")]
        except FileNotFoundError:
            return []

    def click(self, nid):
        import dbus
        stub = self.bus.get_object("org.freedesktop.Notifications", "/org/freedesktop/Notifications")
        dbus.Interface(stub, "org.tovrelunka.Test").Click(dbus.UInt32(nid))

    def test_service_notifications_reach_the_desktop_and_a_click_brings_the_window(self):
        self.start_notification_service()
        self.start()
        self.assertEqual(self.desk.evaluate("Notification.requestPermission()", SERVICE), "granted")
        self.desk.evaluate("""window.clicks = 0;
            window.note = new Notification("Meeting starts", {body: "Room <4> & friends", tag: "m"});
            note.onclick = () => { window.clicks += 1; };
            new Promise(r => { note.onshow = () => r(true); })""", SERVICE)
        shown = wait_for(self.notified, what="a desktop notification")
        self.assertEqual(len(shown), 1)
        self.assertEqual(shown[0]["summary"], "Meeting starts")
        # The stub reads markup, so the page's text is escaped to show as written.
        self.assertEqual(shown[0]["body"], "Room &lt;4&gt; &amp; friends")
        self.assertEqual(shown[0]["app_name"], "Tovrelunka Rizi")
        self.assertIn("default", shown[0]["actions"])

        # The window is minimized; a click on the notification tells the
        # page and brings the window forward.
        self.desk.x("xdotool", "windowminimize", str(self.window))
        wait_for(lambda: self.desk.wm_state(self.window) == "Iconic", what="the window to minimize")
        self.click(shown[0]["id"])
        wait_for(lambda: self.desk.evaluate("window.clicks", SERVICE) == 1, what="the page's click")
        wait_for(lambda: self.desk.wm_state(self.window) == "Normal", what="the window to come back")
        wait_for(lambda: self.desk.active_window() == self.window, what="the window to be active")

        # Other origins get no notifications.
        self.go(OTHER, SERVICE)
        self.assertEqual(self.desk.evaluate("Notification.requestPermission()", OTHER), "denied")
        self.desk.evaluate("new Notification('spam'); true", OTHER)
        self.desk.assert_no_event("notification", what="a notification from another origin")
        self.assertEqual(len(self.notified()), 1)
        self.assert_running()


class NewWindowTest(MeetingWindowTest):
    def test_new_windows_go_to_the_default_handler_or_nowhere(self):
        self.desk.stub_desktop_opener()
        self.start()
        self.desk.evaluate("document.readyState", SERVICE)
        # The page never gets a window of its own: what window.open answers
        # is null or closed at once.
        no_window = ("(() => { const w = window.open(%s); return new Promise("
                     "r => setTimeout(() => r(w === null || w.closed), 300)); })()")
        for address in ("https://meet-help.example/guide", "mailto:someone@example.org", "tel:+4912345"):
            self.assertTrue(evaluate_with_gesture(self.desk, no_window % json.dumps(address), SERVICE))
            wait_for(lambda: address in self.desk.opened(), what=address + " to be opened")
        # Dropped: nothing opens.
        for address in ("about:blank", "", "javascript:1", "file:///etc/passwd", "data:text/html,x",
                        "smb://server/share"):
            self.assertTrue(evaluate_with_gesture(self.desk, no_window % json.dumps(address), SERVICE),
                            address)

        # A middle click on an ordinary link.
        self.go(SERVICE + "test/links", SERVICE)
        rect = self.desk.evaluate("(() => { const r = document.getElementById('self')"
                                  ".getBoundingClientRect(); return [r.x + 10, r.y + r.height / 2]; })()",
                                  SERVICE + "test/links")
        self.desk.click(self.window, 5, 5)  # the pointer arrives first
        self.desk.click(self.window, rect[0], rect[1], button=2)
        wait_for(lambda: SERVICE + "test/links#self" in self.desk.opened(), what="the middle-clicked link")

        # A foreign page cannot start programs without a click.
        self.go(OTHER, SERVICE + "test/links")
        mark = self.desk.events.mark()
        self.desk.evaluate("window.open('https://meet-help.example/popup'); true", OTHER)
        self.desk.wait_event("new-window", since=mark, url="https://meet-help.example/popup", decision="dropped")
        self.desk.assert_no_event("open", since=mark, what="an address handed to the desktop")
        opened = self.desk.opened()
        self.assertNotIn("https://meet-help.example/popup", opened)
        self.assertEqual(len(opened), 4, opened)
        self.assertEqual([t for t in self.desk.page_targets() if t.get("type") == "page"][0]["url"], OTHER)
        self.assertEqual(len([t for t in self.desk.page_targets() if t.get("type") == "page"]), 1)
        self.assertEqual(len(self.desk.windows()), 1)
        self.assert_running()


class FullscreenTest(MeetingWindowTest):
    def is_fullscreen(self):
        return "_NET_WM_STATE_FULLSCREEN" in self.desk.xprop(self.window, "_NET_WM_STATE")

    def test_service_goes_full_screen_and_back(self):
        self.start()
        self.desk.evaluate("document.readyState", SERVICE)
        before = self.desk.geometry(self.window)
        self.assertTrue(evaluate_with_gesture(
            self.desk, "document.documentElement.requestFullscreen().then(() => true, e => e.name)", SERVICE))
        wait_for(self.is_fullscreen, what="full screen")
        wait_for(lambda: self.desk.geometry(self.window) == (1600, 1000), what="the window to fill the screen")
        self.assertTrue(self.desk.evaluate("document.fullscreenElement !== null", SERVICE))
        self.assertTrue(self.desk.evaluate("document.exitFullscreen().then(() => true)", SERVICE))
        wait_for(lambda: not self.is_fullscreen(), what="full screen to end")
        wait_for(lambda: self.desk.geometry(self.window) == before, what="the window's size back")

        # Escape leaves full screen too.
        self.assertTrue(evaluate_with_gesture(
            self.desk, "document.documentElement.requestFullscreen().then(() => true, e => e.name)", SERVICE))
        wait_for(self.is_fullscreen, what="full screen again")
        self.desk.x("xdotool", "key", "--window", str(self.window), "Escape")
        wait_for(lambda: not self.is_fullscreen(), what="Escape to end full screen")
        wait_for(lambda: self.desk.evaluate("document.fullscreenElement === null", SERVICE),
                 what="the page to leave full screen")

        # Another origin may not.
        self.go(OTHER, SERVICE)
        # (The engine leaves the page's promise unsettled on a refusal.)
        mark = self.desk.events.mark()
        evaluate_with_gesture(self.desk, "document.documentElement.requestFullscreen()"
                              ".then(() => { window.outcome = 'full'; }, e => { window.outcome = e.name; }); true",
                              OTHER)
        self.desk.wait_event("fullscreen", since=mark, on="1", decision="rejected")
        self.desk.assert_no_event("window", since=mark, name="main", state="fullscreen",
                                  what="the window in full screen")
        self.assertFalse(self.is_fullscreen())
        self.assertEqual(self.desk.evaluate("[window.outcome === 'full', document.fullscreenElement]", OTHER),
                         [False, None])
        self.assert_running()


class DownloadTest(MeetingWindowTest):
    def downloads(self):
        folder = os.path.join(self.desk.home, "Downloads")
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def read(self, name):
        with open(os.path.join(self.desk.home, "Downloads", name)) as f:
            return f.read()

    def download(self, prefix, name, n):
        self.desk.evaluate("""(() => { const a = document.createElement('a');
            a.href = '/test/download?name=' + encodeURIComponent(%s) + '&n=%s';
            document.body.appendChild(a); a.click(); return true; })()""" % (json.dumps(name), n), prefix)

    def test_downloads_land_in_downloads_under_new_names(self):
        folder = os.path.join(self.desk.home, "Downloads")
        os.makedirs(folder)
        with open(os.path.join(folder, "report.txt"), "w") as f:
            f.write("mine\n")
        self.start()
        self.desk.evaluate("document.readyState", SERVICE)
        for n in (1, 2):
            self.download(SERVICE, "report.txt", n)
            wait_for(lambda: len([f for f in self.downloads() if not f.endswith(".crdownload")]) == 1 + n,
                     what="download %d" % n)
        self.download(SERVICE, "../../escape.txt", 3)
        wait_for(lambda: "escape.txt" in self.downloads(), what="the download with a path in its name")
        wait_for(lambda: not any(f.endswith(".crdownload") for f in self.downloads()),
                 what="the downloads to finish")
        self.assertEqual(self.downloads(), ["escape.txt", "report (1).txt", "report (2).txt", "report.txt"])
        self.assertEqual(self.read("report.txt"), "mine\n")
        self.assertEqual({self.read("report (1).txt"), self.read("report (2).txt")},
                         {"download 1\n", "download 2\n"})
        self.assertFalse(os.path.exists(os.path.join(self.desk.home, "escape.txt")))

        # Not from another origin's page.
        self.go(OTHER, SERVICE)
        mark = self.desk.events.mark()
        self.download(OTHER, "foreign.txt", 4)
        self.desk.wait_event("download", since=mark, decision="refused")
        self.assertNotIn("foreign.txt", self.downloads())
        self.assert_running()


def renderer_pids(root):
    """The page processes among `root`'s descendants, found by parent id."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                # The engine rewrites its processes' titles: the arguments
                # may be joined by spaces.
                cmdline = f.read().replace(b"\0", b" ")
        except OSError:
            continue
        ppid = int(stat.rsplit(")", 1)[1].split()[1])
        children.setdefault(ppid, []).append((int(entry), cmdline))
    found, todo = [], [root]
    while todo:
        for pid, cmdline in children.get(todo.pop(), []):
            todo.append(pid)
            if b"--type=renderer" in cmdline:
                found.append(pid)
    return found


class PageProcessEndedTest(MeetingWindowTest):
    def kill_page_process(self):
        pids = wait_for(lambda: renderer_pids(self.app.pid), what="a page process")
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        return time.monotonic()

    def test_a_killed_page_process_is_replaced_with_growing_waits(self):
        self.start(other=False)
        wait_for(lambda: self.service_page_loads() == 1, what="the service page")
        self.desk.evaluate("document.readyState", SERVICE)
        reloads, waits = [], []
        for n in range(2, 5):
            mark = self.desk.events.mark()
            killed = self.kill_page_process()
            ended = self.desk.wait_event("page-process-ended", since=mark, window="main")
            waits.append(int(ended["reload-ms"]))
            wait_for(lambda: self.service_page_loads() == n, timeout=30, what="reload %d" % n)
            reloads.append(time.monotonic() - killed)
            # Through the start page, which the service page replaced.
            self.desk.evaluate("document.readyState", SERVICE)
        # At once after the first death, then waits of 1 s and 2 s, which
        # did pass before the page came back (a coarse timer may fire a few
        # percent early).
        self.assertEqual(waits, [0, 1000, 2000])
        self.assertGreaterEqual(reloads[1], 0.9, reloads)
        self.assertGreaterEqual(reloads[2], 1.9, reloads)
        self.assertEqual(len(self.desk.windows()), 1)
        self.assert_running()


class UnreachableTest(MeetingWindowTest):
    # The page of ours has no address of its own; the engine lists it as about:blank.
    RETRY_PAGE = "about:blank"

    def wait_retry_page(self, count=1):
        """Waits for the `count`-th retry page to be shown and checks its text."""
        shown = self.desk.wait_event("retry-page", count=count, timeout=90, what="retry page %d" % count)
        self.desk.wait_event("load", since=shown.index, status="ok", url="data:", what="the retry page to load")
        self.assertIn("cannot be reached", self.desk.evaluate("document.body.innerText", self.RETRY_PAGE))

    def test_unreachable_service_gets_a_retry_page_and_never_exits(self):
        self.start(service=False, other=False)
        self.wait_retry_page()
        self.assertEqual(self.desk.evaluate("document.getElementById('retry').href", self.RETRY_PAGE),
                         SERVICE)
        # It keeps trying by itself and does not end the program.
        self.wait_retry_page(count=2)
        self.assert_running()
        self.desk.start_service()
        self.desk.evaluate("document.getElementById('retry').click(); true", self.RETRY_PAGE)
        wait_for(lambda: self.service_page_loads() >= 1, what="the service after a retry")
        self.desk.evaluate("document.readyState", SERVICE)
        self.assert_running()

    def test_retries_by_itself(self):
        self.start(service=False, other=False)
        self.wait_retry_page()
        self.desk.start_service()
        wait_for(lambda: self.service_page_loads() >= 1, timeout=90, what="an automatic retry")
        self.desk.evaluate("document.readyState", SERVICE)
        self.assert_running()


if __name__ == "__main__":
    unittest.main()
