// The line format and the writing side of the test events
// (core/test_events.h). The writing side exists only in a build configured
// with TOVRELUNKA_TEST_EVENTS=ON. This file needs nothing else of the core:
// tests build it on its own in both configurations.
#include "test_events.h"

namespace tovrelunka {
namespace {

bool is_plain(unsigned char c) { return c > 0x20 && c < 0x7f && c != '%' && c != '='; }

void append_escaped(std::string& out, std::string_view value) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  for (unsigned char c : value) {
    if (is_plain(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(HEX[c >> 4]);
      out.push_back(HEX[c & 0xf]);
    }
  }
}

}  // namespace

std::string format_test_event(std::string_view name, TestEventFields fields) {
  std::string line;
  append_escaped(line, name);
  for (const auto& [key, value] : fields) {
    line.push_back(' ');
    append_escaped(line, key);
    line.push_back('=');
    append_escaped(line, value);
  }
  line.push_back('\n');
  return line;
}

}  // namespace tovrelunka

#if TOVRELUNKA_TEST_EVENTS

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>

namespace tovrelunka {
namespace {

constexpr std::string_view ARGUMENT = "--test-events-fd=";

std::atomic<int> events_fd{-1};

// The descriptor an argument names, or -1.
int events_descriptor(std::string_view arg) {
  const std::string_view number = arg.substr(ARGUMENT.size());
  int fd = -1;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), fd);
  // Standard input, output and error are never taken for events.
  if (error != std::errc() || end != number.data() + number.size() || fd < 3) return -1;
  return ::fcntl(fd, F_GETFD) < 0 ? -1 : fd;
}

int remove_arguments(int argc, char** argv, int* fd) {
  int kept = argc > 0 ? 1 : 0;
  for (int i = kept; i < argc; ++i) {
    const std::string_view arg = argv[i] ? argv[i] : "";
    if (!arg.starts_with(ARGUMENT)) {
      argv[kept++] = argv[i];
    } else if (fd != nullptr && *fd < 0) {
      *fd = events_descriptor(arg);
    }
  }
  if (kept < argc) argv[kept] = nullptr;
  return kept;
}

}  // namespace

int remove_test_events_argument(int argc, char** argv) {
  return remove_arguments(argc, argv, nullptr);
}

int take_test_events_argument(int argc, char** argv) {
  int fd = -1;
  argc = remove_arguments(argc, argv, &fd);
  if (fd >= 0) {
    // The browser the sign-in opens, the engine's helpers: none of them writes here.
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    events_fd.store(fd);
    test_event("started", {{"pid", std::to_string(::getpid())}});
  }
  return argc;
}

void stop_test_events() { events_fd.store(-1); }

bool test_events_enabled() { return events_fd.load(std::memory_order_relaxed) >= 0; }

void test_event(std::string_view name, TestEventFields fields) {
  const int fd = events_fd.load(std::memory_order_relaxed);
  if (fd < 0) return;
  const std::string line = format_test_event(name, fields);
  // One write per line: up to the pipe's atomic size no other line gets
  // between its bytes. A reader that went away ends the events.
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      events_fd.store(-1);
      return;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace tovrelunka

#endif
