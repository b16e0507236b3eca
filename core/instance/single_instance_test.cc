/*
 * Tests the single-instance guard in two ways. The in-process cases call claim_or_hand_over on a
 * TempDir given as runtime_dir, then act as raw peers with plain Unix sockets to check
 * one-at-a-time delivery, dropped short messages, take-down on reset, release and adopt, stale
 * files, folder checks and the contents of handover_for_this_process. The process cases use Probe
 * to spawn the probe program, sometimes under setpriv as another user, and read its stdout lines
 * ("first ...", "handover ...", "ended") to check ordering, simultaneous launches, and stopped,
 * killed or foreign copies. Tests that change environment variables restore them before they end.
 */
#include "single_instance.h"

#include "handover_delivery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

// Probe builds each child's environment from this one, replacing only the keys its Launch
// overrides.
extern char** environ;

namespace tovrelunka {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char ID[] = "org.example.guardtest";
constexpr uid_t NOBODY = 65534;

// Owns a fresh folder under /tmp and removes it with all its contents when destroyed; removal
// errors go to the error_code and are ignored.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/guard-test-XXXXXX";
    // mkdtemp rewrites the six X characters of tmpl in place and returns tmpl, so the name must be
    // copied into path_ before the array goes out of scope.
    path_ = ::mkdtemp(tmpl);  // mode 0700
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Each test gets its own runtime folder, so parallel tests never contend for one claim; the 20 s
// acknowledgement timeout leaves slow machines room.
GuardOptions options_for(const TempDir& dir) {
  GuardOptions options;
  options.runtime_dir = dir.path();
  options.ack_timeout = 20s;
  return options;
}

// ---------------------------------------------------------------------------
// Raw peers that speak to the endpoint directly.

int connect_to(const std::string& path) {
  // Blocking socket: connect to a listening socket returns once the connection is queued in the
  // backlog, before anyone accepts it, which the first test relies on.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // addr is zeroed and at most size - 1 bytes are copied, so sun_path always keeps a terminating
  // zero.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Loops over partial sends and stops at the first error or zero; MSG_NOSIGNAL keeps a closed peer
// from raising SIGPIPE in the test process.
void send_bytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(n);
  }
}

// What the peer gets back: the acknowledgement byte, or nothing when the
// server closed without one.
std::optional<char> answer(int fd, std::chrono::milliseconds timeout = 20s) {
  // Timeout, poll error and end of stream (recv returning 0 when the server closed) all yield
  // nullopt, meaning no acknowledgement arrived.
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
  char c;
  if (::recv(fd, &c, 1, 0) != 1) return std::nullopt;
  return c;
}

// value() throws if encoding fails, which ends the test with an exception rather than sending
// garbage.
std::string encoded(const Handover& h) { return encode_handover(h).value(); }


// Collects deliveries and acknowledges each at once.
struct Recorder {
  std::mutex mutex;
  std::vector<Handover> seen;
  // Stores the hand-over under the mutex, then calls done at once so the server can move on;
  // snapshot copies under the same lock because server threads may still be appending.
  HandoverServer::Deliver deliver() {
    return [this](Handover h, std::function<void()> done) {
      {
        std::lock_guard lock(mutex);
        seen.push_back(std::move(h));
      }
      done();
    };
  }
  std::vector<Handover> snapshot() {
    std::lock_guard lock(mutex);
    return seen;
  }
};

// ---------------------------------------------------------------------------
// In-process cases: the first copy and the later copy in one test process.
// The claim is an flock on a separately opened file, so a second claim from
// the same process contends exactly like another process would.

TEST(SingleInstance, HandoversAreDeliveredOneAtATime) {
  TempDir dir;
  // The first copy has nothing to hand over, so it passes an empty Handover.
  auto first = claim_or_hand_over(ID, {}, options_for(dir));
  ASSERT_TRUE(first && first->role == InstanceRole::First);
  const std::string endpoint = first->server->endpoint();

  // Peers arrive before the server starts: they wait in the listen backlog.
  std::vector<int> peers;
  // Each of the eight peers connects and writes its whole message before start, so all of them sit
  // queued in the listen backlog.
  for (int i = 0; i < 8; ++i) {
    int fd = connect_to(endpoint);
    ASSERT_GE(fd, 0) << "peer " << i << " could not queue before start";
    send_bytes(fd, encoded({"/", {"prog", std::to_string(i)}}));
    peers.push_back(fd);
  }
  // in_callback counts deliveries in flight; overlap counts each delivery that began while another
  // was still unfinished.
  std::atomic<int> in_callback{0}, overlap{0};
  Recorder recorder;
  first->server->start([&](Handover h, std::function<void()> done) {
    if (++in_callback > 1) ++overlap;
    // The callback returns at once and calls done 5 ms later on a detached thread; a server that
    // began the next delivery when the callback returned, instead of on done, would push
    // in_callback to 2 and count an overlap.
    std::thread([&, h = std::move(h), done] {
      std::this_thread::sleep_for(5ms);
      {
        std::lock_guard lock(recorder.mutex);
        recorder.seen.push_back(h);
      }
      --in_callback;
      done();
    }).detach();
  });
  // Per peer the exchange is HANDOVER_READY from the server, HANDOVER_GO from the peer, then
  // HANDOVER_DONE once delivery is done.
  for (int fd : peers) {
    ASSERT_EQ(answer(fd), HANDOVER_READY);
    send_bytes(fd, std::string(1, HANDOVER_GO));
  }
  for (int fd : peers) {
    EXPECT_EQ(answer(fd), HANDOVER_DONE);
    ::close(fd);
  }
  // Markers are the indices 0 to 7 sent as args[1], so a set of size 8 shows each peer was
  // delivered exactly once.
  std::set<std::string> markers;
  for (const auto& h : recorder.snapshot()) markers.insert(h.args.at(1));
  EXPECT_EQ(markers.size(), peers.size());
  EXPECT_EQ(overlap, 0) << "a hand-over was delivered before the previous one was done";
}

// A peer that closes its sending side in the middle of its message is
// dropped at once (the other bad messages are in the contract suite).
TEST(SingleInstance, MessagesCutShortByTheirSenderAreDropped) {
  TempDir dir;
  auto first = claim_or_hand_over(ID, {}, options_for(dir));
  ASSERT_TRUE(first && first->role == InstanceRole::First);
  Recorder recorder;
  first->server->start(recorder.deliver());
  const std::string good = encoded({"/w", {"prog", "tovrelunka://auth/done?token=abc"}});
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The body case drops the last 3 bytes, the header case keeps only the first 5;
  // shutdown(SHUT_WR) then gives the server end of stream instead of leaving it to wait out its
  // deadline.
  const Case cases[] = {
      {"truncated body", good.substr(0, good.size() - 3)},
      {"truncated header", good.substr(0, 5)},
  };
  for (const auto& c : cases) {
    int fd = connect_to(first->server->endpoint());
    ASSERT_GE(fd, 0) << c.what;
    send_bytes(fd, c.bytes);
    ::shutdown(fd, SHUT_WR);
    // nullopt means the server closed the connection without writing any acknowledgement byte.
    EXPECT_EQ(answer(fd), std::nullopt) << c.what << " was acknowledged";
    ::close(fd);
  }
  // An empty recorder shows neither cut-short message reached the delivery callback.
  EXPECT_TRUE(recorder.snapshot().empty());
}
TEST(SingleInstance, EndingTheFirstCopyFreesClaimAndEndpoint) {
  TempDir dir;
  auto first = claim_or_hand_over(ID, {}, options_for(dir));
  ASSERT_TRUE(first && first->role == InstanceRole::First);
  const std::string endpoint = first->server->endpoint();
  struct stat st;
  // The claim chmods the socket file to 0600 right after bind, so exactly the owner bits are
  // expected.
  ASSERT_EQ(::lstat(endpoint.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  first->server->start([](Handover, std::function<void()> done) { done(); });
  // Destroying the server must delete the socket file and give up the flock, which the lstat and
  // the fresh First claim after it check.
  first->server.reset();
  EXPECT_NE(::lstat(endpoint.c_str(), &st), 0) << "the endpoint was left behind";

  auto again = claim_or_hand_over(ID, {}, options_for(dir));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->role, InstanceRole::First);
}

TEST(SingleInstance, ReleasedEndpointIsServedAndTakenDownByItsAdopter) {
  TempDir dir;
  auto first = claim_or_hand_over(ID, {}, options_for(dir));
  ASSERT_TRUE(first && first->role == InstanceRole::First);
  // release hands back the claim descriptor, the listener descriptor and the socket path; the
  // released endpoint skips its take-down, so the flock stays held and the socket file stays.
  auto descriptors = HandoverServer::release(std::move(first->server));
  ASSERT_GE(descriptors.claim_fd, 0);
  ASSERT_GE(descriptors.listener_fd, 0);
  const std::string endpoint = descriptors.endpoint;
  EXPECT_EQ(endpoint, dir.file(std::string(ID) + ".sock"));

  const Handover sent{"/w", {"prog", "tovrelunka://auth/done?token=t"}};
  std::promise<Result<GuardOutcome>> later;
  // The later copy runs on its own thread: its connect lands in the still-open listener's backlog,
  // and it waits for its acknowledgement until the adopted server starts serving.
  std::thread later_copy(
      [&] { later.set_value(claim_or_hand_over(ID, sent, options_for(dir))); });
  // The sleep only makes it likely that the later copy is queued before adopt; if it arrives
  // afterwards the test passes the same way.
  std::this_thread::sleep_for(100ms);  // the later copy waits in the backlog meanwhile
  // adopt_socket_endpoint checks that the claim is a regular file it can flock and that the
  // listener is listening on the same path before it serves.
  auto adopted = HandoverServer::adopt(descriptors);
  ASSERT_TRUE(adopted) << adopted.error().text;
  EXPECT_EQ((*adopted)->endpoint(), endpoint);
  Recorder recorder;
  (*adopted)->start(recorder.deliver());
  auto outcome = later.get_future().get();
  later_copy.join();
  ASSERT_TRUE(outcome) << outcome.error().text;
  EXPECT_EQ(outcome->role, InstanceRole::Later);
  EXPECT_EQ(recorder.snapshot(), std::vector<Handover>{sent});

  // The adopted endpoint is whole (released is false), so destroying it deletes the socket file
  // and frees the claim exactly like the original would.
  adopted->reset();
  struct stat st;
  EXPECT_NE(::lstat(endpoint.c_str(), &st), 0) << "the endpoint was left behind";
  auto again = claim_or_hand_over(ID, {}, options_for(dir));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->role, InstanceRole::First);
}

TEST(SingleInstance, AdoptRefusesWhatIsNotAClaimedEndpointAndClosesIt) {
  TempDir dir;
  auto first = claim_or_hand_over(ID, {}, options_for(dir));
  ASSERT_TRUE(first && first->role == InstanceRole::First);
  const std::string endpoint = first->server->endpoint();
  const std::string plain_file = dir.file("plain");
  auto open_plain = [&] { return ::open(plain_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); };
  auto unbound_socket = [] { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); };
  struct Case {
    const char* what;
    std::function<HandoverServer::Descriptors()> make;
  };
  // In turn: both descriptors -1; a plain file as the claim with a path not ending in .sock; an
  // unbound socket on the real path, whose getsockname path does not match; a plain file as the
  // listener, which getsockname rejects.
  const Case cases[] = {
      {"no descriptors", [&] { return HandoverServer::Descriptors{-1, -1, endpoint}; }},
      {"a path that is no endpoint",
       [&] { return HandoverServer::Descriptors{open_plain(), unbound_socket(), plain_file}; }},
      {"a socket listening nowhere",
       [&] { return HandoverServer::Descriptors{open_plain(), unbound_socket(), endpoint}; }},
      {"a file as the listener",
       [&] { return HandoverServer::Descriptors{open_plain(), open_plain(), endpoint}; }},
  };
  for (const auto& c : cases) {
    auto descriptors = c.make();
    // The numbers are saved first because adopt consumes descriptors; F_GETFD returns -1 on a
    // closed descriptor, so any other result means a refused descriptor leaked.
    const int claim_fd = descriptors.claim_fd, listener_fd = descriptors.listener_fd;
    EXPECT_FALSE(HandoverServer::adopt(descriptors)) << c.what;
    for (int fd : {claim_fd, listener_fd})
      if (fd >= 0) EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << c.what << ": descriptor " << fd << " left open";
  }
  // The refusals left the real endpoint alone.
  struct stat st;
  // A refused adopt keeps released set on its partial endpoint, so its destructor never deletes
  // the real socket file.
  EXPECT_EQ(::lstat(endpoint.c_str(), &st), 0);
}

TEST(SingleInstance, StaleSocketFileDoesNotBlockTheClaim) {
  TempDir dir;
  const std::string endpoint = dir.file(std::string(ID) + ".sock");
  {  // a socket file whose owner is gone
    // bind creates the socket file and close leaves it with no listener; claim deletes any such
    // file once it holds the flock.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, endpoint.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  auto first = claim_or_hand_over(ID, {}, options_for(dir));
  ASSERT_TRUE(first) << first.error().text;
  ASSERT_EQ(first->role, InstanceRole::First);
  Recorder recorder;
  first->server->start(recorder.deliver());
  // A Later role proves the later copy reached the freshly bound socket, not the dead file.
  auto later = claim_or_hand_over(ID, {"/", {"p"}}, options_for(dir));
  ASSERT_TRUE(later);
  EXPECT_EQ(later->role, InstanceRole::Later);
}

TEST(SingleInstance, ClaimHeldWithoutAnEndpointMeansIndependent) {
  TempDir dir;
  // Someone holds the claim but serves nothing: first with no socket file,
  // then with a dead one.
  int lock = ::open(dir.file(std::string(ID) + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
  // The test holds the flock through its own open file, so the guard's non-blocking flock fails
  // with EWOULDBLOCK and claim returns no endpoint; the held lock stays for both iterations.
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  // The first pass has no socket file at all, the second adds a dead one; the test expects
  // Independent and no server in both.
  for (bool stale_socket : {false, true}) {
    if (stale_socket) {
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strcpy(addr.sun_path, dir.file(std::string(ID) + ".sock").c_str());
      ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
      ::close(fd);
    }
    auto outcome = claim_or_hand_over(ID, {"/", {"p"}}, options_for(dir));
    ASSERT_TRUE(outcome) << outcome.error().text;
    EXPECT_EQ(outcome->role, InstanceRole::Independent) << "stale socket: " << stale_socket;
    EXPECT_FALSE(outcome->server);
  }
  ::close(lock);
}

TEST(SingleInstance, UsesAPrivateRuntimeDirectoryFromTheEnvironment) {
  // getenv's pointer may not survive the setenv calls below, so the value is copied into a string.
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string restore = saved ? saved : "";
  TempDir xdg;
  // The fallback folder is shared with everything else of this user: a name
  // of this run's own keeps parallel runs apart.
  const std::string id = std::string(ID) + "-" + std::to_string(::getpid());
  ::setenv("XDG_RUNTIME_DIR", xdg.path().c_str(), 1);
  {
    // Empty options leave runtime_dir empty, so the guard uses XDG_RUNTIME_DIR, which passes only
    // because it is absolute and the TempDir is mode 0700 and owned by this user; the scope ends
    // the claim before the next part.
    auto first = claim_or_hand_over(id, {}, {});
    ASSERT_TRUE(first) << first.error().text;
    EXPECT_EQ(first->server->endpoint(), xdg.file(id + ".sock"));
  }
  // One that others can reach, or a relative one, is passed over for a
  // private folder in this user's cache folder.
  TempDir cache;
  const char* saved_cache = std::getenv("XDG_CACHE_HOME");
  const std::string restore_cache = saved_cache ? saved_cache : "";
  ::setenv("XDG_CACHE_HOME", (cache.path() + "/made").c_str(), 1);
  // Mode 0755 gives group and other bits, so check_private_dir rejects the folder and the guard
  // falls back.
  ASSERT_EQ(::chmod(xdg.path().c_str(), 0755), 0);
  // A relative value fails the leading '/' test; both values end in XDG_CACHE_HOME plus the
  // runtime folder name, created with mode 0700.
  for (const std::string& value : {xdg.path(), std::string("relative/dir")}) {
    ::setenv("XDG_RUNTIME_DIR", value.c_str(), 1);
    auto first = claim_or_hand_over(id, {}, {});
    ASSERT_TRUE(first) << first.error().text;
    const std::string fallback = cache.path() + "/made/tovrelunka-rizi-runtime";
    EXPECT_EQ(first->server->endpoint(), fallback + "/" + id + ".sock");
    struct stat st;
    ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  // Restoring the environment keeps later tests, including the spawned probes, from inheriting the
  // overrides.
  if (saved_cache)
    ::setenv("XDG_CACHE_HOME", restore_cache.c_str(), 1);
  else
    ::unsetenv("XDG_CACHE_HOME");
  if (saved)
    ::setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(SingleInstance, CopyArrivingDuringTheFirstCopysSetUpWaitsForItsEndpoint) {
  TempDir dir;
  // Play a first copy caught between taking the claim and listening: it holds
  // the claim and the gate, and has no socket yet.
  const std::string base = dir.file(ID);
  // Both files are opened separately from the guard's own opens, so these flocks contend with it
  // exactly as another process would.
  int gate = ::open((base + ".gate").c_str(), O_RDWR | O_CREAT, 0600);
  int lock = ::open((base + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(gate, LOCK_EX), 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);

  // The later copy's take_gate retries for up to 2 s; after the 100 ms sleep the test binds,
  // listens and unlocks the gate, so the copy takes it, sees the claim held and connects to the
  // new socket.
  auto later = std::async(std::launch::async, [&] {
    return claim_or_hand_over(ID, {"/", {"p"}}, options_for(dir));
  });
  std::this_thread::sleep_for(100ms);
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, (base + ".sock").c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ::flock(gate, LOCK_UN);  // set-up finished

  pollfd p{listener, POLLIN, 0};
  // Waits up to 5 s for the later copy's connection to arrive in the backlog.
  ASSERT_EQ(::poll(&p, 1, 5000), 1) << "the copy did not wait for the endpoint";
  int conn = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(conn, 0);
  char buf[256];
  // Any bytes are enough here; a single recv of up to 256 bytes only confirms the message started.
  ASSERT_GT(::recv(conn, buf, sizeof buf, 0), 0);
  // The test plays the server's side: READY, expect GO back, then DONE, after which the copy
  // reports itself as Later.
  send_bytes(conn, std::string(1, HANDOVER_READY));
  ASSERT_EQ(answer(conn), HANDOVER_GO);
  send_bytes(conn, std::string(1, HANDOVER_DONE));
  auto outcome = later.get();
  ASSERT_TRUE(outcome) << outcome.error().text;
  EXPECT_EQ(outcome->role, InstanceRole::Later);
  for (int fd : {conn, listener, lock, gate}) ::close(fd);
}

TEST(SingleInstance, RefusesFoldersOthersCouldReach) {
  TempDir dir;
  const std::string open_dir = dir.file("open"), link = dir.file("link"), file = dir.file("file"),
                    priv = dir.file("private"), foreign = dir.file("foreign");
  // mkdir's mode is reduced by the umask while chmod sets it exactly, so 0770 reliably leaves the
  // folder open to the group.
  ASSERT_EQ(::mkdir(open_dir.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(open_dir.c_str(), 0770), 0);
  ASSERT_EQ(::mkdir(priv.c_str(), 0700), 0);
  // lstat does not follow the link, so it is not seen as a folder even though it points at a
  // private one.
  ASSERT_EQ(::symlink(priv.c_str(), link.c_str()), 0);
  ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));
  std::vector<std::string> refused = {open_dir, link, file};
  // Only root can chown to another user, so the foreign-owner case runs only then.
  if (::geteuid() == 0) {
    ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(::chown(foreign.c_str(), NOBODY, NOBODY), 0);
    refused.push_back(foreign);
  }
  for (const auto& path : refused) {
    GuardOptions options;
    options.runtime_dir = path;
    auto outcome = claim_or_hand_over(ID, {}, options);
    EXPECT_FALSE(outcome) << path << " was accepted";
    // Every refusal message from check_private_dir starts with the folder's path, so the text must
    // contain it.
    if (!outcome) EXPECT_NE(outcome.error().text.find(path), std::string::npos);
  }
  // A missing folder is made private.
  GuardOptions options;
  // runtime_dir creates a missing folder with mkdir mode 0700, and the umask can only remove bits
  // from that.
  options.runtime_dir = dir.file("made");
  ASSERT_TRUE(claim_or_hand_over(ID, {}, options));
  struct stat st;
  ASSERT_EQ(::lstat(options.runtime_dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

}

TEST(SingleInstance, HandoverForThisProcess) {
  // The empty third argument must come through as an empty string, not be dropped.
  const char* argv[] = {"/usr/bin/prog", "tovrelunka://x", ""};
  auto h = handover_for_this_process(3, argv);
  EXPECT_EQ(h.args, (std::vector<std::string>{"/usr/bin/prog", "tovrelunka://x", ""}));
  // The working directory comes from getcwd and must match std::filesystem's view of it.
  EXPECT_EQ(h.working_directory, fs::current_path().string());

  // A working directory that is not UTF-8 is sent as empty text.
  TempDir dir;
  const auto before = fs::current_path();
  // Each directory name fails is_valid_utf8, so working_directory stays empty; returning to before
  // after each keeps later cases independent.
  for (const char* name :
       {"\xff\xfe", "\xc0\xaf" /* overlong '/' */, "\xed\xa0\x80" /* surrogate */}) {
    const std::string odd = dir.file(name);
    ASSERT_EQ(::mkdir(odd.c_str(), 0700), 0);
    ASSERT_EQ(::chdir(odd.c_str()), 0);
    EXPECT_EQ(handover_for_this_process(1, argv).working_directory, "");
    ASSERT_EQ(::chdir(before.c_str()), 0);
  }
  // A valid UTF-8 name with non-ASCII letters is kept exactly as getcwd reports it.
  const std::string fine = dir.file("Grüße 日本");
  ASSERT_EQ(::mkdir(fine.c_str(), 0700), 0);
  ASSERT_EQ(::chdir(fine.c_str()), 0);
  EXPECT_EQ(handover_for_this_process(1, argv).working_directory, fine);
  ASSERT_EQ(::chdir(before.c_str()), 0);
}

TEST(SingleInstance, HandoverCarriesTheLaunchContextOfTheEnvironment) {
  struct Case {
    const char *token, *startup_id;  // nullptr: unset
  } cases[] = {{nullptr, nullptr}, {"tok-1", nullptr}, {nullptr, "id_TIME9"}, {"t", "s"}, {"", ""}};
  const char* argv[] = {"/usr/bin/prog", "tovrelunka://x"};
  for (const auto& c : cases) {
    // Each case sets or unsets both variables before the call, overwriting the previous case.
    for (auto [name, value] : {std::pair{"XDG_ACTIVATION_TOKEN", c.token},
                               std::pair{"DESKTOP_STARTUP_ID", c.startup_id}}) {
      if (value) ::setenv(name, value, 1);
      else ::unsetenv(name);
    }
    auto h = handover_for_this_process(2, argv);
    EXPECT_EQ(h.activation_token, c.token ? c.token : "");
    EXPECT_EQ(h.startup_id, c.startup_id ? c.startup_id : "");
    // The arguments stay the user's own.
    EXPECT_EQ(h.args, (std::vector<std::string>{"/usr/bin/prog", "tovrelunka://x"}));
  }
  ::unsetenv("XDG_ACTIVATION_TOKEN");
  ::unsetenv("DESKTOP_STARTUP_ID");
}

// ---------------------------------------------------------------------------
// Real processes: the probe program claims, serves and hands over.

std::string unhex(std::string_view field) {
  // Starts after the field's first character and turns each hex pair into one byte; for example
  // "x2f41" yields "/A", and an odd trailing digit is ignored.
  std::string out;
  for (std::size_t i = 1; i + 1 < field.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(field.substr(i, 2)), nullptr, 16)));
  return out;
}

// Splits on single spaces and keeps empty fields: field 0 must be "handover", field 1 is the
// working directory, the rest are the arguments in order.
Handover parse_handover_line(const std::string& line) {
  Handover h;
  std::vector<std::string> fields;
  std::size_t pos = 0;
  // Running while pos <= size makes a trailing space produce a final empty field; pos ends at size
  // + 1.
  while (pos <= line.size()) {
    auto end = line.find(' ', pos);
    if (end == std::string::npos) end = line.size();
    fields.push_back(line.substr(pos, end - pos));
    pos = end + 1;
  }
  EXPECT_EQ(fields.at(0), "handover");
  h.working_directory = unhex(fields.at(1));
  for (std::size_t i = 2; i < fields.size(); ++i) h.args.push_back(unhex(fields[i]));
  return h;
}

// Spawns the probe program with its stdin and stdout on pipes, reads its output line by line, and
// kills and reaps it on destruction unless wait already did.
class Probe {
 public:
  struct Launch {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string cwd;
    std::vector<std::string> prefix;  // e.g. a command that changes the user
  };

  explicit Probe(const Launch& launch) {
    int in[2], out[2];
    // Close-on-exec pipes keep their originals out of the child; the dup2 copies on 0 and 1
    // survive exec. If either pipe fails, pid_ stays -1 and wait returns -1.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Sets the child's working directory so tests can check the hand-over's working_directory.
    if (!launch.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, launch.cwd.c_str());

    // The prefix comes first, so with setpriv argv[0] is setpriv and the probe path becomes its
    // argument; posix_spawnp searches PATH for argv[0].
    std::vector<std::string> argv_s = launch.prefix;
    argv_s.push_back(TOVRELUNKA_INSTANCE_PROBE);
    argv_s.insert(argv_s.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s;
    // Keeps every inherited variable whose key is not overridden, then appends the overrides; an
    // empty override such as XDG_RUNTIME_DIR="" stays set, with empty text.
    for (char** e = environ; *e; ++e) {
      std::string kv = *e;
      if (!launch.env.contains(kv.substr(0, kv.find('=')))) env_s.push_back(kv);
    }
    for (const auto& [k, v] : launch.env) env_s.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The parent closed the child's ends, so reading stdout_ reaches end of stream once every
    // process holding the write end has closed it.
    stdin_ = in[1];
    stdout_ = out[0];
  }

  // SIGKILL plus waitpid reaps a probe the test never waited for, so none outlives the test.
  ~Probe() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (stdin_ >= 0) ::close(stdin_);
    if (stdout_ >= 0) ::close(stdout_);
  }

  pid_t pid() const { return pid_; }

  // The next line of output; nothing at end of output or after `timeout`.
  std::optional<std::string> line(std::chrono::milliseconds timeout = 20s) {
    // Partial reads stay in buffer_; a call returns at most one line, without its newline, and
    // leaves the rest for the next call.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string l = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return l;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{stdout_, POLLIN, 0};
      // The remaining time is truncated to whole milliseconds; a poll timeout or error returns
      // nullopt, as does read returning 0 at end of stream.
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
        return std::nullopt;
      char buf[4096];
      ssize_t n = ::read(stdout_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      buffer_.append(buf, n);
    }
  }

  // Ends a first copy in order.
  void close_stdin() {
    ::close(stdin_);
    // Setting -1 keeps the destructor from closing the descriptor a second time; closing it gives
    // the probe end of stream on its stdin.
    stdin_ = -1;
  }

  // The exit status, or -1 when the process did not end within `timeout`.
  int wait(std::chrono::milliseconds timeout = 30s) {
    // Polls waitpid every 2 ms until the deadline; a signal gives 128 plus its number, so SIGKILL
    // yields 137.
    if (pid_ <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) return -1;
      std::this_thread::sleep_for(2ms);
    }
    // Once reaped, the pid may be reused, so the destructor must not signal it.
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  void kill9() {
    ::kill(pid_, SIGKILL);
    // wait reaps the killed process so it no longer holds any of its descriptors.
    wait();
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1;
  bool exited_ = false;
  std::string buffer_;
};

class SingleInstanceProcesses : public ::testing::Test {
 protected:
  Probe::Launch launch(std::vector<std::string> args = {}) {
    // The probe gets the fixture's folder and the identifier through PROBE_DIR and PROBE_ID; an
    // empty cwd means the test's own.
    return {std::move(args), {{"PROBE_DIR", dir_.path()}, {"PROBE_ID", ID}}, "", {}};
  }
  // Starts a first copy and checks that it took the claim.
  std::unique_ptr<Probe> start_first(Probe::Launch l) {
    auto probe = std::make_unique<Probe>(l);
    auto line = probe->line();
    // EXPECT rather than ASSERT, so the probe is still returned and cleaned up when the check
    // fails.
    EXPECT_TRUE(line && line->starts_with("first ")) << line.value_or("(no output)");
    return probe;
  }
  std::unique_ptr<Probe> start_first() { return start_first(launch()); }

  TempDir dir_;
};

TEST_F(SingleInstanceProcesses, LaterCopiesDeliverArgumentsAndDirectoryInOrder) {
  auto first = start_first();
  TempDir cwd;
  // Three lists, among them an empty list and an empty argument.
  const std::vector<std::vector<std::string>> arg_lists = {
      {"tovrelunka://auth/done?token=abc"},
      {},
      {"two words", "", "\xff\xfe not utf-8", "--flag=x"},
  };
  for (const auto& args : arg_lists) {
    auto l = launch(args);
    l.cwd = cwd.path();
    Probe later(l);
    // Waiting for each later copy to end before reading the next line ties each hand-over line to
    // one launch, in launch order.
    EXPECT_EQ(later.wait(), 0);
    auto line = first->line();
    ASSERT_TRUE(line);
    Handover got = parse_handover_line(*line);
    EXPECT_EQ(got.working_directory, cwd.path());
    // The later copy's argv[0] is the probe path, so it leads the expected arguments.
    std::vector<std::string> expected = {TOVRELUNKA_INSTANCE_PROBE};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(got.args, expected);
  }
  first->close_stdin();
  EXPECT_EQ(first->line(), "ended");
  EXPECT_EQ(first->wait(), 0);
  // Ending the first copy in order must delete its socket file.
  EXPECT_FALSE(fs::exists(dir_.file(std::string(ID) + ".sock")));
}

TEST_F(SingleInstanceProcesses, FiftySimultaneousLaterCopiesAreAllServed) {
  auto l = launch();
  l.env["PROBE_DELIVER_DELAY_MS"] = "2";
  auto first = start_first(l);
  std::vector<std::unique_ptr<Probe>> laters;
  for (int i = 0; i < 50; ++i)
    laters.push_back(std::make_unique<Probe>(launch({std::to_string(i)})));
  for (auto& p : laters) EXPECT_EQ(p->wait(), 0);
  std::set<std::string> markers;
  for (int i = 0; i < 50; ++i) {
    auto line = first->line();
    ASSERT_TRUE(line) << "only " << i << " hand-overs arrived";
    markers.insert(parse_handover_line(*line).args.at(1));
  }
  EXPECT_EQ(markers.size(), 50u);
  // The first copy still serves.
  Probe one_more(launch({"after"}));
  EXPECT_EQ(one_more.wait(), 0);
  EXPECT_EQ(parse_handover_line(first->line().value()).args.at(1), "after");
}

TEST_F(SingleInstanceProcesses, QuickDoubleLaunchNeverGivesTwoCopies) {
  for (int round = 0; round < 25; ++round) {
    // Two launches back to back: exactly one should print a line starting with "first ", and the
    // other should hand over and exit 0.
    Probe a(launch()), b(launch());
    // Exactly one of the two takes the claim; the other hands over and ends.
    Probe* firsts[2] = {&a, &b};
    int first_count = 0;
    Probe* first = nullptr;
    for (Probe* p : firsts) {
      auto line = p->line(10s);
      if (line && line->starts_with("first ")) {
        ++first_count;
        first = p;
      } else {
        EXPECT_EQ(p->wait(), 0) << "round " << round << ": " << line.value_or("(no output)");
      }
    }
    ASSERT_EQ(first_count, 1) << "round " << round;
    // The copy that lost the race handed over to the one that won.
    EXPECT_TRUE(first->line().value_or("").starts_with("handover "));
    first->close_stdin();
    EXPECT_EQ(first->wait(), 0);
  }
}

TEST_F(SingleInstanceProcesses, LaterCopyWaitsForAFirstCopyThatIsStillStarting) {
  auto l = launch();
  // A 500 ms start delay is set through the environment; the later copy is launched right after
  // the first reports, and must still end with status 0 and have its argument delivered.
  l.env["PROBE_START_DELAY_MS"] = "500";
  auto first = start_first(l);
  Probe later(launch({"early"}));
  EXPECT_EQ(later.wait(), 0);
  EXPECT_EQ(parse_handover_line(first->line().value()).args.at(1), "early");
}

TEST_F(SingleInstanceProcesses, StoppedFirstCopyNeitherMakesASecondNorActsOnAGivenUpLaunch) {
  auto first = start_first();
  // A stopped first copy still holds the claim and its listening socket, so the later copy queues
  // but is never answered; after its 500 ms acknowledgement timeout it prints "unanswered" and the
  // test expects status 5.
  ASSERT_EQ(::kill(first->pid(), SIGSTOP), 0);
  auto l = launch({"given up"});
  l.env["PROBE_ACK_TIMEOUT_MS"] = "500";
  Probe later(l);
  EXPECT_EQ(later.line(), "unanswered");
  EXPECT_EQ(later.wait(), 5);
  ASSERT_EQ(::kill(first->pid(), SIGCONT), 0);
  // The given-up launch is never acted on; the next one is.
  Probe next(launch({"next"}));
  EXPECT_EQ(next.wait(), 0);
  // After SIGCONT the next hand-over line must be "next", showing the given-up launch never
  // reached delivery.
  EXPECT_EQ(parse_handover_line(first->line().value()).args.at(1), "next");
}

TEST_F(SingleInstanceProcesses, AnotherUsersFolderInTmpCannotTakeOverTheFallback) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two other users";
  // A user (nobody) creates /tmp/tovrelunka-<uid> for a victim user before
  // the victim's first launch; the victim has no XDG_RUNTIME_DIR.
  constexpr uid_t VICTIM = 65533;
  // The folder belongs to NOBODY and is left in /tmp; the victim's guard must never use it,
  // whatever it contains.
  const std::string trap = "/tmp/tovrelunka-" + std::to_string(VICTIM);
  fs::remove_all(trap);
  ASSERT_EQ(::mkdir(trap.c_str(), 0700), 0);
  ASSERT_EQ(::chown(trap.c_str(), NOBODY, NOBODY), 0);
  TempDir cache;
  // TempDir is mode 0700, so the victim must own the cache folder to create its runtime folder
  // inside it.
  ASSERT_EQ(::chown(cache.path().c_str(), VICTIM, VICTIM), 0);
  auto as_victim = [&](std::vector<std::string> args) {
    Probe::Launch l{std::move(args), {{"PROBE_ID", ID}, {"XDG_CACHE_HOME", cache.path()}}, "", {}};
    // An empty XDG_RUNTIME_DIR fails the leading '/' test, so the guard falls back to
    // XDG_CACHE_HOME.
    l.env["XDG_RUNTIME_DIR"] = "";
    // setpriv sets the real and effective user and group ids and drops supplementary groups before
    // running the probe.
    l.prefix = {"setpriv", "--reuid=" + std::to_string(VICTIM),
                "--regid=" + std::to_string(VICTIM), "--clear-groups", "--"};
    return l;
  };
  auto first = start_first(as_victim({}));
  Probe later(as_victim({"handed over"}));
  EXPECT_EQ(later.wait(), 0) << "the later copy ran on its own";
  auto line = first->line();
  ASSERT_TRUE(line);
  EXPECT_EQ(parse_handover_line(*line).args.at(1), "handed over");
  fs::remove_all(trap);
}

TEST_F(SingleInstanceProcesses, KilledFirstCopyDoesNotBlockTheNextLaunch) {
  auto l = launch();
  // The first copy has started a child that lives on after it: the claim must
  // not be inherited by it.
  l.env["PROBE_SPAWN_CHILD"] = "1";
  auto first = start_first(l);
  auto child_line = first->line();
  ASSERT_TRUE(child_line && child_line->starts_with("child "));
  // Skips the six characters of "child " to read the pid.
  const pid_t child = std::stoi(child_line->substr(6));
  first->kill9();
  ASSERT_EQ(::kill(child, 0), 0) << "the child should still be running";

  // The next copy claiming First shows the surviving child does not hold the claim; claim also
  // deletes the dead socket file left behind.
  auto next = start_first();  // the stale socket file is still there
  Probe later(launch({"x"}));
  EXPECT_EQ(later.wait(), 0);
  EXPECT_EQ(parse_handover_line(next->line().value()).args.at(1), "x");
  ::kill(child, SIGKILL);
}

TEST_F(SingleInstanceProcesses, AnotherUserCanNeitherConnectNorClaim) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  auto first = start_first();
  const std::string endpoint = dir_.file(std::string(ID) + ".sock");

  // A peer of another user cannot even reach the endpoint.
  pid_t pid = ::fork();
  if (pid == 0) {
    // setgid comes before setuid, since after dropping to NOBODY the process could no longer
    // change its group.
    if (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) ::_exit(2);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, endpoint.data(), endpoint.size());
    // dir_ is the root-owned 0700 TempDir, so NOBODY's connect must fail with EACCES; the child
    // exits 0 only on that error.
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::_exit(rc != 0 && errno == EACCES ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another user reached the endpoint";

  // The other user's copy refuses our folder instead of claiming or sending.
  auto l = launch({"from nobody"});
  l.prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  Probe stranger(l);
  // The stranger's guard refuses the root-owned folder instead of claiming or sending, and the
  // test expects status 4.
  EXPECT_EQ(stranger.wait(), 4);
  first->close_stdin();
  // "ended" as the very next line shows the first copy received no hand-over in between.
  EXPECT_EQ(first->line(), "ended") << "the first copy received something from another user";
}

TEST_F(SingleInstanceProcesses, EndpointRefusesPeersOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // The first copy runs as nobody in nobody's folder. Root can pass the
  // folder's permissions, so only the endpoint's own peer check stops it.
  ASSERT_EQ(::chown(dir_.path().c_str(), NOBODY, NOBODY), 0);
  // Root passes the folder's permission checks, so only peer_is_user in accept, which compares the
  // peer's uid with NOBODY, keeps root's connection out.
  auto as_nobody = [&](std::vector<std::string> args) {
    auto l = launch(std::move(args));
    l.prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    return l;
  };
  auto first = start_first(as_nobody({}));
  int fd = connect_to(dir_.file(std::string(ID) + ".sock"));
  ASSERT_GE(fd, 0);
  send_bytes(fd, encoded({"/", {"prog", "from root"}}));
  // accept discards a connection from another user without writing anything, so no acknowledgement
  // byte comes back.
  EXPECT_EQ(answer(fd), std::nullopt);
  ::close(fd);

  Probe later(as_nobody({"from nobody"}));
  EXPECT_EQ(later.wait(), 0);
  auto line = first->line();
  ASSERT_TRUE(line);
  // The first hand-over line carries "from nobody", so root's rejected message was never
  // delivered.
  EXPECT_EQ(parse_handover_line(*line).args.at(1), "from nobody");
}

}  // namespace
}  // namespace tovrelunka
