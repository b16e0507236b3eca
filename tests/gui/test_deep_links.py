"""Links of the program's scheme reach the router and the window goes to the
service's redeem address."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import DesktopTest, wait_for  # noqa: E402


class FirstLaunchLinkTest(DesktopTest):
    def test_sign_in_link_on_the_command_line_is_redeemed(self):
        # The link is announced before the router subscribes; it must not be lost.
        self.desk.start_service()
        for link in ("tovrelunka://auth/done?token=first-Launch_1",
                     "TOVRELUNKA://auth/done?token=first-Launch_1"):
            with self.subTest(link=link):
                app = self.desk.launch([link])
                redeem = self.desk.wait_request("/api/auth/desktop-redeem")
                self.assertEqual(redeem["query"], "token=first-Launch_1")
                self.desk.close_window()
                self.assertEqual(app.wait(timeout=30), 0)
                os.remove(self.desk.service_log)

    def test_rejected_link_is_logged_without_the_token(self):
        self.desk.start_service()
        app = self.desk.launch(["tovrelunka://AUTH/done?token=secret-value-123"])
        self.desk.main_window()
        self.desk.wait_request("/")
        wait_for(lambda: "[deep-link] unknown route: host=AUTH path=/done\n" in self.desk.app_log(),
                 timeout=20, what="the router's log line")
        self.assertNotIn("secret-value-123", self.desk.app_log())
        self.assertFalse([r for r in self.desk.requests() if r["path"].startswith("/api/auth")])
        self.desk.close_window()
        self.assertEqual(app.wait(timeout=30), 0)


if __name__ == "__main__":
    unittest.main()
