#include "screen_capture.h"

#include <gtest/gtest.h>

namespace tovrelunka {
namespace {

struct RouteCase {
  const char* what;
  DisplaySession session;
  bool pipewire;  // what the engine probe answers
  ScreenCaptureRoute route;
  bool probed;  // whether the probe is asked at all
};

using enum ScreenCaptureRoute;

const RouteCase ROUTES[] = {
    // X11 sessions, as a display manager starts them and as a bare X server
    // (Xvfb, startx) leaves them.
    {"Xorg session", {"xcb", "x11", false, true}, false, X11, false},
    {"X server, no session type", {"xcb", "", false, true}, false, X11, false},
    {"X server from a text console", {"xcb", "tty", false, true}, false, X11, false},
    {"engine with PipeWire stays on X11 in an X11 session", {"xcb", "x11", false, true}, true, X11,
     false},
    // A Wayland compositor nested in an X11 session: the window is in the
    // nested compositor, DISPLAY is the real X server, which can be captured.
    {"nested Wayland in an X11 session", {"wayland", "x11", true, true}, false, X11, false},
    // Wayland sessions: natively, and through Xwayland, never by X11.
    {"Wayland native, Xwayland DISPLAY", {"wayland", "wayland", true, true}, false, Unavailable, true},
    {"Wayland native, EGL", {"wayland-egl", "wayland", true, true}, false, Unavailable, true},
    {"Wayland native, no DISPLAY", {"wayland", "wayland", true, false}, false, Unavailable, true},
    {"window on Xwayland", {"xcb", "wayland", true, true}, false, Unavailable, true},
    {"Wayland display without a session type", {"wayland", "", true, true}, false, Unavailable, false},
    {"Wayland's default display, nothing named", {"wayland", "", false, true}, false, Unavailable,
     false},
    {"Xwayland, session type unset", {"xcb", "", true, true}, false, Unavailable, false},
    // An engine built with the PipeWire capturer takes the portal when the
    // session names itself Wayland and names its display.
    {"Wayland native, engine with PipeWire", {"wayland", "wayland", true, true}, true, PipeWire, true},
    {"Xwayland window, engine with PipeWire", {"xcb", "wayland", true, true}, true, PipeWire, true},
    {"engine with PipeWire, display not named", {"wayland", "wayland", false, false}, true,
     Unavailable, false},
    {"engine with PipeWire, session type unset", {"wayland", "", true, true}, true, Unavailable, false},
    // Neither kind of display.
    {"no display at all", {"offscreen", "", false, false}, false, Unavailable, false},
};

TEST(ScreenCapture, RouteFollowsTheSessionAndTheEngine) {
  for (const RouteCase& c : ROUTES) {
    bool asked = false;
    const auto probe = [&] {
      asked = true;
      return c.pipewire;
    };
    EXPECT_EQ(screen_capture_route(c.session, probe), c.route) << c.what;
    EXPECT_EQ(asked, c.probed) << c.what;
    // A session whose capture cannot go through this engine is told what to do.
    if (c.route == Unavailable && is_wayland_session(c.session)) {
      EXPECT_NE(screen_capture_unavailable_text(c.session).find("X11 session"), std::string::npos)
          << c.what;
    }
  }
}

TEST(ScreenCapture, NoProbeIsNoPipeWire) {
  EXPECT_EQ(screen_capture_route({"wayland", "wayland", true, true}, nullptr), Unavailable);
}

TEST(ScreenCapture, MessageNamesTheSessionAndTheWayOut) {
  const std::string wayland = screen_capture_unavailable_text({"wayland", "wayland", true, true});
  EXPECT_NE(wayland.find("not available in a Wayland session"), std::string::npos);
  EXPECT_NE(wayland.find("Xorg"), std::string::npos);
  const std::string none = screen_capture_unavailable_text({"offscreen", "", false, false});
  EXPECT_EQ(none.find("Wayland"), std::string::npos);
  EXPECT_NE(none.find("not available"), std::string::npos);
}

}  // namespace
}  // namespace tovrelunka
