"""Links of the program's scheme reach the router and the window goes to the
service's redeem address."""
import os
import unittest

from harness import SERVICE_BASE_URL, DesktopTest, wait_for


class FirstLaunchLinkTest(DesktopTest):
    def assert_no_event_holds(self, secret):
        """No event the program wrote holds `secret` (a sign-in token)."""
        self.assertEqual([e for e in self.desk.events.all() if any(secret in v for v in e.values())], [])

    def test_sign_in_link_on_the_command_line_is_redeemed(self):
        # The link is announced before the router subscribes; it must not be lost.
        self.desk.start_service()
        for link in ("tovrelunka://auth/done?token=first-Launch_1",
                     "TOVRELUNKA://auth/done?token=first-Launch_1"):
            with self.subTest(link=link):
                mark = self.desk.events.mark()
                app = self.desk.launch([link])
                redeem = self.desk.wait_request("/api/auth/desktop-redeem")
                self.assertEqual(redeem["query"], "token=first-Launch_1")
                self.desk.wait_event("deep-link", since=mark, link="tovrelunka://auth/done", decision="redeem")
                self.desk.wait_event("load", since=mark, status="started",
                                     url=SERVICE_BASE_URL + "/api/auth/desktop-redeem")
                self.assert_no_event_holds("first-Launch_1")
                self.desk.close_window()
                self.assertEqual(app.wait(timeout=30), 0)
                os.remove(self.desk.service_log)

    def test_rejected_link_is_logged_without_the_token(self):
        self.desk.start_service()
        app = self.desk.launch(["tovrelunka://AUTH/done?token=secret-value-123"])
        self.desk.main_window()
        self.desk.wait_request("/")
        self.desk.wait_event("deep-link", link="tovrelunka://AUTH/done", decision="unknown-route")
        wait_for(lambda: "[deep-link] unknown route: host=AUTH path=/done\n" in self.desk.app_log(),
                 timeout=20, what="the router's log line")
        self.assertNotIn("secret-value-123", self.desk.app_log())
        self.assert_no_event_holds("secret-value-123")
        self.assertFalse([r for r in self.desk.requests() if r["path"].startswith("/api/auth")])
        self.desk.close_window()
        self.assertEqual(app.wait(timeout=30), 0)


if __name__ == "__main__":
    unittest.main()
