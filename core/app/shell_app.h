// The narrow view of the window shell that the program's own logic needs.
// The Qt shell implements it; tests use the recording fake in
// fake_shell_app.h. Callbacks never keep a Window: they look the main window
// up by label each time and treat its absence as nothing to do.
#pragma once

#include <string>
#include <string_view>

#include "result.h"

namespace tovrelunka {

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  // "Visible unless hidden": a minimized window that is not hidden is visible.
  virtual Result<bool> is_visible() = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status unminimize() = 0;
  virtual Status set_focus() = 0;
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
