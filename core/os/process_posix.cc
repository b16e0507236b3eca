#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "handle.h"
#include "process.h"

extern char** environ;

namespace tovrelunka {
namespace {

bool is_executable_file(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

// A pipe whose both ends are marked close-on-exec from the start, so that a
// program started from another thread at the same moment never inherits
// them, and whose descriptors lie above the three standard ones, so that
// redirecting the child's standard streams cannot clobber them.
Status make_pipe(UniqueHandle& read_end, UniqueHandle& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  for (int& fd : fds) {
    if (fd > STDERR_FILENO) continue;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    int err = errno;
    ::close(fd);
    if (moved < 0) {
      for (int other : fds)
        if (other != fd && other >= 0) ::close(other);
      return fail(os_error_text(err));
    }
    fd = moved;
  }
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  return {};
}

// Waits for `pid` without a limit, repeating interrupted waits.
int wait_blocking(pid_t pid, int* status) {
  for (;;) {
    pid_t r = ::waitpid(pid, status, 0);
    if (r >= 0 || errno != EINTR) return r < 0 ? errno : 0;
  }
}

// The process groups of started programs that are not reaped yet (a group's
// id is its leader's process id, which is not reused before the leader is
// reaped), and whether the program is ending.
struct Groups {
  std::mutex mutex;
  std::set<pid_t> live;
  bool ending = false;
};

Groups& groups() {
  static Groups* g = new Groups;  // never destroyed: openers may outlive main()
  return *g;
}

void register_group(pid_t pid) {
  std::lock_guard lock(groups().mutex);
  groups().live.insert(pid);
  if (groups().ending) ::kill(-pid, SIGKILL);
}

// Reaps `pid`, which has ended (or been killed), and forgets its group in
// the same step, so that end_process_groups never signals a reused id.
int reap(pid_t pid, int* status) {
  std::lock_guard lock(groups().mutex);
  groups().live.erase(pid);
  return wait_blocking(pid, status);
}

// Waits until `pid` has ended without reaping it; false at the deadline.
bool wait_for_end(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    siginfo_t info{};
    int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (r == 0 && info.si_pid == pid) return true;
    if (r < 0 && errno != EINTR) return true;  // nothing left to wait for; reap says why
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left.count(), 10)));
  }
}

}  // namespace

void end_process_groups() {
  std::lock_guard lock(groups().mutex);
  groups().ending = true;
  for (pid_t pid : groups().live) ::kill(-pid, SIGKILL);
}

bool process_groups_ended() {
  std::lock_guard lock(groups().mutex);
  return groups().ending;
}

std::string os_error_text(int errnum) {
  char buf[256];
  // The GNU variant returns a pointer that may or may not be `buf`.
  const char* text = ::strerror_r(errnum, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(errnum) + ")";
}

std::string signal_name(int signal) {
  const char* abbrev = ::sigabbrev_np(signal);
  return abbrev ? std::string("SIG") + abbrev : std::string();
}

std::vector<std::string> default_system_dirs() {
  return {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"};
}

std::string running_program_dir() {
  std::array<char, PATH_MAX> buf;
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return {};
  std::string path(buf.data(), static_cast<std::size_t>(n));
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

Result<std::string> find_executable(std::string_view name, const ProcessOptions& options) {
  if (name.empty()) return fail(PROGRAM_NOT_FOUND);
  // Executables carry no suffix of their own here: the name is the file name.
  const std::string file(name);
  if (file.find('/') != std::string::npos) {
    if (is_executable_file(file)) return file;
    return fail(PROGRAM_NOT_FOUND);
  }

  for (const auto& dir : program_search_folders(options, ':', false)) {
    // An empty or relative folder would mean the working folder: never
    // start a program from there by a bare name.
    if (dir.empty() || dir.front() != '/') continue;
    std::string candidate = dir.back() == '/' ? dir + file : dir + "/" + file;
    if (is_executable_file(candidate)) return candidate;
  }
  return fail(PROGRAM_NOT_FOUND);
}

Result<ProcessResult> run_process(std::string_view name, const std::vector<std::string>& args,
                                  const ProcessOptions& options) {
  auto path = find_executable(name, options);
  if (!path) return std::unexpected(path.error());

  UniqueHandle out_read, out_write, err_read, err_write;
  if (auto s = make_pipe(out_read, out_write); !s) return std::unexpected(s.error());
  if (auto s = make_pipe(err_read, err_write); !s) return std::unexpected(s.error());

  posix_spawn_file_actions_t actions;
  if (int rc = ::posix_spawn_file_actions_init(&actions); rc != 0) return fail(os_error_text(rc));
  int rc = ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO);
  if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&actions, err_write.get(), STDERR_FILENO);

  // The calling thread may block signals or the program may ignore SIGPIPE;
  // the child starts with an empty mask and the default SIGPIPE action.
  posix_spawnattr_t attr;
  bool attr_ready = false;
  if (rc == 0) rc = ::posix_spawnattr_init(&attr);
  if (rc == 0) {
    attr_ready = true;
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    rc = ::posix_spawnattr_setsigmask(&attr, &none);
    if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&attr, &defaults);
    // A group of its own (its id is the child's), so that the time limit
    // and the program's end reach whatever the child starts in turn.
    if (rc == 0) rc = ::posix_spawnattr_setpgroup(&attr, 0);
    if (rc == 0)
      rc = ::posix_spawnattr_setflags(
          &attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  }

  std::vector<std::string> argv_text;
  argv_text.emplace_back(name);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  if (rc == 0) rc = ::posix_spawn(&pid, path->c_str(), &actions, &attr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (attr_ready) ::posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(os_error_text(rc));
  register_group(pid);

  // Only the child keeps the write ends, so that end of file arrives when
  // it (and whatever inherited them) has finished writing.
  out_write.reset();
  err_write.reset();

  const auto deadline = std::chrono::steady_clock::now() + options.time_limit;
  auto remaining_ms = [&]() -> int {
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    return left.count() > INT_MAX ? INT_MAX : static_cast<int>(left.count());
  };

  ProcessResult result;
  bool timed_out = false;
  std::array<char, 65536> buf;
  UniqueHandle* streams[2] = {&out_read, &err_read};
  std::string* sinks[2] = {&result.stdout_bytes, &result.stderr_bytes};
  while (out_read.get() >= 0 || err_read.get() >= 0) {
    pollfd fds[2];
    int count = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (streams[i]->get() < 0) continue;
      fds[count] = {streams[i]->get(), POLLIN, 0};
      which[count++] = i;
    }
    int wait_ms = remaining_ms();
    if (wait_ms == 0) {
      timed_out = true;
      break;
    }
    int ready = ::poll(fds, count, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;  // cannot watch the pipes any more; fall through to the wait
    }
    for (int k = 0; k < count; ++k) {
      if (fds[k].revents == 0) continue;
      UniqueHandle& stream = *streams[which[k]];
      ssize_t n;
      do {
        n = ::read(stream.get(), buf.data(), buf.size());
      } while (n < 0 && errno == EINTR);
      if (n > 0) {
        sinks[which[k]]->append(buf.data(), static_cast<std::size_t>(n));
      } else {
        stream.reset();  // end of file, or an error that ends the stream
      }
    }
  }
  out_read.reset();
  err_read.reset();

  // The pipes are closed; the child may still run after closing them.
  int status = 0;
  if (!timed_out && !wait_for_end(pid, deadline)) timed_out = true;
  if (timed_out) {
    ::kill(-pid, SIGKILL);  // the child and everything in its group
    if (int err = reap(pid, &status); err != 0) return fail(os_error_text(err));
    result.end = ProcessEnd::kTimedOut;
    return result;
  }
  if (int err = reap(pid, &status); err != 0) return fail(os_error_text(err));

  if (WIFEXITED(status)) {
    result.end = ProcessEnd::kExited;
    result.exit_code = static_cast<std::uint32_t>(WEXITSTATUS(status));
  } else {
    result.end = ProcessEnd::kSignaled;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return result;
}

}  // namespace tovrelunka
