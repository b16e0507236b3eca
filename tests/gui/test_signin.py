"""The whole browser sign-in: the service page's button, the opener, a
browser, the link back into the running program, the redeem, signed in."""
import os
import re
import subprocess
import unittest

from harness import BUILD, SERVICE_BASE_URL, DesktopTest, wait_for

SIGNIN = "%s/auth/signin?callbackUrl=%s/auth/desktop-bridge&auto=1" % (SERVICE_BASE_URL, SERVICE_BASE_URL)

BROWSER = """#!/bin/sh
# A test browser: loads the address, follows the page's link back to the
# desktop program with the desktop's own handler, as a person's browser would.
echo "$1" >> "%(log)s"
link=$(curl -s -D - -o /dev/null "$1" | tr -d '\\r' | sed -n 's/^X-Desktop-Link: //p')
[ -n "$link" ] || exit 1
xdg-open "$link" &
exit 0
"""


class SigninRoundTripTest(DesktopTest):
    def setUp(self):
        super().setUp()
        # Install the program so that the desktop knows its link scheme, and a
        # test browser as the default handler for web addresses.
        self.prefix = os.path.join(self.desk.dir, "prefix")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", self.prefix], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        apps = os.path.join(self.desk.home, ".local", "share", "applications")
        os.makedirs(apps)
        self.browser_log = os.path.join(self.desk.dir, "browser.log")
        browser = os.path.join(self.desk.dir, "browser.sh")
        with open(browser, "w") as f:
            f.write(BROWSER % {"log": self.browser_log})
        os.chmod(browser, 0o755)
        with open(os.path.join(apps, "test-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Test browser\nExec=%s %%u\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n" % browser)
        config = os.path.join(self.desk.home, ".config")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n"
                    "x-scheme-handler/https=test-browser.desktop\n")
        self.desk.env["XDG_DATA_DIRS"] = os.path.join(self.prefix, "share") + ":/usr/share"
        self.desk.env.pop("BROWSER", None)
        self.desk.start_service()

    def test_sign_in_through_the_browser(self):
        app = self.desk.launch(program=os.path.join(self.prefix, "bin", "tovrelunka-rizi"))
        window = self.desk.main_window()
        self.desk.wait_request("/")
        self.desk.wait_bridge(SERVICE_BASE_URL + "/")
        self.assertEqual(self.desk.evaluate("document.getElementById('who').textContent", SERVICE_BASE_URL),
                         "Not signed in")
        # Click "Sign in with your browser" as a person would.
        x, y = self.desk.element_centre("#signin", SERVICE_BASE_URL)
        self.desk.click(window, x, y, reached=lambda: self.desk.evaluate(
            "document.getElementById('status').textContent", SERVICE_BASE_URL) != "")

        # The browser got the sign-in address, the link came back to the
        # running program, and the window redeemed it and shows the user.
        wait_for(lambda: os.path.exists(self.browser_log), timeout=30, what="the browser to start")
        with open(self.browser_log) as f:
            self.assertEqual(f.read().splitlines()[0], SIGNIN)
        redeem = self.desk.wait_request("/api/auth/desktop-redeem", timeout=60)
        self.assertRegex(redeem["query"], r"^token=[A-Za-z0-9_-]+$")
        wait_for(lambda: self.desk.evaluate("document.getElementById('who') ? "
                                            "document.getElementById('who').textContent : ''",
                                            SERVICE_BASE_URL) == "Signed in as demo-user",
                 timeout=30, what="the page to show the user signed in")
        self.desk.wait_frames(SERVICE_BASE_URL)
        self.desk.screenshot("signed-in.png")
        self.assertEqual(len(self.desk.windows()), 1)

        # The diagnostic files in HOME hold the expected lines.
        with open(os.path.join(self.desk.home, "Desktop", "tovrel-oauth-RAN.txt")) as f:
            self.assertEqual(f.read(), "NATIVE open_oauth_signin ran for url=%s\n" % SIGNIN)
        with open(os.path.join(self.desk.home, "tovrel-oauth.log")) as f:
            lines = f.read().splitlines()
        self.assertEqual(len(lines), 2)
        stamp = re.match(r"^\[(\d+)\] ", lines[0]).group(1)
        self.assertEqual(lines[0], "[%s] open_oauth_signin invoked, url=%s" % (stamp, SIGNIN))
        self.assertEqual(lines[1], "[%s] 'start' exit=ExitStatus(ExitStatus(0)) stdout=\"\" stderr=\"\"" % stamp)

        # The session survives a restart of the program.
        self.desk.close_window()
        self.assertEqual(app.wait(timeout=30), 0)
        app = self.desk.launch(program=os.path.join(self.prefix, "bin", "tovrelunka-rizi"), log="again")
        self.desk.main_window()
        wait_for(lambda: self.desk.evaluate("document.getElementById('who') ? "
                                            "document.getElementById('who').textContent : ''",
                                            SERVICE_BASE_URL) == "Signed in as demo-user",
                 timeout=30, what="the session after a restart")
        self.desk.close_window()
        self.assertEqual(app.wait(timeout=30), 0)


if __name__ == "__main__":
    unittest.main()
