"""How the window meets a service that does not answer as it should, in a
real view: one that accepts the connection and never answers (the load
bound), a gateway answering for it (502, 503, 504) and other error statuses;
and the demo service a person starts, which has no test pages."""
import json
import time
import unittest

from harness import SERVICE_BASE_URL, DesktopTest, TimedOut, page_gone_errors, wait_for

SERVICE = SERVICE_BASE_URL + "/"
# The retry page has no address of its own; the engine lists it as about:blank.
RETRY_PAGE = "about:blank"


class ServiceAnswerTest(DesktopTest):
    def retry_page(self):
        """The retry page's [reason, seconds to the next attempt, target], or None."""
        try:
            return self.desk.evaluate(
                "document.getElementById('retry') ? [document.getElementById('reason').textContent,"
                " Number(document.getElementById('seconds').textContent),"
                " document.getElementById('retry').href] : null", RETRY_PAGE, timeout=5)
        except (TimedOut, *page_gone_errors()):  # no such page, or it is navigating
            return None

    def wait_retry_page(self, timeout, since=0, count=1):
        """The `count`-th retry page shown after the event mark `since`, once loaded."""
        shown = self.desk.wait_event("retry-page", since=since, count=count, timeout=timeout,
                                     what="retry page %d" % count)
        self.desk.wait_event("load", since=shown.index, status="ok", url="data:", what="the retry page to load")
        page = self.retry_page()
        self.assertIsNotNone(page, "the retry page is not there")
        return page

    def test_a_service_that_never_answers_gets_the_retry_page_with_its_back_off(self):
        self.desk.start_service(hang=True)
        started = time.monotonic()
        app = self.desk.launch()
        self.desk.main_window()
        # The load bound is 25 s; the first retry waits 3 s, the next 6 s.
        reason, seconds, target = self.wait_retry_page(timeout=90)
        self.assertGreaterEqual(time.monotonic() - started, 20)
        self.assertEqual(reason, "The service did not answer within 25 s.")
        self.assertEqual(seconds, 3)
        self.assertEqual(target, SERVICE)
        self.desk.screenshot("load-bound.png")
        # The retry goes to the service again, which still does not answer.
        self.assertEqual(self.wait_retry_page(timeout=90, count=2)[1], 6)
        self.assertIsNone(app.poll())

    def test_gateway_answers_get_the_retry_page_and_other_statuses_the_service_s_page(self):
        self.desk.start_service()
        app = self.desk.launch()
        self.desk.main_window()
        self.desk.wait_bridge(SERVICE)
        here = SERVICE
        names = {502: "Bad Gateway", 503: "Service Unavailable", 504: "Gateway Timeout"}
        for n, (code, empty) in enumerate([(503, False), (502, True), (504, False)]):
            address = SERVICE + "test/status?code=%d&empty=%d&n=%d" % (code, int(empty), n)
            mark = self.desk.events.mark()
            self.desk.evaluate("location.href = %s; true" % json.dumps(address), here)
            with self.subTest(code=code, empty=empty):
                reason, seconds, target = self.wait_retry_page(timeout=30, since=mark)
                self.assertEqual(reason, "The service answered %d %s." % (code, names[code]))
                self.assertEqual(target, address)
            # Try again at once rather than wait: it goes back to the address.
            here = address
            self.desk.evaluate("location.href = %s; true" % json.dumps(SERVICE + "?after=%d" % n), RETRY_PAGE)
            here = SERVICE + "?after=%d" % n
            self.desk.wait_bridge(here)
        # Any other status shows the service's own page.
        others = self.desk.events.mark()
        for code in (500, 404, 501):
            address = SERVICE + "test/status?code=%d" % code
            mark = self.desk.events.mark()
            self.desk.evaluate("location.href = %s; true" % json.dumps(address), here)
            self.desk.wait_event("load", since=mark, url=SERVICE + "test/status", status=lambda s: s != "started",
                                 what="the page at " + address)
            wait_for(lambda: self.desk.evaluate("document.getElementById('status') ? "
                                                "document.getElementById('status').textContent : ''", address)
                     == "Status %d" % code, what="the service's page for %d" % code)
            here = address
        self.desk.assert_no_event("retry-page", since=others, what="a retry page for another status")
        self.assertIsNone(self.retry_page())
        self.assertIsNone(app.poll())

    def test_the_demo_a_person_starts_has_no_test_pages(self):
        self.desk.start_service(test_hooks=False)
        self.desk.launch()
        self.desk.main_window()
        self.desk.wait_bridge(SERVICE)
        statuses = self.desk.evaluate(
            "Promise.all(['/', '/test/probe', '/test/frame', '/test/links'].map(p => fetch(p).then(r => r.status)))",
            SERVICE)
        self.assertEqual(statuses, [200, 404, 404, 404])


if __name__ == "__main__":
    unittest.main()
