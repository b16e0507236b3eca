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
#include "instance_test_helpers.h"
#include "single_instance.h"
#include "win_test_helpers.h"

namespace tovrelunka {
namespace {

// A hand-over of these arguments, without a working directory or a launch
// context.
Handover arguments_only(std::vector<std::string> args) {
  Handover handover;
  handover.args = std::move(args);
  return handover;
}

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

// What the protocol does within one process is the contract suite's
// (core/instance/instance_contract_test.cc); here: how Windows names things.
TEST(Guard, ClaimAndEndpointCarryTheSessionAndTheUser) {
  const std::string id = fresh_id("inproc");
  auto first = claim_or_hand_over(id, {});
  ASSERT_TRUE(first) << first.error().text;
  ASSERT_EQ(first->role, InstanceRole::First);
  EXPECT_EQ(first->server->endpoint(), from_wide(L"\\\\.\\pipe\\" + session_base(id)));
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
  auto outcome = claim_or_hand_over(id, arguments_only({"x"}));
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
  auto later = claim_or_hand_over(id, arguments_only({"after"}));
  ASSERT_TRUE(later);
  EXPECT_EQ(later->role, InstanceRole::Later);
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

}  // namespace
}  // namespace tovrelunka
