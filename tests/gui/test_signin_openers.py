"""Sign-in calls while the browser hangs: no call waits behind another's
opener, every click asks the browser again, and no opener (nor what it
started) outlives the program."""
import os
import shutil
import unittest

from harness import SERVICE_BASE_URL, DesktopTest, wait_for

CALLS = 6  # more than a small fixed set of workers would run at once


class HangingBrowserTest(DesktopTest):
    def setUp(self):
        super().setUp()
        # xdg-open records the address, then waits for a "browser" that
        # never ends: a copy of sleep under a name of this test's own.
        bindir = os.path.join(self.desk.dir, "stub-bin")
        os.makedirs(bindir)
        self.browser = os.path.join(bindir, "hanging-browser")
        shutil.copy("/bin/sleep", self.browser)
        # The harness's opened() reads this file.
        self.opened_file = self.desk.opened_file = os.path.join(self.desk.dir, "opened.txt")
        stub = os.path.join(bindir, "xdg-open")
        with open(stub, "w") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$*\" >> %s\n%s 600 &\nwait\n" % (self.opened_file, self.browser))
        os.chmod(stub, 0o755)
        self.stub = stub
        self.desk.env["PATH"] = bindir + os.pathsep + self.desk.env["PATH"]
        self.desk.start_service()
        self.addCleanup(self.end_strays)

    def end_strays(self):
        for pid in self.stray_processes():
            try:
                os.kill(pid, 9)
            except OSError:
                pass

    def stray_processes(self):
        """The stubs and "browsers" still running (zombies aside)."""
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/stat" % pid) as f:
                    if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                        continue
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    cmdline = f.read()
            except OSError:
                continue
            if self.browser.encode() in cmdline or self.stub.encode() in cmdline:
                found.append(int(pid))
        return found

    def log_lines(self):
        try:
            with open(os.path.join(self.desk.home, "tovrel-oauth.log")) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def test_every_click_opens_at_once_and_nothing_outlives_the_program(self):
        app = self.desk.launch()
        self.desk.main_window()
        self.desk.wait_bridge(SERVICE_BASE_URL)
        self.desk.evaluate("(() => { for (let i = 0; i < %d; i++) "
                           "window.__TOVRELUNKA__.invoke('open_oauth_signin'); return true; })()" % CALLS,
                           SERVICE_BASE_URL)
        # Each call has written its invoked line and asked the browser, while
        # no opener has ended.
        invoked = lambda: len([l for l in self.log_lines() if "open_oauth_signin invoked" in l])  # noqa: E731
        try:
            wait_for(lambda: len(self.desk.opened()) == CALLS, timeout=30, what="every call to ask the browser")
        finally:
            print("opened %d, invoked %d, strays %s" % (len(self.desk.opened()), invoked(), self.stray_processes()))
        self.assertEqual(invoked(), CALLS)
        self.assertTrue(os.path.exists(os.path.join(self.desk.home, "Desktop", "tovrel-oauth-RAN.txt")))
        self.assertTrue(self.stray_processes())
        self.desk.close_window()
        self.assertEqual(app.wait(timeout=30), 0)
        wait_for(lambda: not self.stray_processes(), timeout=15,
                 what="the openers and what they started to end with the program")


if __name__ == "__main__":
    unittest.main()
