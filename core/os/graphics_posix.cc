#include <filesystem>

#include "graphics.h"

namespace tovrelunka {

bool has_graphics_device() { return has_graphics_device_in("/dev"); }

bool has_graphics_device_in(const std::string& device_dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // A kernel driver that can render offers a render node, "dri/renderD<N>";
  // display-only drivers (a firmware frame buffer, a virtual display) offer
  // only "dri/card<N>". The proprietary NVIDIA driver has its own nodes.
  if (fs::exists(fs::path(device_dir) / "nvidiactl", ec)) return true;
  for (fs::directory_iterator it(fs::path(device_dir) / "dri", ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace tovrelunka
