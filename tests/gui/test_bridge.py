"""The page bridge in a real web view: which page may call what, judged on
the calling document's origin and window, with the exact refusal texts."""
import json
import os
import unittest

from harness import BUILD, SERVICE_BASE_URL, VERSION, DesktopTest, wait_for

OWN = "tovrelunka-app://localhost/"
SERVICE = SERVICE_BASE_URL + "/"
PORT = SERVICE_BASE_URL.rsplit(":", 1)[1]
OTHER = "http://127.0.0.2:%s/" % PORT  # another loopback origin
TEST_HOST = os.path.join(BUILD, "bin", "shell_test_host")


def refused(key):
    return {"error": "Command %s not allowed by ACL" % key}


class OwnPageTest(DesktopTest):
    """The start page (the program's own origin) in the main window: the
    service answers its forward with 204, so the start page stays."""

    def setUp(self):
        super().setUp()
        self.desk.stub_desktop_opener()
        self.desk.start_service(no_content=True)
        self.app = self.desk.launch()
        self.desk.main_window()
        self.desk.keep_start_page(OWN)

    def call(self, key, args=None):
        return self.desk.call(key, args, url_prefix=OWN)

    def test_decisions_from_the_program_s_own_page(self):
        cases = [
            ("plugin:app|version", {}, {"ok": VERSION}),
            ("plugin:app|name", {}, {"ok": "Tovrelunka Rizi"}),
            ("plugin:app|identifier", {}, {"ok": "local.tovrelunka.demo"}),
            ("plugin:app|supports_multiple_windows", {}, {"ok": False}),
            ("plugin:deep-link|get_current", {}, {"ok": None}),
            ("plugin:path|join", {"paths": ["/a", "b/../c"]}, {"ok": "/a/c"}),
            ("plugin:window|title", {}, {"ok": "Tovrelunka Rizi"}),
            ("plugin:window|inner_size", {}, {"ok": {"width": 1280, "height": 800}}),
            ("plugin:window|is_visible", {}, {"ok": True}),
            ("plugin:window|is_resizable", {}, {"ok": True}),
            ("plugin:window|is_decorated", {}, {"ok": True}),
            ("plugin:window|get_all_windows", {}, {"ok": ["main"]}),
            ("plugin:window|title", {"label": "nope"}, {"error": "window not found"}),
            ("plugin:webview|webview_size", {}, {"ok": {"width": 1280, "height": 800}}),
            ("plugin:webview|webview_position", {}, {"ok": {"x": 0, "y": 0}}),
            ("plugin:window|set_size", {}, refused("plugin:window|set_size")),
            ("plugin:window|close", {}, refused("plugin:window|close")),
            ("plugin:deep-link|register", {}, refused("plugin:deep-link|register")),
            ("plugin:shell|execute", {}, refused("plugin:shell|execute")),
            ("plugin:shell|spawn", {}, refused("plugin:shell|spawn")),
            ("open_oauth_signinx", {}, {"error": "Command open_oauth_signinx not found"}),
            ("Open_oauth_signin", {}, {"error": "Command Open_oauth_signin not found"}),
            ("plugin:nope|x", {}, {"error": "plugin nope not found"}),
            ("plugin:tray|new", {}, {"error": "plugin:tray|new is not supported by this program"}),
        ]
        for key, args, want in cases:
            with self.subTest(key=key):
                self.assertEqual(self.call(key, args), want)

    def test_the_maximize_toggle_goes_both_ways_in_the_real_window(self):
        # The bridge decides the way from the window's state; the shell
        # applies it to the window.
        for want in (True, False):
            with self.subTest(maximized=want):
                self.assertEqual(self.call("plugin:window|internal_toggle_maximize"), {"ok": None})
                wait_for(lambda: self.call("plugin:window|is_maximized") == {"ok": want},
                         what="the window maximized" if want else "the window restored")

    def test_the_own_origin_serves_only_the_asset_store(self):
        self.desk.wait_bridge(OWN)
        fetch = ("new Promise(r => { const x = new XMLHttpRequest(); x.open('GET', %s);"
                 " x.onload = () => r([x.status, x.responseText.length]); x.onerror = () => r('failed'); x.send(); })")
        status, length = self.desk.evaluate(fetch % json.dumps(OWN + "index.html"), OWN)
        self.assertEqual(status, 200)
        self.assertGreater(length, 1000)
        for path in ("missing.html", "../index.html.br", "index.html/"):
            with self.subTest(path=path):
                self.assertEqual(self.desk.evaluate(fetch % json.dumps(OWN + path), OWN), "failed")

    def test_open_carries_scope_one(self):
        # The own page's open grant carries the service-address scope.
        self.assertEqual(self.call("plugin:shell|open", {"path": SERVICE + "help"}), {"ok": None})
        wait_for(lambda: SERVICE + "help" in self.desk.opened(), what="the address to be opened")
        for address in ("https://elsewhere.example/x", "http://127.0.0.1:1/x",
                        SERVICE_BASE_URL + ".evil.example/x", "javascript:alert(1)", "file:///etc/passwd"):
            with self.subTest(address=address):
                self.assertIn("error", self.call("plugin:shell|open", {"path": address}))
        self.assertEqual(self.desk.opened(), [SERVICE + "help"])

    def test_bad_input_is_refused_and_the_program_survives(self):
        big = "x" * 300000
        self.desk.wait_bridge(OWN)
        answer = self.desk.evaluate(
            "window.__TOVRELUNKA__.invoke('plugin:path|normalize', {path: %s}).then(v => ({ok: v}), e => ({error: e}))"
            % json.dumps(big), OWN)
        self.assertIn("error", answer)
        for expression in ("window.__TOVRELUNKA__.invoke(42)", "window.__TOVRELUNKA__.invoke('x', [1])",
                           "window.__TOVRELUNKA__.invoke('plugin:path|join', {paths: 'no'})"):
            with self.subTest(expression=expression):
                answer = self.desk.evaluate(expression + ".then(v => ({ok: v}), e => ({error: e}))", OWN)
                self.assertIn("error", answer)
        self.assertEqual(self.call("plugin:app|version"), {"ok": VERSION})
        self.assertIsNone(self.app.poll())


class OwnPageLinksTest(DesktopTest):
    def test_get_current_and_links_opened_later_reach_listening_pages(self):
        # Links of another route: recorded and announced, but the router
        # leaves the window (the start page, kept by a service with no content) alone.
        self.desk.start_service(no_content=True)
        app = self.desk.launch(["TOVRELUNKA://meeting/join?id=1"])
        self.desk.main_window()
        self.desk.keep_start_page(OWN)
        self.assertEqual(self.desk.call("plugin:deep-link|get_current", url_prefix=OWN),
                         {"ok": ["tovrelunka://meeting/join?id=1"]})
        self.desk.evaluate("window.seen = []; window.__TOVRELUNKA__.deepLink.onOpenUrl(urls => seen.push(urls))"
                           ".then(() => true)", OWN)
        later = self.desk.launch(["tovrelunka://meeting/join?id=2"], log="later")
        self.assertEqual(later.wait(timeout=60), 0)
        wait_for(lambda: self.desk.evaluate("JSON.stringify(window.seen)", OWN) != "[]",
                 what="the page to hear of the link")
        self.assertEqual(json.loads(self.desk.evaluate("JSON.stringify(window.seen)", OWN)),
                         [["tovrelunka://meeting/join?id=2"]])
        # The current list did not change.
        self.assertEqual(self.desk.call("plugin:deep-link|get_current", url_prefix=OWN),
                         {"ok": ["tovrelunka://meeting/join?id=1"]})
        self.assertIn("[deep-link] unknown route: host=meeting path=/join\n", self.desk.app_log())
        self.assertIsNone(app.poll())


class ServicePageTest(DesktopTest):
    def setUp(self):
        super().setUp()
        self.desk.stub_desktop_opener()
        self.desk.start_service()
        self.desk.start_service(host="127.0.0.2", log=os.path.join(self.desk.dir, "other.jsonl"))
        self.app = self.desk.launch()
        self.desk.main_window()
        self.desk.wait_request("/")

    def navigate(self, url):
        self.desk.evaluate("location.href = %s; true" % json.dumps(url), SERVICE)
        # The new page may come up in a process of its own: wait until it runs.
        self.desk.wait_bridge(url)

    def test_service_pages_get_the_sign_in_and_open_only(self):
        call = lambda key, args=None: self.desk.call(key, args, url_prefix=SERVICE)  # noqa: E731
        self.assertEqual(call("open_oauth_signin"), {"ok": None})
        self.assertEqual(call("plugin:shell|open", {"path": "https://meet-help.example/guide"}), {"ok": None})
        for key in ("plugin:app|version", "plugin:deep-link|get_current", "plugin:event|listen",
                    "plugin:window|title", "plugin:path|join"):
            with self.subTest(key=key):
                self.assertEqual(call(key), refused(key))
        wait_for(lambda: len(self.desk.opened()) == 2, what="two opened addresses")
        signin = "%s/auth/signin?callbackUrl=%s/auth/desktop-bridge&auto=1" % (SERVICE_BASE_URL, SERVICE_BASE_URL)
        self.assertEqual(sorted(self.desk.opened()), sorted([signin, "https://meet-help.example/guide"]))

    def test_another_origin_gets_nothing(self):
        self.navigate(OTHER + "test/links")
        for key in ("open_oauth_signin", "plugin:shell|open", "plugin:app|version"):
            with self.subTest(key=key):
                self.assertEqual(self.desk.call(key, {"path": "https://a.example/x"}, url_prefix=OTHER), refused(key))
        self.assertEqual(self.desk.opened(), [])

    def frame_call(self, top, key):
        """Calls the bridge from an iframe (the probe page) inside `top`."""
        expression = """new Promise(resolve => {
          const frame = document.getElementById("frame");
          const ask = () => {
            window.addEventListener("message", e => resolve(e.data), {once: true});
            frame.contentWindow.postMessage({id: 1, key: %s, args: {}}, "*");
          };
          if (frame.contentDocument && frame.contentDocument.readyState !== "complete") frame.onload = ask;
          else setTimeout(ask, 500);
        })""" % json.dumps(key)
        return self.desk.evaluate(expression, top)

    def test_a_sub_frame_is_judged_by_its_own_origin(self):
        # A service frame inside another origin's page is the service; another
        # origin's frame inside a service page is not.
        self.navigate(OTHER + "test/frame?src=" + SERVICE + "test/probe")
        result = self.frame_call(OTHER, "open_oauth_signin")
        self.assertEqual(result, {"id": 1, "ok": None})
        self.desk.evaluate("location.href = %s; true" % json.dumps(SERVICE + "test/frame?src=" + OTHER + "test/probe"), OTHER)
        self.desk.wait_bridge(SERVICE + "test/frame")
        result = self.frame_call(SERVICE + "test/frame", "open_oauth_signin")
        self.assertEqual(result, {"id": 1, "error": "Command open_oauth_signin not allowed by ACL"})

    def test_new_tab_links_open_in_the_browser(self):
        self.navigate(SERVICE + "test/links")
        window = self.desk.main_window()
        self.desk.wait_event("load", status="ok", url=SERVICE + "test/links", what="the links page")
        self.desk.evaluate("window.clicks = 0; document.addEventListener('click', () => clicks++, true); true",
                           SERVICE + "test/links")
        mark = self.desk.events.mark()
        # Click the inner element of the new-tab link, then the mail link.
        for count, element in enumerate(("inner", "mail", "other-target"), start=1):
            rect = self.desk.element_centre("#" + element, SERVICE + "test/links")
            self.desk.click(window, rect[0], rect[1], reached=lambda: self.desk.evaluate(
                "window.clicks", SERVICE + "test/links") >= count)
        third = self.desk.wait_event("open", since=mark, count=3, what="the links to be opened")
        self.desk.assert_no_event("open", since=third.index + 1, what="a fourth address opened")
        wait_for(lambda: len(self.desk.opened()) >= 3, what="the links to reach the desktop's opener")
        # A link to a named window asks for a new window, which the window
        # shell hands to the default handler as well.
        self.assertEqual(self.desk.opened(), ["https://meet-help.example/guide", "mailto:someone@example.org",
                                              "https://meet-help.example/other"])
        # The window stayed on the page: the default action was cancelled.
        self.assertTrue(self.desk.evaluate("location.pathname === '/test/links'", SERVICE + "test/links"))

    def test_navigation_while_calls_are_in_flight(self):
        # Calls made by the service page, then at once a move to another
        # origin: the new document is judged on its own origin, and answers
        # meant for the old one never reach it.
        self.desk.evaluate("""(() => {
            for (let i = 0; i < 20; i++) window.__TOVRELUNKA__.invoke("open_oauth_signin");
            location.href = %s;
            return true; })()""" % json.dumps(OTHER + "test/links"), SERVICE)
        answer = self.desk.call("open_oauth_signin", url_prefix=OTHER)
        self.assertEqual(answer, refused("open_oauth_signin"))
        self.assertIsNone(self.app.poll())


class SecondWindowTest(DesktopTest):
    def test_a_window_not_labelled_main_gets_nothing(self):
        self.desk.stub_desktop_opener()
        self.desk.start_service(no_content=True)
        self.desk.launch(program=TEST_HOST)
        wait_for(lambda: self.desk.windows("Tovrelunka Rizi (second)"), what="the second window")
        # Both windows show the start page; find the second by its title.
        targets = wait_for(lambda: [t for t in self.desk.page_targets() if t["url"].startswith(OWN)]
                           if len([t for t in self.desk.page_targets() if t["url"].startswith(OWN)]) == 2 else None,
                           what="two start pages")
        answers = []
        for target in targets:
            self.desk.keep_start_page(target=target, windows=("main", "second"))
            answers.append(self.desk.evaluate_in(target, "window.__TOVRELUNKA__.invoke('plugin:window|title')"
                                                 ".then(v => ({ok: v}), e => ({error: e}))", timeout=60))
        self.assertIn({"ok": "Tovrelunka Rizi"}, answers)
        self.assertIn(refused("plugin:window|title"), answers)


if __name__ == "__main__":
    unittest.main()
