// Loading a shared library at run time and finding a symbol in it, plus the
// folder of the running executable. The window shell lives in a library of
// its own so that a later copy, which only hands its arguments over and
// ends, never pays for loading the toolkit.
#pragma once

#include <string>

#include "result.h"

namespace tovrelunka {

// The folder holding the running executable, without a trailing separator.
Result<std::string> executable_dir();

// Loads the library at `path` and answers the address of `symbol`. The
// library stays loaded for the life of the process.
Result<void*> load_library_symbol(const std::string& path, const char* symbol);

}  // namespace tovrelunka
