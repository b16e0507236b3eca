// The facts about this session that decide whether the screen can be
// captured (core/page/screen_capture.h): the platform Qt draws on, the
// session's variables, and whether the web engine was built with its
// PipeWire capturer.
#pragma once

#include "screen_capture.h"

namespace tovrelunka {

// This process's session, as it is now.
DisplaySession current_display_session();

// True when the web engine library carries its PipeWire screen capturer.
// Looked up once (in the library's read-only data), then remembered.
bool engine_has_pipewire_capturer();

// How a screen capture would go in this session with this engine.
ScreenCaptureRoute current_screen_capture_route();

}  // namespace tovrelunka
