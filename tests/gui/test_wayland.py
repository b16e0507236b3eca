"""The program in a Wayland session (headless sway): it maps natively, shows
its start page, then the service."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import SERVICE_BASE_URL, TITLE, wait_for  # noqa: E402
from test_startup import measure  # noqa: E402
from sway_session import SwayTest, tools_missing  # noqa: E402

START_PAGE = "tovrelunka-app://localhost/"


@unittest.skipIf(tools_missing(), tools_missing())
class WaylandWindowTest(SwayTest):
    def test_the_window_maps_natively_with_the_start_page_then_the_service(self):
        self.desk.start_service(hold=("/",))
        app = self.desk.launch()
        window = self.desk.main_window()
        # A native Wayland window (xdg-shell), not an X window under Xwayland.
        self.assertEqual(window["shell"], "xdg_shell")
        self.assertEqual(window["app_id"], "tovrelunka-rizi")
        self.assertEqual(window["pid"], app.pid)
        self.assertEqual(window["name"], TITLE)
        # The start page shows while the service holds its answer: its dark
        # navy backdrop on the screen, bluer than it is red.
        self.desk.wait_event("load", window="main", url=START_PAGE, status="ok", what="the start page")

        def start_page_drawn():
            shot = self.desk.screenshot("wayland-start-page.png", self.desk.view())
            w, h = window["rect"]["width"], window["rect"]["height"]
            low = (w // 2 - 40, h * 3 // 4, 80, 40)
            return measure(shot, *low, "maxima") < 0.25 and measure(shot, *low, "mean.b") > measure(
                shot, *low, "mean.r")
        wait_for(start_page_drawn, interval=0.5, what="the start page on the screen")
        self.desk.release("/")
        self.desk.wait_event("load", window="main", url=SERVICE_BASE_URL + "/", status="ok",
                             what="the service page")
        self.desk.wait_request("/api/ready")
        self.desk.wait_view(lambda v: v["focused"], what="the only window focused")
        self.desk.screenshot("wayland-service.png", self.desk.view())
        self.assertIsNone(app.poll())


if __name__ == "__main__":
    unittest.main()
