// The single-instance guard on Windows, within one process and with real
// later copies (the test child) started beside the first.
#include <gtest/gtest.h>
#include <windows.h>
// These build on windows.h.
#include <aclapi.h>
#include <sddl.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "process.h"
#include "handover_delivery.h"
#include "single_instance.h"
#include "win_test_helpers.h"

namespace tovrelunka {
namespace {

const std::string CHILD = std::string(BIN_DIR) + "/test_child.exe";

// A fresh identifier per test, so tests never meet each other's copies.
std::string fresh_id(const char* name) {
  return std::string("test.guard.") + name + "." + std::to_string(::GetCurrentProcessId());
}

std::wstring user_sid() {
  HANDLE token;
  ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
  char buffer[256];
  DWORD size = sizeof buffer;
  ::GetTokenInformation(token, TokenUser, buffer, size, &size);
  ::CloseHandle(token);
  wchar_t* text;
  ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text);
  std::wstring sid(text);
  ::LocalFree(text);
  return sid;
}

std::wstring session_base(const std::string& id) {
  DWORD session = 0;
  ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
  return to_wide(id) + L"." + std::to_wstring(session) + L"." + user_sid();
}

// Records what the first copy receives; answers at once unless held.
struct Receiver {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<HandOver> received;
  bool hold = false;
  std::vector<std::function<void()>> pending;

  HandoverServer::Deliver deliver() {
    return [this](HandOver h, std::function<void()> done) {
      std::lock_guard lock(mutex);
      received.push_back(std::move(h));
      if (hold) {
        pending.push_back(std::move(done));
      } else {
        done();
      }
      changed.notify_all();
    };
  }
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30),
                            [&] { return received.size() >= count; });
  }
};

TEST(Guard, FirstLaterAndFirstAgainWithinOneProcess) {
  const std::string id = fresh_id("inproc");
  auto first = claim_or_hand_over(id, {});
  ASSERT_TRUE(first) << first.error().text;
  ASSERT_EQ(first->role, InstanceRole::First);
  // Claim and endpoint carry the logon session and the user.
  EXPECT_EQ(first->server->endpoint(), from_wide(L"\\\\.\\pipe\\" + session_base(id)));
  Receiver receiver;
  first->server->start(receiver.deliver());

  // A hand-over larger than the pipe's buffer, with any characters.
  HandOver handover{
      "C:\\Users\\Zo\xC3\xAB",
      {"C:\\Program Files\\app.exe", "tovrelunka://auth/done?token=abc", std::string(60000, 'x'),
       std::string(60000, 'y'), std::string(60000, 'z'), ""}};
  auto later = claim_or_hand_over(id, handover);
  ASSERT_TRUE(later) << later.error().text;
  EXPECT_EQ(later->role, InstanceRole::Later);
  EXPECT_EQ(later->server, nullptr);
  ASSERT_TRUE(receiver.wait_for(1));
  EXPECT_EQ(receiver.received[0], handover);

  first->server.reset();
  auto again = claim_or_hand_over(id, {});
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_EQ(again->role, InstanceRole::First);
}

TEST(Guard, LaterCopiesInOtherProcesses) {
  const std::string id = fresh_id("procs");
  auto first = claim_or_hand_over(id, {});
  ASSERT_TRUE(first && first->role == InstanceRole::First);
  Receiver receiver;
  first->server->start(receiver.deliver());

  // Two copies at once: both are served, one after the other.
  const std::string link = "tovrelunka://auth/done?token=\xE2\x9C\x93 a\"b";
  auto run = [&](const std::string& extra) {
    return std::async(std::launch::async, [&, extra] {
      return run_process(CHILD, {"guard", id, link, extra}, ProcessOptions{});
    });
  };
  auto a = run("a");
  auto b = run("b");
  for (auto* f : {&a, &b}) {
    auto ran = f->get();
    ASSERT_TRUE(ran) << ran.error().text;
    EXPECT_EQ(ran->stdout_bytes, "later");
    EXPECT_EQ(ran->exit_code, 0u);
  }
  ASSERT_TRUE(receiver.wait_for(2));
  std::vector<std::string> extras;
  for (const auto& h : receiver.received) {
    ASSERT_EQ(h.args.size(), 5u);
    EXPECT_EQ(h.args[1], "guard");
    EXPECT_EQ(h.args[3], link);
    extras.push_back(h.args[4]);
    wchar_t cwd[MAX_PATH];
    EXPECT_EQ(h.working_directory, from_wide({cwd, ::GetCurrentDirectoryW(MAX_PATH, cwd)}));
  }
  std::sort(extras.begin(), extras.end());
  EXPECT_EQ(extras, (std::vector<std::string>{"a", "b"}));

  // With the first copy gone, a new process becomes the first copy.
  first->server.reset();
  auto ran = run_process(CHILD, {"guard", id}, ProcessOptions{});
  ASSERT_TRUE(ran) << ran.error().text;
  EXPECT_EQ(ran->stdout_bytes, "first");
}

TEST(Guard, LaterCopyWaitsUntilTheFirstHasHandledIt) {
  const std::string id = fresh_id("wait");
  auto first = claim_or_hand_over(id, {});
  ASSERT_TRUE(first && first->role == InstanceRole::First);
  Receiver receiver;
  receiver.hold = true;
  first->server->start(receiver.deliver());
  auto later = std::async(std::launch::async, [&] { return claim_or_hand_over(id, {"", {"x"}}); });
  ASSERT_TRUE(receiver.wait_for(1));
  EXPECT_EQ(later.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  {
    std::lock_guard lock(receiver.mutex);
    receiver.pending[0]();
  }
  auto outcome = later.get();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->role, InstanceRole::Later);
}

TEST(Guard, ClaimWithoutEndpointMakesAnIndependentCopy) {
  const std::string id = fresh_id("noendpoint");
  // Another holder of the claim that serves no endpoint.
  std::promise<void> held, release;
  std::thread holder([&] {
    HANDLE mutex =
        ::CreateMutexW(nullptr, TRUE, (L"Local\\" + session_base(id) + L".claim").c_str());
    held.set_value();
    release.get_future().wait();
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
  });
  held.get_future().wait();
  auto outcome = claim_or_hand_over(id, {"", {"x"}});
  release.set_value();
  holder.join();
  ASSERT_TRUE(outcome) << outcome.error().text;
  EXPECT_EQ(outcome->role, InstanceRole::Independent);
  EXPECT_EQ(outcome->server, nullptr);
}

TEST(Guard, EndpointIsOpenToTheUserOnly) {
  const std::string id = fresh_id("security");
  GuardOptions options;
  options.read_timeout = std::chrono::milliseconds(200);
  auto first = claim_or_hand_over(id, {}, options);
  ASSERT_TRUE(first && first->role == InstanceRole::First);
  Receiver receiver;
  first->server->start(receiver.deliver());

  HANDLE pipe = ::CreateFileW(to_wide(first->server->endpoint()).c_str(), READ_CONTROL, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(::GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &descriptor),
            ERROR_SUCCESS);
  ASSERT_NE(dacl, nullptr);
  ASSERT_EQ(dacl->AceCount, 1);
  void* ace = nullptr;
  ASSERT_TRUE(::GetAce(dacl, 0, &ace));
  auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  wchar_t* sid = nullptr;
  ASSERT_TRUE(::ConvertSidToStringSidW(&allowed->SidStart, &sid));
  EXPECT_EQ(std::wstring(sid), user_sid());
  ::LocalFree(sid);
  ::LocalFree(descriptor);
  // A peer that connects and sends nothing is dropped; the server goes on.
  ::CloseHandle(pipe);
  auto later = claim_or_hand_over(id, {"", {"after"}});
  ASSERT_TRUE(later);
  EXPECT_EQ(later->role, InstanceRole::Later);
}

// Connects to the endpoint as a raw peer, waiting while every instance is
// taken (the server makes the next one once it has taken a connection).
HANDLE connect_raw(const std::string& endpoint) {
  const std::wstring name = to_wide(endpoint);
  for (int attempt = 0; attempt < 100; ++attempt) {
    HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             0, nullptr);
    if (h != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_PIPE_BUSY) return h;
    ::WaitNamedPipeW(name.c_str(), 5000);
  }
  return INVALID_HANDLE_VALUE;
}

TEST(Guard, SilentPeersDelayNobodyAndGivenUpPeersAreNotActedOn) {
  const std::string id = fresh_id("silent");
  GuardOptions options;
  options.read_timeout = std::chrono::seconds(20);
  auto first = claim_or_hand_over(id, {}, options);
  ASSERT_TRUE(first && first->role == InstanceRole::First);
  Receiver receiver;
  first->server->start(receiver.deliver());
  std::vector<HANDLE> silent;
  for (int i = 0; i < 7; ++i) {
    silent.push_back(connect_raw(first->server->endpoint()));
    ASSERT_NE(silent.back(), INVALID_HANDLE_VALUE);
  }
  // A peer that sends its whole message and leaves before answering.
  HANDLE leaver = connect_raw(first->server->endpoint());
  ASSERT_NE(leaver, INVALID_HANDLE_VALUE);
  const std::string message = encode_handover({"", {"prog", "gave up"}}).value();
  DWORD n = 0;
  ASSERT_TRUE(::WriteFile(leaver, message.data(), DWORD(message.size()), &n, nullptr));
  char ready = 0;
  ASSERT_TRUE(::ReadFile(leaver, &ready, 1, &n, nullptr));
  EXPECT_EQ(ready, HANDOVER_READY);
  ::CloseHandle(leaver);

  GuardOptions later_options;
  later_options.ack_timeout = std::chrono::seconds(3);
  auto later = claim_or_hand_over(id, {"", {"prog", "served"}}, later_options);
  ASSERT_TRUE(later) << later.error().text;
  EXPECT_EQ(later->role, InstanceRole::Later);
  ASSERT_TRUE(receiver.wait_for(1));
  std::lock_guard lock(receiver.mutex);
  ASSERT_EQ(receiver.received.size(), 1u);
  EXPECT_EQ(receiver.received[0].args.at(1), "served");
  for (HANDLE h : silent) ::CloseHandle(h);
}

TEST(Guard, BusyFirstCopyKeepsTheHandOverAndOversizedArgumentsAreLeftOut) {
  const std::string id = fresh_id("busy");
  auto first = claim_or_hand_over(id, {});
  ASSERT_TRUE(first && first->role == InstanceRole::First);
  Receiver receiver;
  receiver.hold = true;  // the window never gets round to it
  first->server->start(receiver.deliver());
  GuardOptions impatient;
  impatient.ack_timeout = std::chrono::milliseconds(500);
  auto later = claim_or_hand_over(
      id, {"", {"prog", std::string(MAX_HANDOVER_STRING_BYTES + 1, 'x'), "link"}}, impatient);
  ASSERT_TRUE(later) << later.error().text;
  EXPECT_EQ(later->role, InstanceRole::Later) << "a busy first copy made a second copy";
  EXPECT_EQ(later->notes.size(), 1u);
  ASSERT_TRUE(receiver.wait_for(1));
  std::lock_guard lock(receiver.mutex);
  EXPECT_EQ(receiver.received[0].args, (std::vector<std::string>{"prog", "link"}));
  for (auto& done : receiver.pending) done();
}

TEST(Guard, ClaimOfAKilledFirstCopyPassesOn) {
  const std::string id = fresh_id("killed");
  // The first copy holds its claim until the time limit kills it, the way a
  // crash would end it: no orderly release of the claim or the endpoint.
  ProcessOptions options;
  options.time_limit = std::chrono::seconds(2);
  auto ran = run_process(CHILD, {"guard", id, "hold"}, options);
  ASSERT_TRUE(ran) << ran.error().text;
  EXPECT_EQ(ran->stdout_bytes, "first");
  EXPECT_EQ(ran->end, ProcessEnd::kTimedOut);
  auto next = claim_or_hand_over(id, {});
  ASSERT_TRUE(next) << next.error().text;
  EXPECT_EQ(next->role, InstanceRole::First);
}

TEST(Guard, InvalidIdentifierIsAnError) {
  for (const char* id : {"", ".hidden", "a/b", "a\\b", "with space"})
    EXPECT_FALSE(claim_or_hand_over(id, {})) << id;
}

}  // namespace
}  // namespace tovrelunka
