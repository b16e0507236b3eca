// "start": opens one http or https address with the desktop's default
// handler (xdg-open) and reports whether the handler accepted it.
//
//   start <address>
//
// Exit status: 0 when xdg-open accepted the address; 2 for a wrong argument
// list or an address that is not http or https; 1 when xdg-open could not
// be run or reported a failure. Every failure writes one line to standard
// error.
//
// xdg-open gets empty standard streams: a browser that it starts inherits
// them and may run for hours, and it must not keep the caller's output pipes
// open (the caller reads them to the end) nor write into a pipe that nobody
// reads any more.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

extern char** environ;

namespace {

constexpr int kExitOpened = 0;
constexpr int kExitHandlerFailed = 1;
constexpr int kExitUsage = 2;

int complain(int status, const std::string& message) {
  std::string line = "start: " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  return status;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool is_web_address(std::string_view address) {
  std::string_view rest;
  if (starts_with_ignoring_case(address, "https://")) {
    rest = address.substr(8);
  } else if (starts_with_ignoring_case(address, "http://")) {
    rest = address.substr(7);
  } else {
    return false;
  }
  if (rest.empty()) return false;
  // A line break or other control character has no place in an address and
  // could be read as a second item by the handler's helpers.
  for (unsigned char c : address)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// xdg-open's documented exit codes.
const char* handler_failure_meaning(int code) {
  switch (code) {
    case 1:
      return "error in command line syntax";
    case 2:
      return "the address could not be found";
    case 3:
      return "a required tool could not be found";
    case 4:
      return "the action failed";
    default:
      return "unknown failure";
  }
}

std::string error_text(int errnum) {
  char buf[256];
  return ::strerror_r(errnum, buf, sizeof buf);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2)
    return complain(kExitUsage, "expected exactly one argument, an http or https address");
  const std::string address = argv[1];
  if (!is_web_address(address))
    return complain(kExitUsage, "only http and https addresses are opened");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  char program[] = "xdg-open";
  std::string arg = address;
  char* child_argv[] = {program, arg.data(), nullptr};
  pid_t pid;
  int rc = ::posix_spawnp(&pid, program, &actions, nullptr, child_argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return complain(kExitHandlerFailed, "could not run xdg-open: " + error_text(rc));

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return complain(kExitHandlerFailed, "lost track of xdg-open: " + error_text(errno));
    }
  }
  if (WIFEXITED(status)) {
    int code = WEXITSTATUS(status);
    if (code == 0) return kExitOpened;
    return complain(kExitHandlerFailed, "xdg-open could not open the address (exit code " +
                                            std::to_string(code) + ": " +
                                            handler_failure_meaning(code) + ")");
  }
  return complain(kExitHandlerFailed,
                  "xdg-open was ended by signal " + std::to_string(WTERMSIG(status)));
}
