// The sign-in command end to end on the native side, with real opener
// programs (shell scripts named "start" in a temporary folder handed to the
// lookup) and HOME pointing at a temporary folder.
#include "signin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "config.h"
#include "signin_diagnostics.h"
#include "test_helpers.h"

namespace tovrelunka {
namespace {

using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;
using testing::write_script;

// A HOME with a Desktop folder and a folder for the opener; HOME is put back
// when the test ends.
class SigninTest : public ::testing::Test {
 protected:
  SigninTest() : home_env_("HOME", home_.path()) {
    std::filesystem::create_directory(home_ / "Desktop");
    std::filesystem::create_directory(home_ / "bin");
    options_.program_dir = home_ / "bin";
    options_.system_dirs = std::vector<std::string>{};
    options_.search_path = "";
    options_.time_limit = std::chrono::seconds(60);
  }

  // Installs the opener; it records its arguments next to itself.
  void install_opener(const std::string& body) {
    write_script(home_ / "bin", OPENER_PROGRAM,
                 "printf '%s|' \"$#\" \"$@\" > \"$(dirname \"$0\")/args\"\n" + body);
  }

  std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    std::istringstream in(read_file(log_path(home_.path())).value_or(""));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  TempDir home_;
  ScopedEnv home_env_;
  ProcessOptions options_;
  const std::string url_ = build_signin_url();
};

TEST(SigninAddress, IsTheServiceOriginJoinedWithNothingEscaped) {
  const std::string origin = SERVICE_BASE_URL;
  EXPECT_EQ(build_signin_url(),
            origin + "/auth/signin?callbackUrl=" + origin + "/auth/desktop-bridge&auto=1");
}

TEST(ExitStatusText, WrapsTheCodeTwice) {
  EXPECT_EQ(exit_status_text(0), "ExitStatus(ExitStatus(0))");
  EXPECT_EQ(exit_status_text(1), "ExitStatus(ExitStatus(1))");
  EXPECT_EQ(exit_status_text(4294967295u), "ExitStatus(ExitStatus(4294967295))");
}

TEST_F(SigninTest, AnswerAndLogForEachWayTheOpenerCanEnd) {
  const std::string cmd = "'start " + url_ + "'";
  struct Case {
    const char* name;
    const char* opener;  // script body; nullptr: no opener installed
    int time_limit_ms;
    std::optional<std::string> failure;  // nullopt: success
    std::string outcome_line;            // the log's second line after "[ts] "
  };
  const Case cases[] = {
      {"not found", nullptr, 60000, "failed to launch 'start " + url_ + "': program not found",
       "'start' spawn-err: program not found"},
      {"exit 0 with output on both streams", "echo opened; echo 'warning: \"x\"' >&2", 60000,
       std::nullopt,
       R"('start' exit=ExitStatus(ExitStatus(0)) stdout="opened\n" stderr="warning: \"x\"\n")"},
      {"exit 1 with a line on stderr", "echo 'no browser' >&2; exit 1", 60000,
       cmd + " exited with ExitStatus(ExitStatus(1)): no browser\n",
       R"('start' exit=ExitStatus(ExitStatus(1)) stdout="" stderr="no browser\n")"},
      {"exit 2 silent", "exit 2", 60000, cmd + " exited with ExitStatus(ExitStatus(2)): ",
       R"('start' exit=ExitStatus(ExitStatus(2)) stdout="" stderr="")"},
      {"invalid UTF-8 on stderr", "printf 'bad \\377\\n' >&2; exit 3", 60000,
       cmd + " exited with ExitStatus(ExitStatus(3)): bad \xef\xbf\xbd\n",
       "'start' exit=ExitStatus(ExitStatus(3)) stdout=\"\" stderr=\"bad \xef\xbf\xbd\\n\""},
      {"ended by a signal", "kill -TERM $$", 60000, cmd + " exited with signal 15 (SIGTERM): ",
       R"('start' exit=signal 15 (SIGTERM) stdout="" stderr="")"},
      {"hangs past the limit", "echo waiting >&2; exec sleep 60", 300,
       cmd + " did not end within the time limit of 300 ms and was stopped: waiting\n",
       R"('start' exit=stopped at the time limit of 300 ms stdout="" stderr="waiting\n")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(home_ / "bin/start");
    std::filesystem::remove(home_ / "bin/args");
    std::filesystem::remove(log_path(home_.path()));
    if (c.opener) install_opener(c.opener);
    options_.time_limit = std::chrono::milliseconds(c.time_limit_ms);

    Status answer = open_oauth_signin(options_);

    if (c.failure) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().text, *c.failure);
    } else {
      EXPECT_TRUE(answer) << answer.error().text;
    }
    if (c.opener) EXPECT_EQ(read_file(home_ / "bin/args"), "1|" + url_ + "|");
    EXPECT_EQ(read_file(marker_path(home_.path())),
              "NATIVE open_oauth_signin ran for url=" + url_ + "\n");
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 2u);
    const std::string stamp = lines[0].substr(0, lines[0].find(']') + 1);
    EXPECT_EQ(lines[0], stamp + " open_oauth_signin invoked, url=" + url_);
    EXPECT_EQ(lines[1], stamp + " " + c.outcome_line);
  }
}

TEST_F(SigninTest, UnwritableDiagnosticsLeaveTheAnswerUnchanged) {
  install_opener("echo 'refused' >&2; exit 4");
  const Status with_files = open_oauth_signin(options_);
  std::filesystem::remove_all(home_ / "Desktop");
  std::filesystem::remove(log_path(home_.path()));
  std::filesystem::create_directory(log_path(home_.path()));  // a folder in the way
  const Status without_files = open_oauth_signin(options_);
  ASSERT_FALSE(with_files);
  EXPECT_EQ(without_files, with_files);
}

TEST_F(SigninTest, DispatchMatchesTheNameExactly) {
  const char* others[] = {"",
                          "open_oauth_signi",
                          "open_oauth_signin ",
                          "Open_oauth_signin",
                          "open-oauth-signin",
                          "get_current"};
  for (const char* name : others) {
    SCOPED_TRACE(name);
    bool answered = false;
    EXPECT_FALSE(dispatch_command(
        name, [&](Status) { answered = true; }, options_));
    EXPECT_FALSE(answered);
  }
  EXPECT_FALSE(std::filesystem::exists(log_path(home_.path())));
}

TEST_F(SigninTest, DispatchReturnsAtOnceAndAnswersEachCallFromAWorker) {
  // The openers end only once the test lets them, so the dispatch cannot
  // have waited for them.
  install_opener("while [ ! -e \"$(dirname \"$0\")/go\" ]; do sleep 0.02; done");
  std::promise<std::pair<Status, std::thread::id>> answers[2];
  for (auto& answer : answers) {
    ASSERT_TRUE(dispatch_command(
        "open_oauth_signin",
        [&answer](Status s) {
          answer.set_value({s, std::this_thread::get_id()});
        },
        options_));
  }
  auto first = answers[0].get_future(), second = answers[1].get_future();
  EXPECT_NE(first.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
  EXPECT_NE(second.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
  write_file(home_ / "bin/go", "");
  for (auto* answered : {&first, &second}) {
    ASSERT_EQ(answered->wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto [status, thread] = answered->get();
    EXPECT_TRUE(status);
    EXPECT_NE(thread, std::this_thread::get_id());
  }
  EXPECT_EQ(log_lines().size(), 4u);
}

// A browser that hangs keeps its opener waiting; other calls must not wait
// behind it: each starts its own opener and writes its lines at once. A call
// beyond the bound is answered at once.
TEST_F(SigninTest, CallsNeverWaitBehindOtherCallsOpeners) {
  install_opener(
      "touch \"$(dirname \"$0\")/started.$$\"\n"
      "while [ ! -e \"$(dirname \"$0\")/go\" ]; do sleep 0.02; done");
  auto started = [&] {
    int n = 0;
    for (auto& entry : std::filesystem::directory_iterator(home_ / "bin"))
      n += entry.path().filename().string().starts_with("started.");
    return n;
  };
  std::vector<std::promise<Status>> answers(MAX_PENDING_SIGNINS + 1);
  std::vector<std::future<Status>> answered;
  for (auto& answer : answers) {
    answered.push_back(answer.get_future());
    ASSERT_TRUE(dispatch_command(
        "open_oauth_signin", [&answer](Status s) { answer.set_value(std::move(s)); }, options_));
  }
  ASSERT_EQ(answered.back().wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the call over the bound was not answered at once";
  const Status refused = answered.back().get();
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text.find(SIGNIN_BUSY_TEXT), std::string::npos);
  for (int i = 0; i < 3000 && started() < int(MAX_PENDING_SIGNINS); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(started(), int(MAX_PENDING_SIGNINS)) << "calls waited behind other calls' openers";
  // Every call wrote its invoked line when it was made; the refused one its
  // launch failure too.
  EXPECT_EQ(log_lines().size(), MAX_PENDING_SIGNINS + 2);
  write_file(home_ / "bin/go", "");
  answered.pop_back();
  for (auto& a : answered) {
    ASSERT_EQ(a.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(a.get());
  }
}

// Twenty calls at once: all answered, and every log line whole. The openers
// end together and the exit lines are long (over 12 KB), so a line written
// in several pieces would be split by lines of other calls.
TEST_F(SigninTest, TwentyCallsAtOnceAreAllAnsweredWithWholeLogLines) {
  const std::string out(6000, 'o'), err(6000, 'e');
  install_opener(
      "while [ ! -e \"$(dirname \"$0\")/go\" ]; do sleep 0.01; done\n"
      "printf '%6000s' '' | tr ' ' o; printf '%6000s' '' | tr ' ' e >&2");
  constexpr int kCalls = 20;

  std::vector<Status> answers(kCalls);
  std::vector<std::thread> calls;
  for (int i = 0; i < kCalls; ++i) {
    calls.emplace_back([&, i] { answers[i] = open_oauth_signin(options_); });
  }
  // Let every call reach its opener before any opener ends.
  for (int i = 0; i < 500 && log_lines().size() < kCalls; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  write_file(home_ / "bin/go", "");
  for (auto& call : calls) call.join();
  for (const auto& answer : answers) EXPECT_TRUE(answer);

  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 2u * kCalls);
  std::map<std::string, int> kinds;
  for (const auto& line : lines) {
    const std::string stamp = line.substr(0, line.find(']') + 1);
    if (line == stamp + " open_oauth_signin invoked, url=" + url_) {
      ++kinds["invoked"];
    } else if (line == stamp + " 'start' exit=ExitStatus(ExitStatus(0)) stdout=\"" + out +
                           "\" stderr=\"" + err + "\"") {
      ++kinds["exit"];
    } else {
      ADD_FAILURE() << "broken line: " << line.substr(0, 200);
    }
  }
  EXPECT_EQ(kinds["invoked"], kCalls);
  EXPECT_EQ(kinds["exit"], kCalls);
}

}  // namespace
}  // namespace tovrelunka
