// Whether this session can capture the screen with this web engine, decided
// before the user is asked to share it, from plain facts about the session
// that the window shell reads.
//
// The engine captures an X11 screen through its own connection to the X
// server named by DISPLAY. In a Wayland session that server is Xwayland,
// which holds only the X clients: a capture there shows black or nothing
// but those windows, and on some compositors the X server's answer ends the
// capturing process. A Wayland screen can be captured only through the
// desktop portal and PipeWire, which the engine offers only when it was
// built with that capturer, and uses only in a session that says it is a
// Wayland session (XDG_SESSION_TYPE=wayland with WAYLAND_DISPLAY set).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tovrelunka {

// What the window shell knows about the session it draws in.
struct DisplaySession {
  std::string platform;      // the toolkit's platform: "xcb", "wayland", "wayland-egl", ...
  std::string session_type;  // XDG_SESSION_TYPE ("x11", "wayland", "tty", or empty)
  bool wayland_display = false;  // WAYLAND_DISPLAY is set
  bool x_display = false;        // DISPLAY is set
};

// True when the session is a Wayland session: it says so, or a Wayland
// display is there (named, or the one the window is drawn on) and the
// session does not say it is an X11 session.
bool is_wayland_session(const DisplaySession& session);

enum class ScreenCaptureRoute {
  X11,          // the engine's X11 capturer on DISPLAY
  PipeWire,     // the engine's capturer through the desktop portal
  Unavailable,  // nothing this engine can capture in this session
};

// How a screen capture would go. `engine_has_pipewire` (a look into the
// engine, not free) is asked only in a Wayland session.
ScreenCaptureRoute screen_capture_route(const DisplaySession& session,
                                        const std::function<bool()>& engine_has_pipewire);

// The message for the user when a page asked to share the screen and the
// route is Unavailable.
std::string screen_capture_unavailable_text(const DisplaySession& session);

}  // namespace tovrelunka
