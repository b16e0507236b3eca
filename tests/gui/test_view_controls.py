"""What users expect of a desktop app's window, in a real view: page zoom with
Ctrl+plus/minus/0 kept across navigations, the context menu's link and image
entries, and spelling corrections from the system's hunspell dictionary
(en_US). Screenshots: zoom-150.png, context-menu-link.png,
context-menu-image.png, context-menu-page.png, spelling-underlined.png,
spelling-menu.png."""
import os
import subprocess
import unittest

from harness import ARTIFACTS, SERVICE_BASE_URL, DesktopTest, wait_for
from room_session import (ROOM, center, choose, dismiss, launch_for_room, open_context_menu,
                          room_value, sign_in)

SERVICE = SERVICE_BASE_URL + "/"
PORT = SERVICE_BASE_URL.rsplit(":", 1)[1]
OTHER = "http://127.0.0.2:%s/" % PORT  # another site: another page process
HELP_LINK = "https://meet-help.example/guide"  # in the room's welcome message


class ZoomTest(DesktopTest):
    def zoom(self, prefix):
        # The page's device pixel ratio follows the zoom (the screen's own is 1).
        return round(self.desk.evaluate("window.devicePixelRatio", prefix), 2)

    def press(self, key, want, prefix):
        self.desk.x("xdotool", "key", "--clearmodifiers", key)
        wait_for(lambda: self.zoom(prefix) == want, timeout=10, what="zoom %s after %s" % (want, key))

    def test_keys_step_the_zoom_within_limits_and_it_stays_across_pages(self):
        self.desk.start_service(host="127.0.0.2", log=os.path.join(self.desk.dir, "other.jsonl"))
        self.app, self.window = launch_for_room(self.desk, chromium_flags=None)
        self.desk.evaluate("document.readyState", SERVICE)
        self.desk.click(self.window, 640, 600)  # the page has the keyboard
        steps = [("ctrl+plus", 1.1), ("ctrl+equal", 1.25), ("ctrl+KP_Add", 1.5)]
        for key, want in steps:
            self.press(key, want, SERVICE)
        self.desk.wait_frames(SERVICE)
        self.desk.screenshot("zoom-150.png")
        # Another site (a new page process) and back: the zoom stays.
        mark = self.desk.events.mark()
        self.desk.evaluate("location.href = %r; true" % OTHER, SERVICE)
        self.desk.wait_event("load", since=mark, status="ok", url=OTHER, what="the other site")
        self.assertEqual(self.zoom(OTHER), 1.5)
        mark = self.desk.events.mark()
        self.desk.evaluate("location.href = %r; true" % SERVICE, OTHER)
        self.desk.wait_event("load", since=mark, status="ok", url=SERVICE, what="the service again")
        self.assertEqual(self.zoom(SERVICE), 1.5)
        for key, want in [("ctrl+minus", 1.25), ("ctrl+KP_Subtract", 1.1), ("ctrl+0", 1.0)]:
            self.press(key, want, SERVICE)
        # 500 % at most, 25 % at least.
        for _ in range(18):
            self.desk.x("xdotool", "key", "--clearmodifiers", "ctrl+plus")
        wait_for(lambda: self.zoom(SERVICE) == 5.0, what="500 %")
        for _ in range(20):
            self.desk.x("xdotool", "key", "--clearmodifiers", "ctrl+minus")
        wait_for(lambda: self.zoom(SERVICE) == 0.25, what="25 %")
        self.press("ctrl+0", 1.0, SERVICE)
        self.assertIsNone(self.app.poll(), "the program ended")


def red_pixels(path, box):
    """How many clearly red pixels `path` has inside box = (x, y, width, height)."""
    x, y, w, h = (int(v) for v in box)
    out = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage",
                          "-depth", "8", "txt:-"], check=True, stdout=subprocess.PIPE, text=True).stdout
    count = 0
    for line in out.splitlines()[1:]:
        rgb = line.split("(", 1)[1].split(")", 1)[0].split(",")[:3]
        r, g, b = (float(v) for v in rgb)
        count += r > 170 and g < 90 and b < 90
    return count


class RoomViewTest(DesktopTest):
    def enter_room(self, lang="en_US.UTF-8"):
        self.desk.stub_desktop_opener()
        self.app, self.window = launch_for_room(self.desk, lang=lang)
        sign_in(self.desk)

    def window_shot(self, name):
        os.makedirs(ARTIFACTS, exist_ok=True)
        path = os.path.join(ARTIFACTS, name)
        self.desk.x("import", "-window", str(self.window), path)
        return path

    def clipboard(self, target="UTF8_STRING"):
        r = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", target], env=self.desk.env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=10)
        return r.stdout if r.returncode == 0 else None

    def type_in_chat(self, text):
        x, y = center(self.desk, "#chat-input")
        self.desk.click(self.window, x, y, reached=lambda: room_value(
            self.desk, "document.activeElement.id") == "chat-input")
        self.desk.x("xdotool", "type", "--delay", "30", text)
        wait_for(lambda: room_value(self.desk, "document.getElementById('chat-input').value") == text,
                 what="the typed text")

    def input_box(self):
        return self.desk.evaluate("(() => { const r = document.getElementById('chat-input')"
                                  ".getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; })()", ROOM)

    def test_link_and_image_entries(self):
        self.enter_room()
        link = "#messages a[href='%s']" % HELP_LINK
        x, y = center(self.desk, link)
        # "Open in browser" hands the link to the desktop's default handler.
        open_context_menu(self.desk, self.window, x, y)
        self.desk.screenshot("context-menu-link.png")
        choose(self.desk, 0)
        wait_for(lambda: HELP_LINK in self.desk.opened(), what="the link to open in the browser")
        self.assertEqual(room_value(self.desk, "location.pathname"), "/room")  # the window stays
        # "Copy link address".
        open_context_menu(self.desk, self.window, x, y)
        choose(self.desk, 1)
        wait_for(lambda: self.clipboard() == HELP_LINK.encode(), what="the link address on the clipboard")

        # "Copy image": the picture itself, as PNG.
        x, y = center(self.desk, "#avatar")
        open_context_menu(self.desk, self.window, x, y)
        self.desk.screenshot("context-menu-image.png")
        choose(self.desk, 0)
        png = wait_for(lambda: self.clipboard("image/png"), what="the image on the clipboard")
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual((int.from_bytes(png[16:20], "big"), int.from_bytes(png[20:24], "big")), (64, 64))

        # The page's own menu (for the screenshot; its entries are the
        # core's, tested there) closes without doing anything.
        x, y = center(self.desk, ".tiles")
        open_context_menu(self.desk, self.window, x, y + 200)
        self.desk.screenshot("context-menu-page.png")
        dismiss(self.desk)
        self.assertEqual(self.desk.opened(), [HELP_LINK])
        self.assertIsNone(self.app.poll(), "the program ended")

    def test_misspelled_word_is_underlined_and_corrected_from_the_menu(self):
        self.enter_room()
        self.desk.wait_event("spelling", languages="en-US", what="spelling in American English")
        # The checker looks at a word once it is complete (the space after it).
        self.type_in_chat("Let us meet tomorow ")
        # It underlines the word in red.
        box = self.input_box()
        wait_for(lambda: red_pixels(self.window_shot("spelling-underlined.png"), box) > 10,
                 what="the misspelled word to be underlined")
        # Its corrections come first in the context menu.
        x = box[0] + 8 + self.desk.evaluate(
            "(() => { const c = document.createElement('canvas').getContext('2d');"
            " c.font = getComputedStyle(document.getElementById('chat-input')).font;"
            " return c.measureText('Let us meet tomo').width; })()", ROOM)
        open_context_menu(self.desk, self.window, x, box[1] + box[3] / 2)
        self.desk.screenshot("spelling-menu.png")
        choose(self.desk, 0)
        wait_for(lambda: room_value(self.desk, "document.getElementById('chat-input').value")
                 == "Let us meet tomorrow ", what="the correction")
        self.assertIsNone(self.app.poll(), "the program ended")

    def test_without_a_dictionary_for_the_language_nothing_is_checked_and_nothing_breaks(self):
        self.enter_room(lang="nl_NL.UTF-8")  # no Dutch dictionary installed
        # The checker is never turned on, so nothing can be underlined later.
        self.desk.wait_event("spelling", languages="", what="spelling without languages")
        self.type_in_chat("Let us meet tomorow ")
        self.assertEqual(red_pixels(self.window_shot("spelling-none.png"), self.input_box()), 0)
        # The field's menu still works: the entry above "Inspect" selects the text.
        x, y = center(self.desk, "#chat-input")
        open_context_menu(self.desk, self.window, x, y)
        mark = self.desk.events.mark()
        self.desk.x("xdotool", "key", "Up", "Up", "Return")
        self.desk.wait_event("menu", since=mark, state="hidden", what="the menu to close")
        wait_for(lambda: room_value(self.desk, "(() => { const i = document.getElementById('chat-input');"
                                               " return i.selectionStart === 0 && i.selectionEnd === i.value.length; })()"),
                 what="Select all")
        self.assertIsNone(self.app.poll(), "the program ended")


if __name__ == "__main__":
    unittest.main()
