"""The tray icon, driven as a tray host would: over D-Bus, through the
StatusNotifierItem and its exported menu."""
import unittest

from harness import DesktopTest, wait_for

import dbus

ITEM = "org.kde.StatusNotifierItem"


class TrayTest(DesktopTest):
    def setUp(self):
        super().setUp()
        self.desk.start_tray_host()
        self.desk.start_service()
        self.app = self.desk.launch()
        self.window = self.desk.main_window()
        self.item, self.props, self.menu = self.desk.tray_item()

    def activate(self):
        dbus.Interface(self.item, ITEM).Activate(dbus.Int32(0), dbus.Int32(0))

    def menu_items(self):
        _, layout = self.menu.GetLayout(0, -1, dbus.Array([], signature="s"))
        items = {}
        for child in layout[2]:
            item_id, props = child[0], child[1]
            if props.get("type", "standard") == "separator" or not props.get("visible", True):
                continue
            items[str(props.get("label", ""))] = (int(item_id), props)
        return items

    def click(self, label):
        item_id, _ = self.menu_items()[label]
        self.menu.Event(dbus.Int32(item_id), "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0))

    def shown(self):
        return self.desk.is_viewable(self.window)

    def wait_hidden(self):
        wait_for(lambda: self.desk.wm_state(self.window) == "Withdrawn", timeout=10,
                 what="the window to hide")

    def wait_shown_and_focused(self):
        wait_for(lambda: self.shown() and self.desk.active_window() == self.window, timeout=10,
                 what="the window to be shown and focused")

    def test_item_properties_and_menu(self):
        tooltip = self.props.Get(ITEM, "ToolTip")
        self.assertEqual(str(tooltip[2]), "Tovrelunka Rizi")
        # The exporter pads pictures to squares: the 64x32 picture arrives
        # centred in a 64x64 image, with transparent bands above and below.
        pixmaps = {(int(w), int(h)): bytes(data) for w, h, data in self.props.Get(ITEM, "IconPixmap")}
        self.assertIn((64, 64), pixmaps)
        argb = pixmaps[(64, 64)]
        alpha = [[argb[(y * 64 + x) * 4] for x in range(64)] for y in range(64)]
        self.assertTrue(all(a == 0 for row in alpha[:16] + alpha[48:] for a in row))
        self.assertTrue(any(a == 255 for row in alpha[16:48] for a in row))
        # Black glyph: every opaque pixel is black.
        for y in range(16, 48):
            for x in range(64):
                i = (y * 64 + x) * 4
                if argb[i] == 255:
                    self.assertEqual(argb[i + 1:i + 4], b"\0\0\0")
        items = self.menu_items()
        self.assertEqual(list(items), ["Show / hide", "Quit Tovrelunka"])
        for _, props in items.values():
            self.assertTrue(props.get("enabled", True))
            self.assertNotIn("shortcut", props)
            self.assertNotIn("icon-data", props)
            self.assertNotIn("toggle-type", props)

    def test_left_click_hides_then_shows_and_focuses(self):
        self.activate()
        self.wait_hidden()
        self.activate()
        self.wait_shown_and_focused()
        # A minimized window counts as visible: the click hides it.
        self.desk.x("xdotool", "windowminimize", "--sync", str(self.window))
        wait_for(lambda: self.desk.wm_state(self.window) == "Iconic", timeout=10, what="minimized")
        self.activate()
        self.wait_hidden()
        self.activate()
        self.wait_shown_and_focused()
        self.assertIsNone(self.app.poll())

    def test_other_clicks_change_nothing(self):
        item = dbus.Interface(self.item, ITEM)
        mark = self.desk.events.mark()
        item.ContextMenu(dbus.Int32(10), dbus.Int32(10))  # right click: the menu, no toggle
        self.desk.wait_event("tray", since=mark, reason="context")
        self.desk.x("xdotool", "key", "Escape")
        item.SecondaryActivate(dbus.Int32(0), dbus.Int32(0))  # middle click
        item.Scroll(dbus.Int32(1), "vertical")
        self.desk.wait_event("tray", since=mark, reason="middle")
        self.desk.assert_no_event("window", since=mark, name="main",
                                  state=lambda s: s in ("hidden", "minimized"), what="the window to change")
        self.assertEqual(self.desk.wm_state(self.window), "Normal")
        self.assertIsNone(self.app.poll())

    def test_show_hide_item_toggles(self):
        self.click("Show / hide")
        self.wait_hidden()
        self.click("Show / hide")
        self.wait_shown_and_focused()

    def test_quit_item_ends_the_program_when_shown(self):
        self.click("Quit Tovrelunka")
        self.assertEqual(self.app.wait(timeout=30), 0)

    def test_quit_item_ends_the_program_when_hidden(self):
        self.activate()
        self.wait_hidden()
        self.click("Quit Tovrelunka")
        self.assertEqual(self.app.wait(timeout=30), 0)


if __name__ == "__main__":
    unittest.main()
