// One owned operating-system handle: a file descriptor on POSIX systems, a
// HANDLE on Windows. Closed when destroyed; moved, never copied.
#pragma once

#include <cstdint>
#include <utility>

namespace tovrelunka {

#if defined(_WIN32)
using NativeHandle = void*;  // HANDLE
#else
using NativeHandle = int;
#endif

class UniqueHandle {
 public:
  UniqueHandle() = default;
  // Takes `native` over. The system's values for "no handle" (a negative
  // descriptor; null or INVALID_HANDLE_VALUE) give an empty one.
  explicit UniqueHandle(NativeHandle native) : native_(normal(native)) {}
  UniqueHandle(UniqueHandle&& other) noexcept : native_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  NativeHandle get() const { return native_; }
  bool valid() const { return native_ != NONE; }
  explicit operator bool() const { return valid(); }
  // Gives the handle up without closing it.
  NativeHandle release() { return std::exchange(native_, NONE); }
  // Closes the handle held, if any, and takes `native` over.
  void reset(NativeHandle native = NONE) {
    if (valid()) close_native(native_);
    native_ = normal(native);
  }

 private:
#if defined(_WIN32)
  static constexpr NativeHandle NONE = nullptr;
  static NativeHandle normal(NativeHandle h) {
    return h == reinterpret_cast<NativeHandle>(static_cast<std::intptr_t>(-1)) ? NONE : h;
  }
#else
  static constexpr NativeHandle NONE = -1;
  static NativeHandle normal(NativeHandle fd) { return fd < 0 ? NONE : fd; }
#endif
  static void close_native(NativeHandle native);

  NativeHandle native_ = NONE;
};

}  // namespace tovrelunka
