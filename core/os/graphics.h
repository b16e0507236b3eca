// Whether the machine has a graphics processor to draw with. Without one,
// every OpenGL frame is rasterized on the CPU by a software GL driver; the web
// engine's hardware path then only adds that driver's start-up time and
// memory to a compositor that is software in the end anyway. The window shell
// asks this once, before the toolkit starts, to pick its renderer.
#pragma once

#include <string>

namespace tovrelunka {

// Answers whether a hardware graphics device is present.
bool has_graphics_device();

// The same, looking at the device folder `device_dir` ("/dev" on POSIX
// systems) instead of the system's own.
bool has_graphics_device_in(const std::string& device_dir);

}  // namespace tovrelunka
