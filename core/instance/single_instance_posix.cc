// The guard on POSIX systems. Three files in a private per-user folder:
//   <id>.lock  held (flock) by the first copy for its whole life; the kernel
//              releases it when the process dies, so a crash never blocks the
//              next launch.
//   <id>.gate  held only while a copy decides its role and connects, and
//              while the first copy sets its endpoint up or takes it down. A
//              copy that finds the claim taken therefore always finds the
//              endpoint listening (a quick double launch never gives two
//              copies), and a copy that finds no endpoint knows the holder
//              really has none.
//   <id>.sock  the endpoint, a Unix stream socket, mode 0600.
// The exchange on a connection is the same on every system
// (handover_delivery.h); each connection is served on a thread of its own.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

#include "handover_delivery.h"
#include "single_instance.h"

namespace tovrelunka {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto GATE_WAIT = std::chrono::seconds(2);
// Between two attempts of a later copy whose connection the first copy
// closed (it is ending, or has no room for another connection just now).
constexpr auto RETRY_PAUSE = std::chrono::milliseconds(50);
constexpr char RUNTIME_FOLDER_NAME[] = "tovrelunka-rizi-runtime";

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// A file descriptor that closes itself.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

bool valid_identifier(std::string_view id) {
  if (id.empty() || id.size() > 128 || id.front() == '.') return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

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

Result<Fd> open_lock_file(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(errno_text("cannot open " + path));
  return Fd(fd);
}

// Takes the gate, waiting a bounded time for a copy that is busy setting up or
// taking down its endpoint (microseconds). A holder that is stopped for longer
// is not waited for: the caller goes on without the gate.
void take_gate(const Fd& gate) {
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

// A connected socket as the exchange sees it. `wake`, when readable, ends
// every wait (the server is stopping).
class SocketChannel final : public HandoverChannel {
 public:
  SocketChannel(int fd, int wake) : fd_(fd), wake_(wake) {}
  Io read_exact(char* out, std::size_t n, Clock::time_point deadline) override {
    return tovrelunka::read_exact(fd_, out, n, deadline, wake_);
  }
  Io write_all(std::string_view data, Clock::time_point deadline) override {
    return tovrelunka::write_all(fd_, data, deadline, wake_);
  }

 private:
  int fd_, wake_;
};

enum class Delivery { Taken, NoEndpoint, Dropped, NoAnswer };

// Sends one hand-over and follows the exchange. Called holding the gate,
// which it releases once connected: the endpoint cannot be taken down
// between the decision and the connection.
Delivery hand_over(const std::string& socket_path, const std::string& message,
                   Clock::time_point deadline, std::chrono::milliseconds done_wait, Fd& gate) {
  sockaddr_un addr;
  if (!fill_address(addr, socket_path)) return Delivery::NoEndpoint;
  Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!sock.valid()) return Delivery::NoEndpoint;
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
    gate.reset();
    const int wait_ms = remaining_ms(deadline);
    timeval tv{static_cast<time_t>(wait_ms / 1000), static_cast<suseconds_t>((wait_ms % 1000) * 1000)};
    ::setsockopt(sock.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    ::fcntl(sock.get(), F_SETFL, ::fcntl(sock.get(), F_GETFL) & ~O_NONBLOCK);
    rc = connect_once();
    if (rc != 0 && (errno == EAGAIN || errno == ETIMEDOUT || errno == EINPROGRESS))
      return Delivery::NoAnswer;
    ::fcntl(sock.get(), F_SETFL, ::fcntl(sock.get(), F_GETFL) | O_NONBLOCK);
  }
  gate.reset();
  if (rc != 0) return Delivery::NoEndpoint;
  SocketChannel channel(sock.get(), -1);
  switch (exchange_handover(channel, message, deadline, done_wait)) {
    case HandoverReply::Taken:
      return Delivery::Taken;
    case HandoverReply::Refused:
      return Delivery::Dropped;
    case HandoverReply::NoAnswer:
      break;
  }
  return Delivery::NoAnswer;
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t extra;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xe0) == 0xc0) {
      extra = 1, cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      extra = 2, cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    if (s.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    static constexpr std::uint32_t MIN[] = {0, 0x80, 0x800, 0x10000};
    if (cp < MIN[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

struct HandoverServer::Impl {
  std::string dir, identifier;
  uid_t uid = 0;
  std::chrono::milliseconds read_timeout{};
  Fd lock;      // the claim, held for the server's whole life
  Fd listener;  // the endpoint
  dev_t socket_dev = 0;
  ino_t socket_ino = 0;
  std::string socket_path;
  Fd wake_read, wake_write;  // written once to stop every thread
  std::thread thread;        // accepts connections
  Deliver deliver;           // set once by start(), before the thread

  // One accepted peer, served on a thread of its own. `fd` is closed by
  // that thread when it is done (under `connections_mutex`, so that the
  // accepting thread never shuts down a number that was reused).
  struct Connection {
    int fd = -1;
    bool reading = true;  // its hand-over is not taken yet
    bool finished = false;
    std::thread thread;
  };
  std::mutex connections_mutex;
  std::list<Connection> connections;  // oldest first

  // What a pending `done` and the stopping destructor share. The state
  // outlives the server while a `done` callback still refers to it.
  std::shared_ptr<HandoverDelivery> shared = std::make_shared<HandoverDelivery>();

  std::string path(const char* suffix) const { return dir + "/" + identifier + suffix; }

  void serve(const Deliver& deliver);
  void admit(Fd conn, const Deliver& deliver);
  void join_finished(bool all);
};

void HandoverServer::Impl::serve(const Deliver& deliver) {
  for (;;) {
    pollfd fds[2] = {{listener.get(), POLLIN, 0}, {wake_read.get(), POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    Fd conn(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!conn.valid()) {
      // A peer that gave up between arrival and accept, or a momentary
      // shortage of descriptors: neither ends the service.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        ::usleep(10000);
      continue;
    }
    if (!peer_is_user(conn.get(), uid)) continue;
    join_finished(false);
    admit(std::move(conn), deliver);
  }
}

void HandoverServer::Impl::admit(Fd conn, const Deliver& deliver) {
  std::lock_guard lock(connections_mutex);
  if (connections.size() >= MAX_HANDOVER_CONNECTIONS) {
    // Make room by dropping the oldest peer whose hand-over is not taken
    // yet; if every one is, this one waits outside and retries.
    auto oldest = connections.begin();
    while (oldest != connections.end() && !(oldest->reading && oldest->fd >= 0)) ++oldest;
    if (oldest == connections.end()) return;
    ::shutdown(oldest->fd, SHUT_RDWR);
    oldest->reading = false;
  }
  auto& entry = connections.emplace_back();
  entry.fd = conn.get();
  try {
    entry.thread = std::thread([this, &entry, &deliver] {
      SocketChannel channel(entry.fd, wake_read.get());
      serve_handover_connection(channel, shared, deliver, read_timeout, [this, &entry] {
        std::lock_guard lock(connections_mutex);
        entry.reading = false;
      });
      std::lock_guard lock(connections_mutex);
      ::close(entry.fd);
      entry.fd = -1;
      entry.finished = true;
    });
  } catch (const std::system_error&) {
    connections.pop_back();
    return;  // `conn` closes: the later copy tries again
  }
  (void)conn.release();
}

void HandoverServer::Impl::join_finished(bool all) {
  std::list<Connection> done;
  {
    std::lock_guard lock(connections_mutex);
    for (auto it = connections.begin(); it != connections.end();) {
      auto next = std::next(it);
      if (all || it->finished) done.splice(done.end(), connections, it);
      it = next;
    }
  }
  for (auto& c : done)
    if (c.thread.joinable()) c.thread.join();
}

HandoverServer::HandoverServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

void HandoverServer::start(Deliver deliver) {
  if (impl_->thread.joinable()) return;
  try {
    impl_->deliver = std::move(deliver);
    impl_->thread = std::thread([impl = impl_.get()] {
      pthread_setname_np(pthread_self(), "handover");
      impl->serve(impl->deliver);
    });
  } catch (const std::system_error&) {
    // Nobody will ever serve the endpoint: close it, so that later copies
    // find no endpoint at once and run on their own instead of waiting.
    impl_->listener.reset();
  }
}

const std::string& HandoverServer::endpoint() const { return impl_->socket_path; }

HandoverServer::Descriptors HandoverServer::release(std::unique_ptr<HandoverServer> server) {
  Descriptors out;
  if (!server || server->impl_->thread.joinable()) return out;  // serving: not ours to give
  auto impl = std::move(server->impl_);
  out.claim_fd = impl->lock.release();
  out.listener_fd = impl->listener.release();
  out.endpoint = impl->socket_path;
  return out;  // the rest (the wake pipe) closes with `impl`
}

Result<std::unique_ptr<HandoverServer>> HandoverServer::adopt(Descriptors descriptors,
                                                              const GuardOptions& options) {
  auto impl = std::make_unique<Impl>();
  impl->lock = Fd(descriptors.claim_fd);
  impl->listener = Fd(descriptors.listener_fd);
  impl->socket_path = std::move(descriptors.endpoint);
  impl->uid = ::geteuid();
  impl->read_timeout = options.read_timeout;
  const std::string& path = impl->socket_path;
  const auto slash = path.rfind('/');
  constexpr std::string_view suffix = ".sock";
  if (slash == std::string::npos || !path.ends_with(suffix) ||
      !valid_identifier(std::string_view(path).substr(slash + 1, path.size() - slash - 1 - suffix.size())))
    return fail("not a hand-over endpoint: \"" + path + "\"");
  impl->dir = path.substr(0, slash);
  impl->identifier = path.substr(slash + 1, path.size() - slash - 1 - suffix.size());

  // The claim: a lock file this process holds (locking it again through the
  // same open file changes nothing).
  struct stat st;
  if (!impl->lock.valid() || ::fstat(impl->lock.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      ::flock(impl->lock.get(), LOCK_EX | LOCK_NB) != 0)
    return fail("the hand-over claim is not held");
  // The endpoint: a socket listening on `path`.
  sockaddr_un bound{};
  socklen_t bound_len = sizeof bound;
  int listening = 0;
  socklen_t listening_len = sizeof listening;
  if (!impl->listener.valid() ||
      ::getsockname(impl->listener.get(), reinterpret_cast<sockaddr*>(&bound), &bound_len) != 0 ||
      bound.sun_family != AF_UNIX || std::strncmp(bound.sun_path, path.c_str(), sizeof bound.sun_path) != 0 ||
      ::getsockopt(impl->listener.get(), SOL_SOCKET, SO_ACCEPTCONN, &listening, &listening_len) != 0 ||
      listening == 0)
    return fail("the hand-over endpoint is not listening on " + path);
  if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
    return fail(errno_text("cannot inspect " + path));
  impl->socket_dev = st.st_dev;
  impl->socket_ino = st.st_ino;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail(errno_text("cannot create a pipe"));
  impl->wake_read = Fd(pipe_fds[0]);
  impl->wake_write = Fd(pipe_fds[1]);
  return std::make_unique<HandoverServer>(std::move(impl));
}

HandoverServer::~HandoverServer() {
  if (!impl_) return;  // given up by release()
  {
    std::lock_guard lock(impl_->shared->mutex);
    impl_->shared->stopping = true;
    impl_->shared->changed.notify_all();
  }
  char byte = 1;
  (void)!::write(impl_->wake_write.get(), &byte, 1);
  if (impl_->thread.joinable()) impl_->thread.join();
  // Connection threads see the wake pipe or `stopping` and end at once.
  impl_->join_finished(true);

  // Take the endpoint down under the gate: a copy that decides its role now
  // finds either a live endpoint or a free claim, never a claim without one.
  Fd gate;
  if (auto g = open_lock_file(impl_->path(".gate"))) {
    gate = std::move(*g);
    take_gate(gate);
  }
  impl_->listener.reset();
  struct stat st;
  if (::lstat(impl_->socket_path.c_str(), &st) == 0 && st.st_dev == impl_->socket_dev &&
      st.st_ino == impl_->socket_ino)
    ::unlink(impl_->socket_path.c_str());
  impl_->lock.reset();
}

Result<GuardOutcome> claim_or_hand_over(std::string_view identifier, const HandOver& handover,
                                        const GuardOptions& options) {
  if (!valid_identifier(identifier))
    return fail("invalid application identifier \"" + std::string(identifier) + "\"");
  const uid_t uid = ::geteuid();
  auto dir = runtime_dir(options, uid);
  if (!dir) return std::unexpected(dir.error());

  auto impl = std::make_unique<HandoverServer::Impl>();
  impl->dir = std::move(*dir);
  impl->identifier = identifier;
  impl->uid = uid;
  impl->read_timeout = options.read_timeout;
  impl->socket_path = impl->path(".sock");
  sockaddr_un addr;
  if (!fill_address(addr, impl->socket_path))
    return fail("the path " + impl->socket_path + " is too long for a socket");

  const auto deadline = Clock::now() + options.ack_timeout;
  std::string message;  // encoded only when another copy holds the claim
  std::vector<std::string> notes;
  for (;;) {
    auto gate = open_lock_file(impl->path(".gate"));
    if (!gate) return std::unexpected(gate.error());
    take_gate(*gate);
    auto lock = open_lock_file(impl->path(".lock"));
    if (!lock) return std::unexpected(lock.error());

    int rc;
    do {
      rc = ::flock(lock->get(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
      // First copy. Any socket file left here is stale: we hold the claim, so
      // no live copy owns it.
      impl->lock = std::move(*lock);
      ::unlink(impl->socket_path.c_str());
      Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (!sock.valid()) return fail(errno_text("cannot create the hand-over socket"));
      if (::bind(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return fail(errno_text("cannot bind " + impl->socket_path));
      struct stat st;
      if (::chmod(impl->socket_path.c_str(), 0600) != 0 ||
          ::lstat(impl->socket_path.c_str(), &st) != 0) {
        auto error = errno_text("cannot secure " + impl->socket_path);
        ::unlink(impl->socket_path.c_str());
        return fail(error);
      }
      impl->socket_dev = st.st_dev;
      impl->socket_ino = st.st_ino;
      if (::listen(sock.get(), SOMAXCONN) != 0) {
        auto error = errno_text("cannot listen on " + impl->socket_path);
        ::unlink(impl->socket_path.c_str());
        return fail(error);
      }
      impl->listener = std::move(sock);
      int pipe_fds[2];
      if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        auto error = errno_text("cannot create a pipe");
        ::unlink(impl->socket_path.c_str());
        return fail(error);
      }
      impl->wake_read = Fd(pipe_fds[0]);
      impl->wake_write = Fd(pipe_fds[1]);
      return GuardOutcome{InstanceRole::First, std::make_unique<HandoverServer>(std::move(impl)),
                          {}};
    }
    if (errno != EWOULDBLOCK) return fail(errno_text("cannot lock " + impl->path(".lock")));
    lock->reset();

    if (message.empty()) {
      HandOver fitted = handover;
      notes = fit_handover(fitted);
      auto encoded = encode_handover(fitted);
      if (!encoded) return std::unexpected(encoded.error());
      message = std::move(*encoded);
    }
    switch (hand_over(impl->socket_path, message, deadline, options.ack_timeout, *gate)) {
      case Delivery::Taken:
        return GuardOutcome{InstanceRole::Later, nullptr, std::move(notes)};
      case Delivery::NoEndpoint:
        return GuardOutcome{InstanceRole::Independent, nullptr, std::move(notes)};
      case Delivery::NoAnswer:
        return GuardOutcome{InstanceRole::Unanswered, nullptr, std::move(notes)};
      case Delivery::Dropped:
        // The first copy closed without taking it: it is ending, or has no
        // room just now. Decide again, which may make this copy the first.
        break;
    }
    gate->reset();
    if (Clock::now() + RETRY_PAUSE >= deadline)
      return GuardOutcome{InstanceRole::Unanswered, nullptr, std::move(notes)};
    std::this_thread::sleep_for(RETRY_PAUSE);
  }
}

HandOver handover_for_this_process(int argc, const char* const* argv) {
  HandOver handover;
  for (int i = 0; i < argc; ++i) handover.args.emplace_back(argv[i] ? argv[i] : "");
  std::string cwd(256, '\0');
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE || cwd.size() > MAX_HANDOVER_STRING_BYTES) return handover;
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(std::strlen(cwd.c_str()));
  if (valid_utf8(cwd)) handover.working_directory = std::move(cwd);
  return handover;
}

}  // namespace tovrelunka
