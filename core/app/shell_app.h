// The narrow view of the window shell that the program's own logic needs.
// The Qt shell implements it; tests use the recording fake in
// fake_shell_app.h. Callbacks never keep a Window: they look the main window
// up by label each time and treat its absence as nothing to do.
#pragma once

#include <string>
#include <string_view>

#include "result.h"

namespace tovrelunka {

// What the desktop gave a launch so that its window may come forward: the
// Wayland activation token and the X11 startup id (whose "_TIME<n>" is the
// time of the user's action). Either may be empty.
struct Activation {
  std::string token;
  std::string startup_id;
  bool operator==(const Activation&) const = default;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  // "Visible unless hidden": a minimized window that is not hidden is visible.
  virtual Result<bool> is_visible() = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status unminimize() = 0;
  // Raises and focuses the window. With an activation the desktop gave, it
  // is used to do so; without one, where the desktop lets a window take the
  // focus only with its consent, the window asks for attention instead.
  virtual Status set_focus(const Activation& activation) = 0;
  // `url` is a serialized absolute URL.
  virtual Status navigate(std::string_view url) = 0;
};

class ShellApp {
 public:
  virtual ~ShellApp() = default;
  // The window with exactly this label, or nullptr when there is none.
  virtual Window* window_by_label(std::string_view label) = 0;
  // Asks the event loop to end with `status`; false when the request could
  // not be delivered (no loop is running).
  virtual bool request_exit(int status) = 0;
  // Releases what the shell holds (tray icon, windows, services) without
  // running the loop and ends the process with `status`; used when an exit
  // request cannot be delivered.
  virtual void cleanup_and_end_process(int status) = 0;
};

}  // namespace tovrelunka
