// What the window shell tells the bridge about its windows and screens, and
// the changes the bridge asks of it. Plain values, taken at the moment of a
// call: the shell fills them from the toolkit and decides nothing; which
// fact answers which operation, and how, is the bridge's operation table
// (bridge.cc).
//
// Sizes and positions are in logical pixels as the toolkit reports them;
// the bridge answers pages in device pixels (logical times `scale`).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tovrelunka {

struct Extent {
  int width = 0;
  int height = 0;
  bool operator==(const Extent&) const = default;
};

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct MonitorFacts {
  std::string name;
  Point position;  // of the screen's top left corner on the desktop
  Extent size;
  double scale = 1.0;  // device pixels per logical pixel
  bool operator==(const MonitorFacts&) const = default;
};

// One window with its one web view.
struct WindowFacts {
  std::string title;
  double scale = 1.0;  // device pixels per logical pixel
  Extent inner_size;   // the content, without the frame
  Extent outer_size;   // with the frame
  Point inner_position, outer_position;
  // The smallest and largest size the window may take; equal when the
  // user cannot resize it.
  Extent minimum_size, maximum_size;
  std::optional<MonitorFacts> monitor;  // the screen it is on
  bool visible = false, focused = false, minimized = false, maximized = false,
       fullscreen = false, enabled = false;
  bool frameless = false;     // drawn without the system's frame
  bool stays_on_top = false;  // kept above other windows
  // The lightness (0 to 255, as HSL) of the window's background colour,
  // which follows the desktop's colour scheme.
  int background_lightness = 255;
  Extent view_size;     // the web view inside the window
  Point view_position;  // relative to the window's content
  bool operator==(const WindowFacts&) const = default;
};

// What holds beyond a single window.
struct DesktopFacts {
  std::vector<std::string> window_labels;
  std::vector<MonitorFacts> monitors;
  std::optional<MonitorFacts> primary_monitor;
  Point cursor;  // on the desktop, logical pixels
};

// A change the bridge asks of a window.
enum class WindowChange {
  Maximize,
  Restore,       // from maximized to its normal size
  OpenDevtools,  // the developer tools for its page
};

}  // namespace tovrelunka
