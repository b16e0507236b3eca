// The guard's platform on POSIX systems (instance_platform.h). Three files
// in a private per-user folder:
//   <id>.lock  held (flock) by the first copy for its whole life; the kernel
//              releases it when the process dies, so a crash never blocks the
//              next launch.
//   <id>.gate  the gate (flock), held only while a copy decides its role and
//              connects, and while the first copy sets its endpoint up or
//              takes it down.
//   <id>.sock  the endpoint, a Unix stream socket, mode 0600.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "handle.h"
#include "instance_platform.h"
#include "single_instance.h"
#include "utf8.h"

namespace tovrelunka {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto GATE_WAIT = std::chrono::seconds(2);
constexpr char RUNTIME_FOLDER_NAME[] = "tovrelunka-rizi-runtime";

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// A real folder (not a link), owned by `uid`, with no group or other bits.
Status check_private_dir(const std::string& dir, uid_t uid) {
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return fail(errno_text("cannot inspect " + dir));
  if (!S_ISDIR(st.st_mode)) return fail(dir + " is not a folder");
  if (st.st_uid != uid) return fail(dir + " belongs to another user");
  if ((st.st_mode & 077) != 0) return fail(dir + " is open to other users");
  return {};
}

// This user's cache folder: $XDG_CACHE_HOME when absolute, else the home
// folder ($HOME when absolute, else the user database's) + "/.cache".
Result<std::string> cache_dir(uid_t uid) {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/')
    return std::string(xdg);
  std::string home;
  if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') {
    home = h;
  } else {
    passwd entry{};
    passwd* found = nullptr;
    std::string buffer(16384, '\0');
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
      home = found->pw_dir;
  }
  if (home.empty()) return fail("no folder for the hand-over: neither XDG_RUNTIME_DIR nor a home folder is set");
  return (home.back() == '/' ? home : home + "/") + ".cache";
}

Result<std::string> runtime_dir(const GuardOptions& options, uid_t uid) {
  std::string dir = options.runtime_dir;
  if (dir.empty()) {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg != nullptr && xdg[0] == '/' && check_private_dir(xdg, uid)) return std::string(xdg);
    // Not a shared folder such as /tmp, where another user could create
    // the name first: a folder inside this user's own cache folder.
    auto cache = cache_dir(uid);
    if (!cache) return std::unexpected(cache.error());
    if (::mkdir(cache->c_str(), 0700) != 0 && errno != EEXIST)
      return fail(errno_text("cannot create " + *cache));
    dir = *cache + "/" + RUNTIME_FOLDER_NAME;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(errno_text("cannot create " + dir));
  if (auto ok = check_private_dir(dir, uid); !ok) return std::unexpected(ok.error());
  return dir;
}

Result<UniqueHandle> open_lock_file(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(errno_text("cannot open " + path));
  return UniqueHandle(fd);
}

// Takes the gate, waiting a bounded time for a copy that is busy setting up or
// taking down its endpoint (microseconds). A holder that is stopped for longer
// is not waited for: the caller goes on without the gate.
void take_gate(const UniqueHandle& gate) {
  const auto deadline = Clock::now() + GATE_WAIT;
  while (::flock(gate.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return;
    if (Clock::now() >= deadline) return;
    ::usleep(500);
  }
}

bool fill_address(sockaddr_un& addr, const std::string& path) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

using Io = HandoverIo;

// Waits until `fd` is ready for `events` or `wake` becomes readable (which
// counts as Closed, as does an error).
Io wait_ready(int fd, short events, Clock::time_point deadline, int wake = -1) {
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
    int n = ::poll(fds, wake >= 0 ? 2 : 1, remaining_ms(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return Io::TimedOut;
    if (n < 0 || (wake >= 0 && fds[1].revents != 0)) return Io::Closed;
    return (fds[0].revents & (events | POLLHUP | POLLERR)) != 0 ? Io::Done : Io::Closed;
  }
}

// Reads exactly `n` bytes from a non-blocking socket before `deadline`.
Io read_exact(int fd, char* out, std::size_t n, Clock::time_point deadline, int wake) {
  while (n > 0) {
    ssize_t got = ::recv(fd, out, n, 0);
    if (got > 0) {
      out += got;
      n -= static_cast<std::size_t>(got);
    } else if (got == 0) {
      return Io::Closed;  // the peer closed early
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (Io r = wait_ready(fd, POLLIN, deadline, wake); r != Io::Done) return r;
    } else if (errno != EINTR) {
      return Io::Closed;
    }
  }
  return Io::Done;
}

Io write_all(int fd, std::string_view data, Clock::time_point deadline, int wake) {
  while (!data.empty()) {
    ssize_t put = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (put > 0) {
      data.remove_prefix(static_cast<std::size_t>(put));
    } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (Io r = wait_ready(fd, POLLOUT, deadline, wake); r != Io::Done) return r;
    } else if (put < 0 && errno != EINTR) {
      return Io::Closed;
    }
  }
  return Io::Done;
}

bool peer_is_user(int fd, uid_t uid) {
#if defined(__linux__)
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == uid;
#else
  uid_t peer_uid;
  gid_t peer_gid;
  if (::getpeereid(fd, &peer_uid, &peer_gid) != 0) return false;
  return peer_uid == uid;
#endif
}

// A connected socket. `wake`, when readable, ends every wait (the endpoint
// is stopping); -1 for none.
class SocketConnection final : public InstanceConnection {
 public:
  SocketConnection(UniqueHandle fd, int wake) : fd_(std::move(fd)), wake_(wake) {}
  Io read_exact(char* out, std::size_t n, Clock::time_point deadline) override {
    return tovrelunka::read_exact(fd_.get(), out, n, deadline, wake_);
  }
  Io write_all(std::string_view data, Clock::time_point deadline) override {
    return tovrelunka::write_all(fd_.get(), data, deadline, wake_);
  }
  void drop() override { ::shutdown(fd_.get(), SHUT_RDWR); }
  // What was written stays readable for the peer after the close.
  void linger(Clock::time_point) override {}

 private:
  UniqueHandle fd_;
  int wake_;
};

class SocketEndpoint final : public InstanceEndpoint {
 public:
  std::string dir, identifier, socket_path;
  uid_t uid = 0;
  UniqueHandle lock;      // the claim, held for the endpoint's whole life
  UniqueHandle listener;  // the endpoint
  dev_t socket_dev = 0;
  ino_t socket_ino = 0;
  UniqueHandle wake_read, wake_write;  // written once to stop every wait
  bool released = false;     // the descriptors are someone else's now

  std::string path(const char* suffix) const { return dir + "/" + identifier + suffix; }

  Status open_wake_pipe() {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail(errno_text("cannot create a pipe"));
    wake_read = UniqueHandle(pipe_fds[0]);
    wake_write = UniqueHandle(pipe_fds[1]);
    return {};
  }

  const std::string& address() const override { return socket_path; }

  std::unique_ptr<InstanceConnection> accept() override {
    for (;;) {
      pollfd fds[2] = {{listener.get(), POLLIN, 0}, {wake_read.get(), POLLIN, 0}};
      int n = ::poll(fds, 2, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return nullptr;
      }
      if (fds[1].revents != 0) return nullptr;
      if ((fds[0].revents & POLLIN) == 0) continue;
      UniqueHandle conn(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!conn.valid()) {
        // A peer that gave up between arrival and accept, or a momentary
        // shortage of descriptors: neither ends the service.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
          ::usleep(10000);
        continue;
      }
      if (!peer_is_user(conn.get(), uid)) continue;
      return std::make_unique<SocketConnection>(std::move(conn), wake_read.get());
    }
  }

  void stop() override {
    char byte = 1;
    (void)!::write(wake_write.get(), &byte, 1);
  }

  void stop_listening() override { listener.reset(); }

  ~SocketEndpoint() override {
    if (released) return;
    // Take the endpoint down under the gate.
    UniqueHandle gate;
    if (auto g = open_lock_file(path(".gate"))) {
      gate = std::move(*g);
      take_gate(gate);
    }
    listener.reset();
    struct stat st;
    if (::lstat(socket_path.c_str(), &st) == 0 && st.st_dev == socket_dev &&
        st.st_ino == socket_ino)
      ::unlink(socket_path.c_str());
    lock.reset();
  }
};

class PosixPlatform final : public InstancePlatform {
 public:
  std::string dir, identifier, socket_path;
  uid_t uid = 0;
  UniqueHandle gate;

  std::string path(const char* suffix) const { return dir + "/" + identifier + suffix; }

  Status enter_gate() override {
    auto opened = open_lock_file(path(".gate"));
    if (!opened) return std::unexpected(opened.error());
    gate = std::move(*opened);
    take_gate(gate);
    return {};
  }

  void leave_gate() override { gate.reset(); }

  Result<std::unique_ptr<InstanceEndpoint>> claim() override {
    auto lock = open_lock_file(path(".lock"));
    if (!lock) return std::unexpected(lock.error());
    int rc;
    do {
      rc = ::flock(lock->get(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      if (errno != EWOULDBLOCK) return fail(errno_text("cannot lock " + path(".lock")));
      return nullptr;
    }
    // First copy. Any socket file left here is stale: we hold the claim, so
    // no live copy owns it.
    ::unlink(socket_path.c_str());
    sockaddr_un addr;
    fill_address(addr, socket_path);
    UniqueHandle sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!sock.valid()) return fail(errno_text("cannot create the hand-over socket"));
    if (::bind(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      return fail(errno_text("cannot bind " + socket_path));
    struct stat st;
    if (::chmod(socket_path.c_str(), 0600) != 0 || ::lstat(socket_path.c_str(), &st) != 0) {
      auto error = errno_text("cannot secure " + socket_path);
      ::unlink(socket_path.c_str());
      return fail(error);
    }
    if (::listen(sock.get(), SOMAXCONN) != 0) {
      auto error = errno_text("cannot listen on " + socket_path);
      ::unlink(socket_path.c_str());
      return fail(error);
    }
    auto endpoint = std::make_unique<SocketEndpoint>();
    if (auto piped = endpoint->open_wake_pipe(); !piped) {
      endpoint->released = true;  // not set up: nothing of it to take down
      ::unlink(socket_path.c_str());
      return std::unexpected(piped.error());
    }
    endpoint->dir = dir;
    endpoint->identifier = identifier;
    endpoint->socket_path = socket_path;
    endpoint->uid = uid;
    endpoint->lock = std::move(*lock);
    endpoint->listener = std::move(sock);
    endpoint->socket_dev = st.st_dev;
    endpoint->socket_ino = st.st_ino;
    return endpoint;
  }

  InstanceReached connect(Clock::time_point deadline) override {
    sockaddr_un addr;
    if (!fill_address(addr, socket_path)) return {InstanceReach::NoEndpoint, nullptr};
    UniqueHandle sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!sock.valid()) return {InstanceReach::NoEndpoint, nullptr};
    auto connect_once = [&] {
      int rc;
      do {
        rc = ::connect(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      } while (rc != 0 && errno == EINTR);
      return rc;
    };
    int rc = connect_once();
    if (rc != 0 && errno == EAGAIN) {
      // The backlog is full. Waiting for room must not keep the gate; a
      // blocking connect waits up to the send timeout.
      leave_gate();
      const int wait_ms = remaining_ms(deadline);
      timeval tv{static_cast<time_t>(wait_ms / 1000),
                 static_cast<suseconds_t>((wait_ms % 1000) * 1000)};
      ::setsockopt(sock.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      ::fcntl(sock.get(), F_SETFL, ::fcntl(sock.get(), F_GETFL) & ~O_NONBLOCK);
      rc = connect_once();
      if (rc != 0 && (errno == EAGAIN || errno == ETIMEDOUT || errno == EINPROGRESS))
        return {InstanceReach::NoAnswer, nullptr};
      ::fcntl(sock.get(), F_SETFL, ::fcntl(sock.get(), F_GETFL) | O_NONBLOCK);
    }
    leave_gate();
    if (rc != 0) return {InstanceReach::NoEndpoint, nullptr};
    return {InstanceReach::Connected, std::make_unique<SocketConnection>(std::move(sock), -1)};
  }
};

}  // namespace

Result<std::unique_ptr<InstancePlatform>> open_instance_platform(std::string_view identifier,
                                                                 const GuardOptions& options) {
  const uid_t uid = ::geteuid();
  auto dir = runtime_dir(options, uid);
  if (!dir) return std::unexpected(dir.error());
  auto platform = std::make_unique<PosixPlatform>();
  platform->dir = std::move(*dir);
  platform->identifier = identifier;
  platform->uid = uid;
  platform->socket_path = platform->path(".sock");
  sockaddr_un addr;
  if (!fill_address(addr, platform->socket_path))
    return fail("the path " + platform->socket_path + " is too long for a socket");
  return platform;
}

HandoverServer::Descriptors release_socket_endpoint(std::unique_ptr<InstanceEndpoint> endpoint) {
  auto& socket = static_cast<SocketEndpoint&>(*endpoint);
  socket.released = true;
  // The rest (the wake pipe) closes with the endpoint.
  return {socket.lock.release(), socket.listener.release(), socket.socket_path};
}

Result<std::unique_ptr<InstanceEndpoint>> adopt_socket_endpoint(
    HandoverServer::Descriptors descriptors) {
  auto endpoint = std::make_unique<SocketEndpoint>();
  endpoint->released = true;  // until it is whole
  endpoint->lock = UniqueHandle(descriptors.claim_fd);
  endpoint->listener = UniqueHandle(descriptors.listener_fd);
  endpoint->socket_path = std::move(descriptors.endpoint);
  endpoint->uid = ::geteuid();
  const std::string& path = endpoint->socket_path;
  const auto slash = path.rfind('/');
  constexpr std::string_view suffix = ".sock";
  if (slash == std::string::npos || !path.ends_with(suffix) ||
      !valid_instance_identifier(
          std::string_view(path).substr(slash + 1, path.size() - slash - 1 - suffix.size())))
    return fail("not a hand-over endpoint: \"" + path + "\"");
  endpoint->dir = path.substr(0, slash);
  endpoint->identifier = path.substr(slash + 1, path.size() - slash - 1 - suffix.size());

  // The claim: a lock file this process holds (locking it again through the
  // same open file changes nothing).
  struct stat st;
  if (!endpoint->lock.valid() || ::fstat(endpoint->lock.get(), &st) != 0 ||
      !S_ISREG(st.st_mode) || ::flock(endpoint->lock.get(), LOCK_EX | LOCK_NB) != 0)
    return fail("the hand-over claim is not held");
  // The endpoint: a socket listening on `path`.
  sockaddr_un bound{};
  socklen_t bound_len = sizeof bound;
  int listening = 0;
  socklen_t listening_len = sizeof listening;
  if (!endpoint->listener.valid() ||
      ::getsockname(endpoint->listener.get(), reinterpret_cast<sockaddr*>(&bound), &bound_len) !=
          0 ||
      bound.sun_family != AF_UNIX ||
      std::strncmp(bound.sun_path, path.c_str(), sizeof bound.sun_path) != 0 ||
      ::getsockopt(endpoint->listener.get(), SOL_SOCKET, SO_ACCEPTCONN, &listening,
                   &listening_len) != 0 ||
      listening == 0)
    return fail("the hand-over endpoint is not listening on " + path);
  if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
    return fail(errno_text("cannot inspect " + path));
  endpoint->socket_dev = st.st_dev;
  endpoint->socket_ino = st.st_ino;
  if (auto piped = endpoint->open_wake_pipe(); !piped) return std::unexpected(piped.error());
  endpoint->released = false;
  return endpoint;
}

Handover handover_for_this_process(int argc, const char* const* argv) {
  Handover handover;
  add_launch_context(handover);
  for (int i = 0; i < argc; ++i) handover.args.emplace_back(argv[i] ? argv[i] : "");
  std::string cwd(256, '\0');
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE || cwd.size() > MAX_HANDOVER_STRING_BYTES) return handover;
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(std::strlen(cwd.c_str()));
  if (is_valid_utf8(cwd)) handover.working_directory = std::move(cwd);
  return handover;
}

}  // namespace tovrelunka
