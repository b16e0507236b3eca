// The configuration as plain C data (window_shell_abi.h), so that the one the
// launcher builds can cross into the window shell library, which copies it
// back into a record of its own.
#pragma once

#include <string>
#include <vector>

#include "config.h"
#include "result.h"
#include "window_shell_abi.h"

namespace tovrelunka {

// A view of `config` in C types. It points into `config`, which must
// outlive it and stay unchanged.
class PlainShellConfig {
 public:
  explicit PlainShellConfig(const ShellConfig& config);
  PlainShellConfig(const PlainShellConfig&) = delete;
  PlainShellConfig& operator=(const PlainShellConfig&) = delete;

  const tovrelunka_shell_config& get() const { return plain_; }

 private:
  std::vector<tovrelunka_window_settings> windows_;
  std::vector<const char*> schemes_;
  tovrelunka_shell_config plain_{};
};

// Copies the plain configuration into a record. Refused when a text is
// missing or a list is absent with a count: what crosses the load line is
// checked rather than trusted.
Result<ShellConfig> shell_config_from_plain(const tovrelunka_shell_config& plain);

}  // namespace tovrelunka
