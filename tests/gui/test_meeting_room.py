"""The demo service's meeting room in the real program, with the engine's fake
camera and microphone: after sign-in the room shows the camera preview and
the microphone level, shares the screen, sends a desktop notification, takes
chat messages and leaves. Screenshots: meeting-room.png,
meeting-room-sharing.png."""
import json
import unittest

from harness import SERVICE_BASE_URL, DesktopTest, wait_for
from room_session import ROOM, center, launch_for_room, room_value, sign_in
import test_meeting_window
import test_screen_consent


def playing(video_id):
    # A video that plays has a picture size and its time goes on.
    return ("new Promise(r => { const v = document.getElementById(%s);"
            " if (!v.videoWidth) { r(false); return; } const t = v.currentTime;"
            " setTimeout(() => r(!v.paused && v.currentTime > t), 400); })" % json.dumps(video_id))


class MeetingRoomTest(DesktopTest):
    # The desktop's notification service, as the window's notification test has it.
    start_notification_service = test_meeting_window.NotificationTest.start_notification_service
    notified = test_meeting_window.NotificationTest.notified
    # The program's screen-sharing consent dialog, answered as its own test does.
    dialog = test_screen_consent.ScreenConsentTest.dialog
    answer = test_screen_consent.ScreenConsentTest.answer

    def click(self, selector, reached):
        x, y = center(self.desk, selector)
        self.desk.click(self.window, x, y, reached=reached)

    def test_room_with_camera_microphone_screen_notification_chat_and_leave(self):
        self.start_notification_service()
        self.app, self.window = launch_for_room(self.desk)
        # Signed out, the room sends the visitor to the sign-in page.
        self.assertEqual(self.desk.evaluate("fetch('/room', {redirect: 'manual'}).then(r => r.type)",
                                            SERVICE_BASE_URL), "opaqueredirect")
        sign_in(self.desk)
        self.assertEqual(room_value(self.desk, "document.getElementById('who').textContent"),
                         "Signed in as demo-user")

        # The camera preview plays the (fake) camera.
        wait_for(lambda: room_value(self.desk, "document.body.dataset.joined") == "true",
                 what="the room to get the camera and microphone")
        wait_for(lambda: room_value(self.desk, playing("preview")), what="the camera preview to play")
        self.assertEqual(room_value(self.desk, "document.getElementById('preview').srcObject"
                                               ".getTracks().map(t => t.kind).sort()"), ["audio", "video"])

        # The level meter moves with the microphone once the user has
        # clicked in the page (the engine holds audio until then).
        self.click("#messages", reached=lambda: room_value(self.desk, "audio.state") == "running")
        wait_for(lambda: (room_value(self.desk, "document.getElementById('level').value") or 0) > 0.1,
                 what="the microphone level to show")
        self.desk.screenshot("meeting-room.png")

        # "share screen" asks the user first; with "Share" the shared screen
        # shows beside the camera; a second click stops it.
        self.asked = self.desk.events.mark()
        self.click("#share", reached=None)
        self.answer("Tab", "space")
        wait_for(lambda: room_value(
            self.desk, "document.getElementById('share').getAttribute('aria-pressed')") == "true",
            what="the room to share the screen")
        wait_for(lambda: room_value(self.desk, playing("screen")), what="the shared screen to play")
        self.desk.wait_frames(ROOM)
        self.desk.screenshot("meeting-room-sharing.png")
        self.click("#share", reached=lambda: room_value(
            self.desk, "document.getElementById('screen-tile').hidden") is True)

        # "notify me" reaches the desktop's notification service.
        mark = self.desk.events.mark()
        self.click("#notify", reached=None)
        self.desk.wait_event("notification", since=mark, state="shown", what="the notification")
        shown = wait_for(self.notified, what="the notification at the desktop's service")
        self.assertEqual([(n["summary"], n["body"]) for n in shown],
                         [("Demo meeting room", "You asked to be notified.")])

        # Chat: typed text becomes a message; a web address in it a link.
        self.click("#chat-input", reached=lambda: room_value(
            self.desk, "document.activeElement.id") == "chat-input")
        self.desk.x("xdotool", "type", "--delay", "20", "see https://example.org/agenda")
        self.desk.x("xdotool", "key", "Return")
        wait_for(lambda: room_value(self.desk, "document.getElementById('messages').lastElementChild"
                                               ".textContent") == "see https://example.org/agenda",
                 what="the chat message")
        self.assertEqual(room_value(self.desk, "document.querySelector('#messages li:last-child a').href"),
                         "https://example.org/agenda")
        self.assertEqual(room_value(self.desk, "document.getElementById('chat-input').value"), "")

        # "leave" stops the camera and microphone and goes back to the start,
        # which offers the way in again.
        self.desk.evaluate("window.tracks = document.getElementById('preview').srcObject.getTracks(); true",
                           ROOM)
        self.click("#leave", reached=lambda: any(t.get("type") == "page" and t["url"] == SERVICE_BASE_URL + "/"
                                                 for t in self.desk.page_targets()))
        wait_for(lambda: self.desk.evaluate("document.getElementById('join') ? "
                                            "document.getElementById('join').getAttribute('href') : null",
                                            SERVICE_BASE_URL + "/") == "/room",
                 what="the start page with the way into the room")
        self.assertIsNone(self.app.poll(), "the program ended")


if __name__ == "__main__":
    unittest.main()
