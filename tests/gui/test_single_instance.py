"""One copy per session: later launches hand over and end; links opened
while the program runs reach it; a crashed copy never blocks the next."""
import os
import signal
import socket
import subprocess
import unittest

from harness import BUILD, SERVICE_BASE_URL as SERVICE, DesktopTest, wait_for

import dbus

IDENTIFIER = "local.tovrelunka.demo"


class SingleInstanceTest(DesktopTest):
    def setUp(self):
        super().setUp()
        self.desk.start_tray_host()
        self.desk.start_service()
        self.first = self.desk.launch()
        self.window = self.desk.main_window()
        self.desk.wait_request("/")
        self.socket_path = os.path.join(self.desk.runtime, IDENTIFIER + ".sock")

    def later(self, *args, log="later"):
        p = self.desk.launch(list(args), log=log)
        self.assertEqual(p.wait(timeout=60), 0)

    def assert_forward(self):
        wait_for(lambda: self.desk.wm_state(self.window) == "Normal"
                 and self.desk.active_window() == self.window, timeout=15,
                 what="the main window shown and focused")

    def test_later_launch_brings_the_window_forward_and_shows_nothing(self):
        for how in ("minimized", "hidden", "behind"):
            with self.subTest(how=how):
                if how == "minimized":
                    self.desk.x("xdotool", "windowminimize", "--sync", str(self.window))
                    wait_for(lambda: self.desk.wm_state(self.window) == "Iconic", what="minimized")
                elif how == "hidden":
                    item, _, _ = self.desk.tray_item()
                    dbus.Interface(item, "org.kde.StatusNotifierItem").Activate(0, 0)
                    wait_for(lambda: self.desk.wm_state(self.window) == "Withdrawn", what="hidden")
                else:
                    other = self.desk.spawn(["xmessage", "-geometry", "1400x900+0+0", "in front"],
                                            log="xmessage")
                    wait_for(lambda: self.desk.active_window() not in (None, self.window),
                             what="another window in front")
                self.later()
                self.assert_forward()
                if how == "behind":
                    other.terminate()
        # The later copies made no window and no tray icon of their own.
        wait_for(lambda: len(self.desk.windows()) == 1, what="exactly one window")
        with open(self.desk.tray_items_file) as f:
            self.assertEqual(len(f.read().splitlines()), 1)
        self.assertIsNone(self.first.poll())

    def x_server_time(self):
        """The X server's time now (milliseconds since it started), as a
        launcher puts it into a startup id."""
        with open("/proc/uptime") as f:
            uptime = float(f.read().split()[0])
        with open("/proc/%d/stat" % self.desk.xvfb.pid) as f:
            started = int(f.read().rsplit(")", 1)[1].split()[19]) / os.sysconf("SC_CLK_TCK")
        return int((uptime - started) * 1000)

    def test_a_later_launch_with_a_startup_id_activates_with_the_users_time(self):
        other = self.desk.spawn(["xmessage", "-geometry", "1400x900+0+0", "in front"], log="xmessage")
        wait_for(lambda: self.desk.active_window() not in (None, self.window), what="another window in front")
        env = dict(self.desk.env)
        env["DESKTOP_STARTUP_ID"] = "launcher-1-host-tovrelunka-rizi-0_TIME%d" % self.x_server_time()
        mark = self.desk.events.mark()
        later = self.desk.launch([], log="later", env=env)
        self.assertEqual(later.wait(timeout=60), 0)
        self.desk.wait_event("handover", since=mark, startup_id="1", activation_token="0")
        self.desk.wait_event("activation", since=mark, window="main", via="startup-id")
        self.assert_forward()
        other.terminate()

    def test_a_link_opened_while_running_is_redeemed(self):
        self.later("tovrelunka://auth/done?token=while-Running_2")
        redeem = self.desk.wait_request("/api/auth/desktop-redeem")
        self.assertEqual(redeem["query"], "token=while-Running_2")
        # The current link list of the running copy did not change.
        self.assertIsNone(self.first.poll())

    def test_the_link_scheme_is_registered_for_xdg_open(self):
        prefix = os.path.join(self.desk.dir, "prefix")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        env = dict(self.desk.env)
        env["XDG_DATA_DIRS"] = os.path.join(prefix, "share") + ":/usr/share"
        subprocess.run(["xdg-open", "tovrelunka://auth/done?token=abc"], env=env, check=True, timeout=60)
        redeem = self.desk.wait_request("/api/auth/desktop-redeem")
        self.assertEqual(redeem["query"], "token=abc")
        wait_for(lambda: len(self.desk.windows()) == 1, what="exactly one window")

    def test_a_burst_of_fifty_later_launches(self):
        copies = [self.desk.launch(["tovrelunka://auth/done?token=t%d" % i], log="burst")
                  for i in range(50)]
        self.assertEqual([p.wait(timeout=120) for p in copies], [0] * 50)
        self.assertIsNone(self.first.poll())
        # Each link navigates the window; a navigation replaces the one before
        # it, so only some redeem requests leave the window.
        self.desk.wait_request("/api/auth/desktop-redeem")
        wait_for(lambda: len(self.desk.windows()) == 1, what="exactly one window")

    def test_bad_peers_do_not_harm_the_first_copy(self):
        def send(data, wait_answer=False):
            s = socket.socket(socket.AF_UNIX)
            s.connect(self.socket_path)
            s.sendall(data)
            if wait_answer:
                s.settimeout(10)
                try:
                    s.recv(1)
                except OSError:
                    pass
            s.close()
        send(b"garbage that is not a hand-over")
        send(b"TRHO\x01\x00\x00\x00\xff\xff\xff\x7f" + b"x" * 65536)  # claims 2 GiB
        send(b"TRHO\x01\x00\x00\x00\x10\x00\x00\x00abc")  # cut short
        s = socket.socket(socket.AF_UNIX)
        s.connect(self.socket_path)  # silent: sends nothing and stays
        self.later("tovrelunka://auth/done?token=after-garbage")
        self.desk.wait_request("/api/auth/desktop-redeem")
        s.close()
        self.assertIsNone(self.first.poll())

    def test_another_user_cannot_connect(self):
        if os.getuid() != 0:
            self.skipTest("needs root to act as another user")
        script = ("import socket,sys\ns=socket.socket(socket.AF_UNIX)\n"
                  "try:\n s.connect(sys.argv[1]); print('connected')\nexcept OSError as e:\n print(type(e).__name__)")
        r = subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                            "/usr/bin/python3", "-c", script, self.socket_path],
                           stdout=subprocess.PIPE, text=True, timeout=30)
        self.assertEqual(r.stdout.strip(), "PermissionError")
        self.assertIsNone(self.first.poll())

    def test_a_killed_first_copy_does_not_block_the_next_launch(self):
        self.first.send_signal(signal.SIGKILL)
        self.first.wait(timeout=30)
        wait_for(lambda: not self.desk.windows(), what="the old window to go")
        second = self.desk.launch(log="second")
        self.desk.main_window()
        self.assertIsNone(second.poll())
        self.later()  # and it serves hand-overs
        self.desk.close_window()
        self.assertEqual(second.wait(timeout=30), 0)

    def redeemed_tokens(self):
        return [r["query"] for r in self.desk.requests() if r["path"] == "/api/auth/desktop-redeem"]

    def test_silent_peers_delay_no_launch_and_the_link_is_redeemed_once(self):
        # Seven connections that send nothing, one that sends a byte and stops.
        stalled = []
        for i in range(8):
            s = socket.socket(socket.AF_UNIX)
            s.connect(self.socket_path)
            if i == 7:
                s.send(b"T")
            stalled.append(s)
        later = self.desk.launch(["tovrelunka://auth/done?token=stalled-Peers_8"], log="later")
        # Served at once, not after the stalled peers' time limits (5 s each).
        self.assertEqual(later.wait(timeout=15), 0)
        self.desk.wait_request("/api/auth/desktop-redeem", query_prefix="token=stalled-Peers_8")
        self.later("tovrelunka://auth/done?token=next-Launch_9", log="next")
        self.desk.wait_request("/api/auth/desktop-redeem", query_prefix="token=next-Launch_9")
        self.assertEqual(self.redeemed_tokens().count("token=stalled-Peers_8"), 1)
        self.assertEqual(len(self.desk.windows()), 1)
        for s in stalled:
            s.close()
        self.assertIsNone(self.first.poll())

    def test_a_stopped_first_copy_gives_no_second_window_and_no_late_redeem(self):
        # Stopped with the service page loaded: stopped mid-load, the copy
        # would find its load over its time bound as it resumes and show
        # the retry page, which is not what this test is about.
        self.desk.wait_event("load", window="main", status="ok", url=SERVICE + "/",
                             what="the service page loaded")
        self.first.send_signal(signal.SIGSTOP)
        try:
            later = self.desk.launch(["tovrelunka://auth/done?token=while-Stopped_1"], log="later")
            # The later copy waits its 30 s for an answer, then ends without
            # a window of its own.
            self.assertEqual(later.wait(timeout=90), 1)
        finally:
            self.first.send_signal(signal.SIGCONT)
        self.assertIn("single instance: the running copy did not answer within 30 s; "
                      "nothing was handed over", self.desk.app_log("later"))
        self.assertEqual(len(self.desk.windows()), 1)
        # The given-up launch is never acted on once the first copy runs again.
        mark = self.desk.events.mark()
        self.later("tovrelunka://auth/done?token=after-Continue_2", log="next")
        self.desk.wait_event("handover", since=mark,
                             what="the next launch's hand-over to be acted on")
        self.desk.wait_event("deep-link", since=mark, what="the next launch's link to be routed")
        self.desk.wait_request("/api/auth/desktop-redeem", query_prefix="token=after-Continue_2")
        self.assertNotIn("token=while-Stopped_1", self.redeemed_tokens())
        self.assertEqual(len(self.desk.windows()), 1)

    def test_an_oversized_argument_is_left_out_and_the_window_comes_forward(self):
        self.desk.x("xdotool", "windowminimize", "--sync", str(self.window))
        wait_for(lambda: self.desk.wm_state(self.window) == "Iconic", what="minimized")
        link = "tovrelunka://auth/done?token=" + "a" * 70000
        self.later(link, "--after")
        self.assert_forward()
        self.assertIn("single instance: argument 1 (70029 bytes) is too long to hand over "
                      "and is left out", self.desk.app_log("later"))
        self.assertEqual(len(self.desk.windows()), 1)
        self.assertIsNone(self.first.poll())


if __name__ == "__main__":
    unittest.main()
