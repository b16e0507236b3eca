#include "graphics.h"

namespace tovrelunka {

// Windows always offers a Direct3D device (a hardware one, or the system's
// own software rasterizer, which the engine handles well): keep the engine's
// default renderer.
bool has_graphics_device() { return true; }

bool has_graphics_device_in(const std::string&) { return true; }

}  // namespace tovrelunka
