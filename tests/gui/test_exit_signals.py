"""The ends a desktop gives a program (SIGTERM at logout or shutdown, SIGINT,
SIGHUP) go through the orderly exit: status 0, and the web profile keeps a
sign-in made just before."""
import signal
import unittest

from harness import SERVICE_BASE_URL, DesktopTest, signin_link, wait_for


class ExitSignalTest(DesktopTest):
    def setUp(self):
        super().setUp()
        self.desk.start_service()

    def who(self):
        return self.desk.evaluate("document.getElementById('who') ? "
                                  "document.getElementById('who').textContent : ''", SERVICE_BASE_URL)

    def test_a_sign_in_survives_sigterm_shortly_after(self):
        app = self.desk.launch([signin_link()])
        self.desk.wait_request("/api/auth/desktop-redeem")
        wait_for(lambda: self.who() == "Signed in as demo-user", what="the page to show the user signed in")
        app.send_signal(signal.SIGTERM)
        self.assertEqual(app.wait(timeout=30), 0)
        again = self.desk.launch(log="again")
        self.desk.main_window()
        wait_for(lambda: self.who() == "Signed in as demo-user", what="the session after the restart")
        self.desk.close_window()
        self.assertEqual(again.wait(timeout=30), 0)

    def test_sigint_and_sighup_end_the_program_in_order(self):
        for sig in (signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                app = self.desk.launch(log=sig.name)
                self.desk.main_window()
                self.desk.wait_bridge(SERVICE_BASE_URL)
                app.send_signal(sig)
                self.assertEqual(app.wait(timeout=30), 0)
                wait_for(lambda: not self.desk.windows(), what="the window to go")


if __name__ == "__main__":
    unittest.main()
