#include "shell/src/lib/x_errors.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace tovrelunka {
namespace {

// Lines written at most: a capturer that fails on every frame must not fill
// the log.
constexpr unsigned long LOGGED_ERRORS = 8;

std::atomic<unsigned long> errors_seen{0};

// Called by Xlib, on whatever thread made the request, while it holds its
// display's lock: it makes no X request and takes no lock of its own.
int keep_running(Display*, XErrorEvent* error) {
  const unsigned long n = errors_seen.fetch_add(1) + 1;
  if (n > LOGGED_ERRORS) return 0;
  char line[200];
  const int length = std::snprintf(
      line, sizeof line,
      "X error %u (request %u.%u, resource 0x%lx) ignored%s\n", static_cast<unsigned>(error->error_code),
      static_cast<unsigned>(error->request_code), static_cast<unsigned>(error->minor_code),
      static_cast<unsigned long>(error->resourceid),
      n == LOGGED_ERRORS ? "; further X errors are ignored silently" : "");
  if (length > 0) (void)!::write(STDERR_FILENO, line, static_cast<size_t>(length));
  return 0;
}

}  // namespace

void install_x_error_handler() { XSetErrorHandler(keep_running); }

unsigned long x_errors_seen() { return errors_seen.load(); }

}  // namespace tovrelunka
