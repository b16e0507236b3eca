// Reading the process environment as UTF-8 text. One implementation file per
// platform: on Windows the wide environment is read and converted, so that a
// value is never squeezed through the ANSI code page.
#pragma once

#include <optional>
#include <string>

namespace tovrelunka {

// The value of variable `name` (an empty value included), or nothing when it
// is unset. On Windows also nothing when the value is not valid Unicode; on
// POSIX systems the bytes are answered as they are.
std::optional<std::string> environment_variable(const char* name);

}  // namespace tovrelunka
