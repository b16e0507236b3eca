// The one entry point of the window shell library. The launcher and the
// library are built from the same sources, so the arguments are passed as
// C++ objects; the version number guards against a stale library next to a
// newer launcher.
#pragma once

#include <memory>

#include "core/config.h"
#include "core/single_instance.h"

namespace tovrelunka {

inline constexpr int WINDOW_SHELL_ABI_VERSION = 1;
inline constexpr char WINDOW_SHELL_LIBRARY[] = "libtovrelunka-shell.so";
inline constexpr char WINDOW_SHELL_ENTRY[] = "tovrelunka_window_shell_run";

struct WindowShellArgs {
  int abi_version = WINDOW_SHELL_ABI_VERSION;
  const ShellConfig* config = nullptr;
  int argc = 0;
  char** argv = nullptr;
  // The first copy's hand-over endpoint, if this copy holds the claim; the
  // window shell takes it over and serves it once its event loop runs.
  std::unique_ptr<HandoverServer>* handover_server = nullptr;
};

// Builds the application, runs its event loop and answers the exit status;
// an error when the application cannot be built.
using WindowShellEntry = Result<int> (*)(const WindowShellArgs&);

}  // namespace tovrelunka
