#include "screen_capture.h"

namespace tovrelunka {

bool is_wayland_session(const DisplaySession& session) {
  if (session.session_type == "wayland") return true;
  if (session.session_type == "x11") return false;
  return session.wayland_display || session.platform.starts_with("wayland");
}

ScreenCaptureRoute screen_capture_route(const DisplaySession& session,
                                        const std::function<bool()>& engine_has_pipewire) {
  if (is_wayland_session(session)) {
    // The engine takes the portal only where the session says it is a
    // Wayland session and names its display; otherwise it would go to
    // Xwayland through DISPLAY.
    const bool engine_takes_portal = session.session_type == "wayland" && session.wayland_display;
    if (engine_takes_portal && engine_has_pipewire && engine_has_pipewire()) {
      return ScreenCaptureRoute::PipeWire;
    }
    return ScreenCaptureRoute::Unavailable;
  }
  return session.x_display ? ScreenCaptureRoute::X11 : ScreenCaptureRoute::Unavailable;
}

std::string screen_capture_unavailable_text(const DisplaySession& session) {
  if (is_wayland_session(session)) {
    return "Screen sharing is not available in a Wayland session with this version of the "
           "program's web engine. To share your screen, log out and log in again with an X11 "
           "session (often called \u201cXorg\u201d on the login screen).";
  }
  return "Screen sharing is not available: this session has no X11 display to capture.";
}

}  // namespace tovrelunka
