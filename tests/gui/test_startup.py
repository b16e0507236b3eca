"""The program starts, shows its start page, then the service, and ends on close."""
import json
import os
import subprocess
import unittest

from harness import (ENGINE_OPENS_HINTED_CONNECTIONS, SERVICE_BASE_URL, TITLE, USER_AGENT, DesktopTest, starts,
                     wait_for)


def measure(image, x, y, w, h, fx):
    """ImageMagick's `fx` statistic (0 black .. 1 white) over a rectangle of `image`."""
    out = subprocess.run(["convert", image, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage",
                          "-format", "%%[fx:%s]" % fx, "info:"],
                         stdout=subprocess.PIPE, text=True, check=True).stdout
    return float(out.strip())


def renderers(root):
    """The renderer processes among the descendants of `root`, as
    {pid: the engine's renderer client id} (ids count up in the order the
    renderers were started)."""
    parents, found = {}, {}
    for name in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % name) as f:
                stat = f.read()
            with open("/proc/%s/cmdline" % name, "rb") as f:
                # Engine processes rewrite their title: one string of arguments.
                args = f.read().decode(errors="replace").replace("\0", " ").split()
        except (OSError, ValueError):
            continue  # not a process, or gone in the meantime
        fields = stat[stat.rindex(")") + 2:].split()
        if fields[0] == "Z":
            continue
        parents[int(name)] = int(fields[1])
        if "--type=renderer" in args:
            found[int(name)] = next(int(a.split("=", 1)[1]) for a in args
                                    if a.startswith("--renderer-client-id="))

    def descends(pid):
        while pid in parents and pid != root:
            pid = parents[pid]
        return pid == root
    return {pid: cid for pid, cid in found.items() if descends(pid)}


def process_arguments(pid):
    with open("/proc/%d/cmdline" % pid, "rb") as f:
        return f.read().decode(errors="replace").replace("\0", " ").split()


def feature_list(args, switch):
    """The features a process's last `switch` (--enable-features or
    --disable-features) names, as the engine reads them."""
    value = ""
    for a in args:
        if a.startswith(switch + "="):
            value = a.split("=", 1)[1]
    return {entry.lstrip("*").split("<")[0] for entry in value.split(",") if entry}


class StartupTest(DesktopTest):
    def launch_with_engine_variable(self, flags):
        """Starts the program with QTWEBENGINE_CHROMIUM_FLAGS set to `flags` (unset for None)."""
        env = dict(self.desk.env)
        if flags:
            env["QTWEBENGINE_CHROMIUM_FLAGS"] = flags
        return self.desk.launch(env=env)

    def test_window_loads_service_with_user_agent_and_closing_exits_zero(self):
        self.desk.start_service()
        app = self.desk.launch()
        window = self.desk.main_window()

        self.assertEqual(self.desk.x("xdotool", "getwindowname", str(window)).stdout.strip(), TITLE)
        self.assertEqual(self.desk.geometry(window), (1280, 800))
        hints = self.desk.xprop(window, "WM_NORMAL_HINTS")
        self.assertIn("program specified minimum size: 800 by 600", hints)
        self.assertNotIn("maximum size", hints)

        # The service receives "/" with the exact User-Agent, and script in
        # the page reads the same text from navigator.userAgent.
        first = self.desk.wait_request("/")
        self.assertEqual(first["user_agent"], USER_AGENT)
        report = self.desk.wait_request("/api/client-info")
        from urllib.parse import parse_qs
        self.assertEqual(parse_qs(report["query"])["ua"], [USER_AGENT])
        self.assertTrue(all(r["user_agent"] == USER_AGENT for r in self.desk.requests()))

        # The window manager keeps the window at or above its minimum size.
        self.desk.x("xdotool", "windowsize", str(window), "400", "300")
        wait_for(lambda: self.desk.geometry(window) != (1280, 800), timeout=5, what="a resize")
        width, height = self.desk.geometry(window)
        self.assertGreaterEqual(width, 800)
        self.assertGreaterEqual(height, 600)

        # The window icon is the 16x16 image.
        icon = self.desk.xprop(window, "_NET_WM_ICON")
        self.assertIn("Icon (16 x 16)", icon)

        self.desk.close_window()
        self.assertEqual(app.wait(timeout=30), 0)

    def test_the_service_page_gets_a_renderer_the_start_page_never_used(self):
        # The start page's renderer is the first one the program starts; once
        # the service page has done its load work (its "/api/ready"), that
        # renderer has ended and the service page's renderer is the one
        # renderer left: another one, and no spare started in advance. The
        # engine switches that give this hold whatever a user puts in
        # QTWEBENGINE_CHROMIUM_FLAGS (which the engine otherwise reads
        # instead of the program's switches): the user's own switches stay,
        # the program's win where they disagree.
        self.desk.start_service()
        user_flags = ("--enable-features=SpareRendererForSitePerProcess,WebRtcHideLocalIpsWithMdns "
                      "--disable-features=TranslateUI --use-fake-device-for-media-stream")
        for flags in (None, user_flags):
            with self.subTest(flags=flags):
                mark = self.desk.events.mark()
                app = self.launch_with_engine_variable(flags)
                first = wait_for(lambda: min(renderers(app.pid).items(), key=lambda r: r[1], default=None),
                                 interval=0.01, what="the start page's renderer")[0]
                self.desk.wait_event("load", since=mark, status="ok", url=SERVICE_BASE_URL + "/",
                                     what="the service page")
                wait_for(lambda: first not in renderers(app.pid), what="the start page's renderer to end")
                left = renderers(app.pid)
                self.assertEqual(len(left), 1, left)
                # The renderer runs with the engine's feature lists: the
                # program's switch against a spare renderer, and the user's
                # other features.
                args = process_arguments(next(iter(left)))
                disabled = feature_list(args, "--disable-features")
                enabled = feature_list(args, "--enable-features")
                self.assertIn("SpareRendererForSitePerProcess", disabled, args)
                self.assertNotIn("SpareRendererForSitePerProcess", enabled, args)
                if flags:
                    self.assertIn("TranslateUI", disabled, args)
                    self.assertIn("WebRtcHideLocalIpsWithMdns", enabled, args)
                # The forward replaced the start page in the history.
                self.assertEqual(self.desk.evaluate("history.length", SERVICE_BASE_URL), 1)
                self.desk.close_window()
                self.assertEqual(app.wait(timeout=30), 0)

    def test_a_cross_site_frame_gets_a_renderer_of_its_own_whatever_the_engine_variable(self):
        # --site-per-process holds with QTWEBENGINE_CHROMIUM_FLAGS set too:
        # a frame of another site runs in a renderer of its own, next to the
        # service page's (without the switch, the engine puts both in one).
        self.desk.start_service()
        self.desk.start_service(host="127.0.0.2", log=os.path.join(self.desk.dir, "other.jsonl"))
        other = "http://127.0.0.2:%s/test/probe" % SERVICE_BASE_URL.rsplit(":", 1)[1]
        framing = SERVICE_BASE_URL + "/test/frame?src=" + other
        for flags in (None, "--use-fake-device-for-media-stream"):
            with self.subTest(flags=flags):
                mark = self.desk.events.mark()
                app = self.launch_with_engine_variable(flags)
                self.desk.wait_event("load", since=mark, status="ok", url=SERVICE_BASE_URL + "/",
                                     what="the service page")
                mark = self.desk.events.mark()
                self.desk.evaluate("location.href = %s; true" % json.dumps(framing), SERVICE_BASE_URL + "/")
                self.desk.wait_event("load", since=mark, status="ok", url=SERVICE_BASE_URL + "/test/frame",
                                     what="the framing page")
                wait_for(lambda: len(renderers(app.pid)) == 2, what="a renderer for the frame's site")
                self.desk.close_window()
                self.assertEqual(app.wait(timeout=30), 0)

    def test_the_service_connection_opens_while_the_start_page_shows_and_its_load_takes_it(self):
        # The start page's preconnect hint: where the engine acts on it, the
        # service's connection is made as the start page is parsed, before
        # the program's load of the service starts, and that load's request
        # comes on it. Either way the start page costs the service no
        # connection of its own.
        log = os.path.join(self.desk.dir, "connections.jsonl")
        self.desk.start_service(connection_log=log)
        # The harness's own probe of the service is not the program's.
        probes = len(wait_for(lambda: self.desk.connections(log), what="the service's log of the probe"))
        self.desk.launch()
        load = self.desk.wait_event("load", status="started", url=starts(SERVICE_BASE_URL),
                                    what="the program's load of the service")
        request = self.desk.wait_request("/")
        accepts = [c for c in self.desk.connections(log)[probes:] if c["event"] == "accept"]
        before = [c for c in accepts if c["time"] <= request["time"]]
        self.assertEqual(len(before), 1, "connections until the request for /: %s" % accepts)
        self.assertEqual(request["peer"], before[0]["peer"], "the request for / came on another connection")
        if ENGINE_OPENS_HINTED_CONNECTIONS:
            self.assertLess(before[0]["time"], load.time,
                            "the connection was made only after the program's load had started")

    def test_start_page_shows_connecting_while_the_service_does_not_answer(self):
        # The service port accepts and never answers, so the start page stays.
        self.desk.start_service(hang=True)
        app = self.desk.launch()
        window = self.desk.main_window()
        shot = None
        x = y = 0

        def region(px, py, w, h, fx):
            return measure(shot, x + px, y + py, w, h, fx)

        def label_drawn():
            nonlocal shot, x, y
            # Where the window is now (the window manager may still move it).
            info = self.desk.x("xwininfo", "-id", str(window)).stdout
            x = int(info.split("Absolute upper-left X:")[1].split()[0])
            y = int(info.split("Absolute upper-left Y:")[1].split()[0])
            shot = self.desk.screenshot("start-page-connecting.png")
            # The label below the logo tile holds light text ("Connecting")
            # once it has faded in; until the page's first frame the window
            # is plain white, light there too, so the page's dark backdrop
            # must be drawn as well.
            return (region(560, 420, 160, 60, "maxima") > 0.6 and
                    region(600, 600, 80, 40, "maxima") < 0.25)
        wait_for(label_drawn, timeout=30, interval=0.5, what="the start page's label")
        # Dark navy page: the lower middle of the window is dark and bluer
        # than it is red.
        self.assertLess(region(600, 600, 80, 40, "maxima"), 0.25)
        self.assertGreater(region(600, 600, 80, 40, "mean.b"), region(600, 600, 80, 40, "mean.r"))
        # The logo tile in the centre is drawn: its gradient stroke has colour.
        self.assertGreater(region(590, 360, 100, 60, "maxima.b"), 0.6)
        # Both glows are drawn, each in its colour, around its centre (blue
        # at a fifth of the width, violet at four fifths low down), and the
        # page between them is dark.
        blue = (region(236, 284, 40, 40, "mean.r"), region(236, 284, 40, 40, "mean.b"))
        violet = (region(1004, 516, 40, 40, "mean.r"), region(1004, 516, 40, 40, "mean.g"))
        self.assertGreater(blue[1], 0.25, "the blue glow")
        self.assertGreater(blue[1], 2 * blue[0], "the blue glow")
        self.assertGreater(violet[0], 0.15, "the violet glow")
        self.assertGreater(violet[0], violet[1], "the violet glow")
        self.assertLess(region(1180, 60, 40, 40, "maxima"), 0.12)
        # Still the start page: the service was never answered.
        self.assertEqual(self.desk.x("xdotool", "getwindowname", str(window)).stdout.strip(), TITLE)
        self.desk.close_window()
        self.assertEqual(app.wait(timeout=30), 0)

    def window_brightness(self, window, name):
        """The brightest value in the lower middle of the window, where the
        start page is dark and a bare page is white (0 black .. 1 white)."""
        path = os.path.join(self.desk.dir, name)
        self.desk.x("import", "-window", str(window), path)
        return measure(path, 600, 600, 80, 40, "maxima")

    def test_the_window_is_dark_from_the_start_and_white_beneath_a_bare_service_page(self):
        # From the moment it is mapped, the window shows the start page's dark
        # backdrop, not a white flash until the page's first frame.
        self.desk.start_service(no_content=True)
        self.desk.launch()
        window = self.desk.main_window()
        early = [self.window_brightness(window, "early-%d.png" % i) for i in range(6)]
        self.assertTrue(all(b < 0.5 for b in early), early)
        # A service page with no background of its own lies on white, as in
        # any browser: the dark backdrop belongs to the program's own pages.
        self.desk.wait_bridge("tovrelunka-app://localhost/")
        mark = self.desk.events.mark()
        self.desk.evaluate("location.href = %r; true" % (SERVICE_BASE_URL + "/test/probe"),
                           "tovrelunka-app://localhost/")
        self.desk.wait_event("load", since=mark, url=SERVICE_BASE_URL + "/test/probe", status="ok",
                             what="the bare page")
        wait_for(lambda: self.window_brightness(window, "bare.png") > 0.9, what="white beneath the bare page")

    def test_developer_tools_open_with_f12(self):
        self.desk.start_service()
        app = self.desk.launch()
        window = self.desk.main_window()
        self.desk.wait_request("/")
        self.desk.x("xdotool", "windowactivate", "--sync", str(window))
        self.desk.x("xdotool", "key", "--window", str(window), "F12")
        wait_for(lambda: self.desk.windows(TITLE + " - Developer Tools"), timeout=20,
                 what="the developer tools window")
        # Closing the developer tools does not end the program.
        self.desk.close_window(TITLE + " - Developer Tools")
        wait_for(lambda: not self.desk.windows(TITLE + " - Developer Tools"), what="tools closed")
        self.assertIsNone(app.poll())
        self.desk.close_window(TITLE)
        self.assertEqual(app.wait(timeout=30), 0)


if __name__ == "__main__":
    unittest.main()
