"""The window against pages nobody on the project wrote, in a real view: the
page script in every top-level document after any sequence of navigations
and in a fixed set of frame kinds, addresses of unknown schemes that never
reach the desktop, the program's own origin out of web pages' reach,
window.open's answer and a refused poll's text."""
import json
import os
import unittest
import urllib.parse

from harness import SERVICE_BASE_URL, DesktopTest, event_address, starts, wait_for

SERVICE = SERVICE_BASE_URL + "/"
PORT = int(SERVICE_BASE_URL.rsplit(":", 1)[1])
OTHER = "http://127.0.0.2:%d/" % PORT  # another site
OTHER_PORT = "http://127.0.0.1:%d/" % (PORT + 1)  # the service's host, another port
OWN = "tovrelunka-app://localhost/"


class RealWebCase(DesktopTest):
    """The program against the service, another site and another port."""

    def setUp(self):
        super().setUp()
        self.desk.stub_desktop_opener()
        self.desk.start_service()
        self.desk.start_service(host="127.0.0.2", log=os.path.join(self.desk.dir, "other.jsonl"))
        self.desk.start_service(port=PORT + 1, log=os.path.join(self.desk.dir, "other-port.jsonl"))
        self.app = self.desk.launch()
        self.window = self.desk.main_window()
        self.desk.wait_bridge(SERVICE)
        self.here = SERVICE
        self.steps = 0

    def wait_loaded(self, url, since):
        """Waits until the document at `url` (a unique address) has loaded,
        in a load that began after the event mark `since`."""
        self.desk.wait_event("load", since=since, status="ok", url=event_address(url), timeout=60,
                             what="the page at " + url)
        self.assertTrue(self.desk.evaluate("document.readyState === 'complete'", url, timeout=10))
        self.here = url

    def go(self, url, how="location.href = %s"):
        mark = self.desk.events.mark()
        self.desk.evaluate((how % json.dumps(url)) + "; true", self.here)
        self.wait_loaded(url, mark)

    def unique(self, url):
        """`url` with a query part of its own, so each visit is a new document."""
        self.steps += 1
        return url + ("&" if "?" in url else "?") + "step=%d" % self.steps

    def bridge_state(self):
        """[what the page's first script saw, what is there now]."""
        return self.desk.evaluate("[window.early, typeof window.__TOVRELUNKA__]", self.here)


class BridgeEverywhereTest(RealWebCase):
    def test_every_top_level_document_has_the_bridge_before_its_scripts(self):
        same = SERVICE + "test/early"
        with_frame = SERVICE + "test/early?frame=" + OTHER
        foreign = OTHER + "test/early"
        # The sequence, then longer ones: same-site and cross-site
        # moves, with and without cross-site frames, redirects, reloads,
        # back and forward.
        redirect = SERVICE + "test/redirect?to="
        sequences = [
            [("go", with_frame), ("go", same), ("go", same), ("go", same)],
            [("go", with_frame), ("go", with_frame), ("reload", None), ("go", same),
             ("go", foreign), ("go", same), ("back", None), ("forward", None)],
            [("redirect", SERVICE + "test/early?frame=" + OTHER), ("redirect", same),
             ("go", foreign + "?frame=" + SERVICE), ("go", same), ("back", None), ("back", None),
             ("forward", None), ("reload", None), ("go", with_frame)],
            [("go", SERVICE + "test/frames?other_site=" + OTHER[:-1] + "&other_port=" + OTHER_PORT[:-1]),
             ("go", same), ("go", with_frame), ("go", same)],
        ]
        entries, pos = [self.here], 0  # the window's history as the steps make it
        for number, sequence in enumerate(sequences):
            for step, (action, url) in enumerate(sequence):
                if action in ("go", "redirect"):
                    target = self.unique(url)
                    if action == "go":
                        self.go(target)
                    else:
                        mark = self.desk.events.mark()
                        self.desk.evaluate("location.href = %s; true" % json.dumps(
                            redirect + urllib.parse.quote(target, safe="")), self.here)
                        self.wait_loaded(target, mark)
                    entries, pos = entries[:pos + 1] + [target], pos + 1
                elif action == "reload":
                    mark = self.desk.events.mark()
                    self.desk.evaluate("window.early = 'reloading'; location.reload(); true", self.here)
                    self.wait_loaded(self.here, mark)
                    self.assertNotEqual(self.desk.evaluate("window.early", self.here), "reloading")
                else:
                    pos += -1 if action == "back" else 1
                    target = entries[pos]
                    mark = self.desk.events.mark()
                    self.desk.evaluate("history.%s(); true" % action, self.here)
                    self.wait_loaded(target, mark)
                with self.subTest(sequence=number, step=step, action=action, url=self.here):
                    self.assertEqual(self.bridge_state(), ["object", "object"])
        # Calls are still judged by the calling document's origin.
        self.assertEqual(self.desk.call("open_oauth_signin", url_prefix=self.here), {"ok": None})
        self.assertIsNone(self.app.poll())

    def frame_reports(self, url):
        self.go(self.unique(url))
        kinds = ["same", "other-site", "other-port", "srcdoc", "data", "sandboxed"]
        wait_for(lambda: len(self.desk.evaluate("Object.keys(window.reports)", self.here)) == len(kinds),
                 what="every frame's report")
        reports = self.desk.evaluate("window.reports", self.here)
        for blank in ("blank", "blank-src"):
            reports[blank] = self.desk.evaluate(
                "typeof document.getElementById(%s).contentWindow.__TOVRELUNKA__" % json.dumps(blank), self.here)
        # A frame made by script, and one moved to about:blank later.
        reports["scripted"] = self.desk.evaluate("""(() => {
            const f = document.createElement('iframe'); document.body.appendChild(f);
            return typeof f.contentWindow.__TOVRELUNKA__; })()""", self.here)
        reports["moved-to-blank"] = self.desk.evaluate("""new Promise(r => {
            const f = document.getElementById('same');
            f.onload = () => r(typeof f.contentWindow.__TOVRELUNKA__);
            f.src = 'about:blank'; })""", self.here)
        return reports

    def test_each_kind_of_frame_always_has_the_bridge_or_never(self):
        frames = SERVICE + "test/frames?other_site=" + OTHER[:-1] + "&other_port=" + OTHER_PORT[:-1]
        want = {"same": "object", "other-site": "object", "other-port": "object", "srcdoc": "object",
                "data": "object", "sandboxed": "object", "blank": "undefined", "blank-src": "undefined",
                "scripted": "undefined", "moved-to-blank": "undefined"}
        for visit in range(3):
            with self.subTest(visit=visit):
                self.assertEqual(self.frame_reports(frames), want)
            # In between, a page of another site and one with a cross-site frame.
            self.go(self.unique(OTHER + "test/early?frame=" + SERVICE))
            self.go(self.unique(SERVICE + "test/early?frame=" + OTHER))
        # A frame's calls are judged by the frame's own origin.
        self.go(self.unique(SERVICE + "test/frame?src=" + OTHER + "test/probe"))
        answer = self.desk.evaluate("""new Promise(resolve => {
            const frame = document.getElementById("frame");
            const ask = () => { addEventListener("message", e => resolve(e.data), {once: true});
                                frame.contentWindow.postMessage({id: 1, key: "open_oauth_signin"}, "*"); };
            setTimeout(ask, 500); })""", self.here)
        self.assertEqual(answer, {"id": 1, "error": "Command open_oauth_signin not allowed by ACL"})


class SchemeTest(RealWebCase):
    def click_link(self, element):
        rect = self.desk.element_centre("#" + element, self.here)
        before = self.desk.evaluate("window.clicks", self.here)
        self.desk.click(self.window, rect[0], rect[1],
                        reached=lambda: self.desk.evaluate("window.clicks", self.here) > before)

    def open_schemes_page(self, base):
        self.go(self.unique(base + "test/schemes"))
        self.desk.evaluate("window.clicks = 0; document.addEventListener('click', () => clicks++, true); true",
                           self.here)

    def test_unknown_schemes_never_reach_the_desktop(self):
        for base in (OTHER, SERVICE):
            self.open_schemes_page(base)
            for element in ("signin", "any"):
                with self.subTest(page=base, link=element):
                    self.click_link(element)
            # Script, form and frame navigations, with a user gesture.
            for how in ("location.href = %s", "window.top.location = %s",
                        "(() => { const f = document.createElement('form'); f.method = 'GET';"
                        " f.action = %s; document.body.appendChild(f); f.submit(); })()",
                        "(() => { const f = document.createElement('iframe'); f.src = %s;"
                        " document.body.appendChild(f); })()"):
                for address in ("tovrelunka://auth/done?token=ATTACKER", "x-any-scheme://payload"):
                    self.desk.evaluate((how % json.dumps(address)) + "; true", self.here, user_gesture=True)
        # Plain mail and telephone links: from the service's page they open
        # through the open operation; the foreign page's opened nothing.
        for element in ("mail", "tel"):
            self.click_link(element)
        wait_for(lambda: len(self.desk.opened()) >= 2, what="the mail and telephone links")
        self.open_schemes_page(OTHER)
        mark = self.desk.events.mark()
        for element in ("mail", "tel"):
            self.click_link(element)
        self.desk.assert_no_event("open", since=mark, window=2.0, what="a link of a foreign page opened")
        self.assertEqual(self.desk.opened(), ["mailto:someone@example.org", "tel:012345"])
        # The attacker's token never came back as a sign-in.
        self.assertEqual([r for r in self.desk.requests() if r["path"] == "/api/auth/desktop-redeem"], [])
        self.assertIsNone(self.app.poll())

    def test_web_pages_never_reach_the_program_s_own_origin(self):
        def own_targets():
            return [t for t in self.desk.page_targets() if t["url"].startswith(OWN)]

        def forwards():
            # The start page, wherever it loads, forwards to the service's "/".
            return len([r for r in self.desk.requests() if r["path"] == "/"])
        self.assertEqual(own_targets(), [])
        before = forwards()
        # A frame of the own origin stays empty; a fetch of it fails.
        self.go(self.unique(SERVICE + "test/frame?src=" + OWN))
        self.assertEqual(self.desk.evaluate(
            "fetch(%s).then(r => r.status, e => 'failed')" % json.dumps(OWN + "index.html"), self.here), "failed")
        self.assertEqual(own_targets(), [])
        # Navigations of the window: link, script, form, the history.
        self.open_schemes_page(SERVICE)
        mark = self.desk.events.mark()
        self.click_link("own")
        for how in ("location.href = %s", "location.replace(%s)",
                    "(() => { const f = document.createElement('form'); f.action = %s;"
                    " document.body.appendChild(f); f.submit(); })()"):
            self.desk.evaluate((how % json.dumps(OWN)) + "; true", self.here, user_gesture=True)
        # Each of the four is refused, and nothing of the own origin loads.
        self.desk.wait_event("navigation", since=mark, url=starts(OWN), decision="refused", count=4)
        self.desk.assert_no_event("load", since=mark, url=starts(OWN), status="ok",
                                  what="a load of the own origin")
        self.assertEqual(own_targets(), [])
        self.assertEqual(forwards(), before)
        # Back to the window's first entry (the service's "/" took the start
        # page's place, or the start page is refused).
        mark = self.desk.events.mark()
        self.desk.evaluate("history.go(-(history.length - 1)); true", self.here)
        self.desk.wait_event(lambda e: (e.name == "navigation" and e["url"].startswith(OWN))
                             or (e.name == "load" and e["status"] != "started"),
                             since=mark, what="the first entry to be refused or loaded")
        self.desk.assert_no_event("load", since=mark, url=starts(OWN), status="ok",
                                  what="a load of the own origin")
        self.assertEqual(own_targets(), [])
        self.assertTrue(any(t.get("type") == "page" and t["url"].startswith(SERVICE)
                            for t in self.desk.page_targets()))
        self.assertIsNone(self.app.poll())


class WindowOpenAndPollTest(RealWebCase):
    def test_window_open_answers_null_and_a_refused_poll_names_its_key(self):
        self.go(self.unique(SERVICE + "test/frame?src=" + SERVICE + "test/early"))
        self.desk.evaluate("document.getElementById('frame').contentWindow.name = 'inner'; true", self.here)
        for address in ("https://meet-help.example/guide", "mailto:someone@example.org", "about:blank"):
            with self.subTest(address=address):
                self.assertIsNone(self.desk.evaluate("window.open(%s)" % json.dumps(address), self.here,
                                                     user_gesture=True))
        wait_for(lambda: "https://meet-help.example/guide" in self.desk.opened(), what="the help page")
        # A named frame of the page is still answered.
        self.assertTrue(self.desk.evaluate(
            "window.open('/test/early?named=1', 'inner') === document.getElementById('frame').contentWindow",
            self.here, user_gesture=True))
        for key in ("plugin:event|poll", "plugin:event|listen"):
            with self.subTest(key=key):
                self.assertEqual(self.desk.call(key, url_prefix=self.here),
                                 {"error": "Command %s not allowed by ACL" % key})


if __name__ == "__main__":
    unittest.main()
