/*
 * POSIX side: finds the executable's folder through the /proc/self/exe link, and looks up symbols
 * through dlopen and dlsym without ever closing the handle.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "dynamic_library.h"

namespace tovrelunka {

Result<std::string> executable_dir() {
  std::vector<char> buf(4096);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) {
      int code = errno;
      return fail(std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
    }
    // readlink writes no terminator and truncates silently, so a result that fills the buffer may
    // be cut short. Only a shorter result is trusted; otherwise the buffer doubles (4096, 8192,
    // ...).
    if (static_cast<size_t>(n) < buf.size()) {
      std::string path(buf.data(), static_cast<size_t>(n));
      auto slash = path.rfind('/');
      // A program in the root, such as "/prog", gives a slash at 0 and answers "/".
      return slash == 0 ? std::string("/") : path.substr(0, slash);
    }
    buf.resize(buf.size() * 2);
  }
}

Result<void*> load_library_symbol(const std::string& path, const char* symbol) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return fail(dlerror());
  void* address = dlsym(handle, symbol);
  if (!address) return fail(std::string("symbol ") + symbol + " not found in " + path);
  return address;
}

}  // namespace tovrelunka
