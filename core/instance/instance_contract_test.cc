// The single-instance protocol over this system's platform: the same cases
// run on every system (the Windows build runs them under wine). Raw peers
// speak to the endpoint through the platform's own connections, so nothing
// here knows what a socket or a pipe is.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "handover_delivery.h"
#include "instance_platform.h"
#include "instance_test_helpers.h"
#include "single_instance.h"

namespace tovrelunka {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A fresh identifier and private folder per test, so tests never meet each
// other's copies (the folder is what POSIX systems use; Windows names its
// objects after the identifier, the session and the user).
class InstanceContract : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    const auto unique = std::to_string(std::random_device{}()) + "." + std::to_string(++counter);
    id_ = "test.contract." + unique;
    dir_ = fs::temp_directory_path() / ("instance-contract-" + unique);
    fs::create_directories(dir_);
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::replace);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  GuardOptions options(std::chrono::milliseconds read_timeout = 5s) const {
    GuardOptions o;
    o.runtime_dir = dir_.string();
    o.ack_timeout = 20s;
    o.read_timeout = read_timeout;
    return o;
  }
  Result<GuardOutcome> claim(const Handover& handover = {}) {
    return claim_or_hand_over(id_, handover, options());
  }
  Result<GuardOutcome> claim(const Handover& handover, const GuardOptions& o) {
    return claim_or_hand_over(id_, handover, o);
  }
  // Starts a first copy that serves into `receiver`.
  std::unique_ptr<HandoverServer> serving(Receiver& receiver,
                                          std::chrono::milliseconds read_timeout = 5s) {
    auto first = claim_or_hand_over(id_, {}, options(read_timeout));
    EXPECT_TRUE(first) << first.error().text;
    if (!first || first->role != InstanceRole::First) {
      ADD_FAILURE() << "the claim was not free";
      return nullptr;
    }
    first->server->start(receiver.deliver());
    return std::move(first->server);
  }
  // A later copy hands `sent` over; it must be the only hand-over acted on.
  void expect_only_hand_over(Receiver& receiver, const Handover& sent, const GuardOptions& o,
                             const char* what) {
    auto later = claim(sent, o);
    ASSERT_TRUE(later) << later.error().text;
    EXPECT_EQ(later->role, InstanceRole::Later);
    EXPECT_EQ(receiver.snapshot(), std::vector<Handover>{sent}) << what;
  }
  std::unique_ptr<InstancePlatform> platform() {
    auto p = open_instance_platform(id_, options());
    EXPECT_TRUE(p) << p.error().text;
    return p ? std::move(*p) : nullptr;
  }
  // A raw peer connected to the first copy's endpoint.
  std::unique_ptr<InstanceConnection> peer() {
    auto p = platform();
    if (!p) return nullptr;
    auto reached = p->connect(HandoverClock::now() + 20s);
    EXPECT_EQ(reached.how, InstanceReach::Connected);
    return std::move(reached.connection);
  }

  std::string id_;
  fs::path dir_;
};

void send(InstanceConnection& peer, std::string_view bytes) {
  EXPECT_EQ(peer.write_all(bytes, HandoverClock::now() + 20s), HandoverIo::Done);
}

// The byte the first copy answers, or nothing when it closed without one.
std::optional<char> answer(InstanceConnection& peer) {
  char c = 0;
  if (peer.read_exact(&c, 1, HandoverClock::now() + 20s) != HandoverIo::Done) return std::nullopt;
  return c;
}

std::string encoded(const Handover& h) { return encode_handover(h).value(); }

std::string u32le(std::uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  return s;
}

TEST_F(InstanceContract, FirstLaterAndFirstAgain) {
  auto first = claim();
  ASSERT_TRUE(first) << first.error().text;
  ASSERT_EQ(first->role, InstanceRole::First);
  ASSERT_TRUE(first->server);
  EXPECT_FALSE(first->server->endpoint().empty());
  Receiver receiver;
  first->server->start(receiver.deliver());

  // Larger than a socket's or a pipe's buffer, with any bytes.
  const Handover sent{"C:\\Users\\Zo\xC3\xAB",
                      {"C:\\Program Files\\app.exe", "tovrelunka://auth/done?token=a%20b",
                       std::string("nul\0byte", 8), "\xff", std::string(60000, 'x'),
                       std::string(60000, 'y'), std::string(60000, 'z'), ""}};
  auto later = claim(sent);
  ASSERT_TRUE(later) << later.error().text;
  EXPECT_EQ(later->role, InstanceRole::Later);
  EXPECT_EQ(later->server, nullptr);
  EXPECT_EQ(receiver.snapshot(), std::vector<Handover>{sent}) << "not delivered exactly once";

  // With the first copy gone, the next copy becomes the first.
  first->server.reset();
  auto again = claim();
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_EQ(again->role, InstanceRole::First);
}

TEST_F(InstanceContract, LaterCopyReturnsOnlyAfterTheCallbackIsDone) {
  auto first = claim();
  ASSERT_TRUE(first && first->role == InstanceRole::First);
  std::atomic<bool> handled{false};
  std::atomic<int> calls{0};
  std::thread ui;  // the callback finishes on another thread, like a UI thread
  first->server->start([&](Handover, std::function<void()> done) {
    ++calls;
    ui = std::thread([&handled, done] {
      std::this_thread::sleep_for(200ms);
      handled = true;
      done();
      done();  // a second call does nothing
    });
  });
  auto later = claim({"", {"x"}});
  ASSERT_TRUE(later) << later.error().text;
  EXPECT_EQ(later->role, InstanceRole::Later);
  EXPECT_TRUE(handled) << "the later copy returned before the callback had finished";
  EXPECT_EQ(calls, 1);
  ui.join();
}

TEST_F(InstanceContract, SilentAndGivenUpPeersDelayNobodyAndAreNotActedOn) {
  Receiver receiver;
  // A silent peer could hold a one-at-a-time server this long.
  auto server = serving(receiver, 20s);
  ASSERT_TRUE(server);
  const std::string good = encoded({"/", {"prog", "gave up"}});
  std::vector<std::unique_ptr<InstanceConnection>> stalled;
  for (int i = 0; i < 7; ++i) stalled.push_back(peer());  // send nothing
  stalled.push_back(peer());
  send(*stalled.back(), good.substr(0, 1));  // one byte, then nothing more
  stalled.push_back(peer());
  send(*stalled.back(), good);
  EXPECT_EQ(answer(*stalled.back()), HANDOVER_READY);  // and never answers
  // A peer that sends its whole message and leaves before answering.
  auto leaver = peer();
  send(*leaver, good);
  EXPECT_EQ(answer(*leaver), HANDOVER_READY);
  leaver.reset();

  GuardOptions later_options = options(20s);
  later_options.ack_timeout = 3s;
  expect_only_hand_over(receiver, {"/", {"prog", "tovrelunka://auth/done?token=x"}}, later_options,
                        "a peer that gave up was acted on");
}

TEST_F(InstanceContract, BadMessagesAreRefusedAndServingGoesOn) {
  Receiver receiver;
  auto server = serving(receiver, 300ms);
  ASSERT_TRUE(server);
  const std::string good = encoded({"/w", {"prog", "tovrelunka://auth/done?token=abc"}});
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"garbage", "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"oversized length", "TRHO" + std::string(1, '\1') + std::string(3, '\0') + u32le(64 << 20)},
      {"silent", ""},
      {"header then silence", good.substr(0, 12)},
      {"body cut short", good.substr(0, good.size() - 3)},
      {"count beyond the body",
       "TRHO" + std::string(1, '\1') + std::string(3, '\0') + u32le(8) + u32le(0) + u32le(1000)},
  };
  std::vector<std::unique_ptr<InstanceConnection>> peers;
  for (const auto& c : cases) {
    peers.push_back(peer());
    ASSERT_TRUE(peers.back()) << c.what;
    if (!c.bytes.empty()) send(*peers.back(), c.bytes);
  }
  // A well-formed peer that leaves at once is not acted on either.
  auto leaver = peer();
  send(*leaver, good);
  leaver.reset();
  for (std::size_t i = 0; i < peers.size(); ++i)
    EXPECT_EQ(answer(*peers[i]), std::nullopt) << cases[i].what << " was acknowledged";

  expect_only_hand_over(receiver, {"/w", {"prog", "still served"}}, options(300ms),
                        "a refused peer was acted on");
}

TEST_F(InstanceContract, ConnectionsBeyondTheBoundDropTheOldestUnfinishedPeer) {
  Receiver receiver;
  auto server = serving(receiver, 60s);
  ASSERT_TRUE(server);
  std::vector<std::unique_ptr<InstanceConnection>> silent;
  for (std::size_t i = 0; i < MAX_HANDOVER_CONNECTIONS; ++i) {
    silent.push_back(peer());
    ASSERT_TRUE(silent.back());
  }
  auto later = claim({"/", {"prog", "room made"}}, options(60s));
  ASSERT_TRUE(later) << later.error().text;
  EXPECT_EQ(later->role, InstanceRole::Later);
  // The oldest silent peer made room: its connection is closed.
  char c;
  EXPECT_EQ(silent.front()->read_exact(&c, 1, HandoverClock::now() + 5s), HandoverIo::Closed);
}

TEST_F(InstanceContract, EndingWhileHandoversWaitBindsOnlyTheOneActedOn) {
  auto first = claim();
  ASSERT_TRUE(first && first->role == InstanceRole::First);
  std::promise<std::function<void()>> pending;
  std::atomic<int> calls{0};
  first->server->start([&](Handover, std::function<void()> done) {
    if (calls++ == 0) pending.set_value(std::move(done));
  });

  auto acted_on = std::async(std::launch::async, [&] { return claim({"/", {"p", "1"}}); });
  auto done = pending.get_future().get();
  auto waiting = std::async(std::launch::async, [&] { return claim({"/", {"p", "2"}}); });
  std::this_thread::sleep_for(200ms);  // let it reach its turn (it may not)
  first->server.reset();               // the first copy vanishes; the first hand-over is unfinished
  auto one = acted_on.get(), two = waiting.get();
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->role, InstanceRole::Later) << "a hand-over already acted on ran again";
  EXPECT_EQ(two->role, InstanceRole::First) << "the claim was free; the copy should take it";
  EXPECT_EQ(calls, 1);
  done();  // too late, and harmless
}

TEST_F(InstanceContract, BusyOrStoppedHolderIsWaitedForABoundedTime) {
  GuardOptions impatient = options();
  impatient.ack_timeout = 500ms;
  {
    // A first copy whose window is busy took the hand-over: it stays taken,
    // and an argument over its bound is left out (and reported).
    Receiver receiver;
    receiver.hold = true;  // the window never gets round to it
    auto server = serving(receiver);
    ASSERT_TRUE(server);
    auto slow =
        claim({"", {"prog", std::string(MAX_HANDOVER_STRING_BYTES + 1, 'x'), "link"}}, impatient);
    ASSERT_TRUE(slow) << slow.error().text;
    EXPECT_EQ(slow->role, InstanceRole::Later) << "a busy first copy made a second copy";
    EXPECT_EQ(slow->notes.size(), 1u);
    ASSERT_TRUE(receiver.wait_for(1));
    EXPECT_EQ(receiver.snapshot()[0].args, (std::vector<std::string>{"prog", "link"}));
    std::lock_guard lock(receiver.mutex);
    for (auto& done : receiver.pending) done();
  }
  // A first copy that holds the claim and its endpoint but never serves it
  // (stopped): the later copy neither runs on its own nor waits forever.
  auto stopped_holder = platform();
  ASSERT_TRUE(stopped_holder);
  ASSERT_TRUE(stopped_holder->enter_gate());
  auto endpoint = stopped_holder->claim();
  stopped_holder->leave_gate();
  ASSERT_TRUE(endpoint && *endpoint);
  auto stopped = claim({"/", {"p"}}, impatient);
  ASSERT_TRUE(stopped) << stopped.error().text;
  EXPECT_EQ(stopped->role, InstanceRole::Unanswered);
}

TEST_F(InstanceContract, LargeHandoversArriveWholeAndOversizedArgumentsAreLeftOut) {
  Receiver receiver;
  auto server = serving(receiver);
  ASSERT_TRUE(server);
  // Close to the size bound: far more than a socket's or pipe's buffer.
  Handover big{"/big", {}};
  for (int i = 0; i < 15; ++i) big.args.push_back(std::string(MAX_HANDOVER_STRING_BYTES, 'a' + i));
  auto later = claim(big);
  ASSERT_TRUE(later) << later.error().text;
  EXPECT_EQ(later->role, InstanceRole::Later);
  ASSERT_EQ(receiver.snapshot().size(), 1u);
  EXPECT_EQ(receiver.snapshot()[0], big);

  // An argument over its bound is left out (and reported); the rest still
  // goes, so the first copy comes forward and no second copy runs.
  Handover too_big{"/big", {"prog", std::string(MAX_HANDOVER_STRING_BYTES + 1, 'x'), "next"}};
  auto oversized = claim(too_big);
  ASSERT_TRUE(oversized) << oversized.error().text;
  EXPECT_EQ(oversized->role, InstanceRole::Later);
  EXPECT_EQ(oversized->notes.size(), 1u);
  ASSERT_EQ(receiver.snapshot().size(), 2u);
  EXPECT_EQ(receiver.snapshot()[1], (Handover{"/big", {"prog", "next"}}));
}

TEST_F(InstanceContract, InvalidIdentifierIsAnError) {
  for (const char* id : {"", ".hidden", "../escape", "a/b", "a\\b", "with space", "nl\n"})
    EXPECT_FALSE(claim_or_hand_over(id, {}, options())) << id;
}

}  // namespace
}  // namespace tovrelunka
