// Runs real child programs: small shell scripts in a temporary folder that
// is handed to the lookup in place of the program's own folder.
#include "process.h"

#include <errno.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "test_helpers.h"

namespace tovrelunka {
namespace {

using testing::TempDir;
using testing::write_file;
using testing::write_script;

// Options that find programs in `dir` only.
ProcessOptions only_in(const std::string& dir) {
  ProcessOptions options;
  options.program_dir = dir;
  // Both are set explicitly because ProcessOptions' defaults do search system folders (the test
  // below finds sh that way), which could find a same-named program outside `dir`.
  options.system_dirs = std::vector<std::string>{};
  options.search_path = "";
  return options;
}

// The directory_iterator's own descriptor is in the listing during each count, so it cancels out
// when two counts are compared.
int open_descriptor_count() {
  int count = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// waitpid(-1, WNOHANG) fails with ECHILD only when this process has no child at all, running or
// ended; 0 (a running child) or a pid (an ended one, now reaped) both count as left behind.
bool has_unreaped_child() { return !(::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD); }

TEST(FindExecutable, SearchesOwnFolderThenSystemFoldersThenSearchPath) {
  TempDir tmp;
  const std::string own = tmp / "own", sys = tmp / "sys", path1 = tmp / "path1",
                    path2 = tmp / "path2";
  for (const auto& d : {own, sys, path1, path2}) std::filesystem::create_directory(d);

  write_script(path1, "in-path", "exit 0");
  write_script(path2, "in-path", "exit 0");
  write_script(sys, "in-sys-and-path", "exit 0");
  write_script(path1, "in-sys-and-path", "exit 0");
  write_script(own, "everywhere", "exit 0");
  write_script(sys, "everywhere", "exit 0");
  write_script(path1, "everywhere", "exit 0");
  write_file(own + "/not-executable", "#!/bin/sh\n");  // no execute permission
  write_script(sys, "not-executable", "exit 0");
  std::filesystem::create_directory(own + "/a-folder");
  write_script(path2, "a-folder", "exit 0");

  ProcessOptions options;
  options.program_dir = own;
  options.system_dirs = std::vector<std::string>{sys};
  // The empty entry and "relative" must be skipped, and path2's trailing slash must not give a
  // doubled separator, since the expected path is path2 + "/a-folder".
  options.search_path = ":relative:" + path1 + ":" + path2 + "/";

  struct Case {
    const char* name;
    std::string expected;  // a path, or the error text
  };
  // in-sys-and-path shows system folders beat the search path, everywhere shows the own folder
  // beats both, and not-executable and a-folder show a non-executable file or a folder is passed
  // over for a later match.
  const Case cases[] = {
      {"in-path", path1 + "/in-path"},
      {"in-sys-and-path", sys + "/in-sys-and-path"},
      {"everywhere", own + "/everywhere"},
      {"not-executable", sys + "/not-executable"},
      {"a-folder", path2 + "/a-folder"},
      {"nowhere", PROGRAM_NOT_FOUND},
      {"", PROGRAM_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = find_executable(c.name, options);
    // One string comparison covers both outcomes: the found path, or the error text.
    EXPECT_EQ(found ? *found : found.error().text, c.expected);
  }
}

TEST(FindExecutable, NeverLooksInTheWorkingFolder) {
  TempDir tmp;
  std::filesystem::create_directory(tmp / "relative");
  write_script(tmp.path(), "here", "exit 0");
  write_script(tmp / "relative", "here", "exit 0");
  auto old_cwd = std::filesystem::current_path();
  // With tmp as the working folder, "here" sits both in it and under "relative", so finding either
  // would mean the empty, "." or "relative" entry was read against the working folder.
  std::filesystem::current_path(tmp.path());
  ProcessOptions options = only_in(tmp / "missing");
  options.search_path = ":.:relative";
  auto found = find_executable("here", options);
  // Restored before the assertions, because a failing ASSERT returns from the test and would leave
  // the working folder changed for later tests.
  std::filesystem::current_path(old_cwd);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().text, PROGRAM_NOT_FOUND);
}

TEST(FindExecutable, DefaultsAreTheRunningProgramsFolderAndTheSystemFolders) {
  EXPECT_EQ(running_program_dir(),
            std::filesystem::canonical("/proc/self/exe").parent_path().string());
  // The comparison is order-sensitive, so the list must keep exactly this sequence.
  EXPECT_EQ(default_system_dirs(),
            (std::vector<std::string>{"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin",
                                      "/sbin", "/bin"}));
  ASSERT_TRUE(find_executable("sh", ProcessOptions{}));  // found in a system folder
}

TEST(RunProcess, ReportsHowTheProgramEndedAndEverythingItWrote) {
  struct Case {
    const char* name;
    const char* script;
    // `end` chooses which of exit_code and signal is checked; the other field is ignored.
    ProcessEnd end;
    std::uint32_t exit_code;
    int signal;
    std::string out, err;
  };
  // The invalid UTF-8 case also carries an embedded NUL, so its expected text is built with an
  // explicit length of 6. The last case prints $# and then each argument, so any word splitting or
  // shell expansion would change the output.
  const Case cases[] = {
      {"exit 0, both streams", "printf 'to out\\n'; printf 'to err' >&2; printf ' more\\n'",
       ProcessEnd::kExited, 0, 0, "to out\n more\n", "to err"},
      {"exit 1, a line on stderr", "echo 'it failed' >&2; exit 1", ProcessEnd::kExited, 1, 0, "",
       "it failed\n"},
      {"exit 2, silent", "exit 2", ProcessEnd::kExited, 2, 0, "", ""},
      {"invalid UTF-8 kept as raw bytes", "printf 'a\\377\\300b\\000c' >&2; exit 3",
       ProcessEnd::kExited, 3, 0, "",
       std::string("a\xff\xc0"
                   "b\0c",
                   6)},
      {"ended by a signal", "echo before; kill -KILL $$", ProcessEnd::kSignaled, 0, SIGKILL,
       "before\n", ""},
      {"standard input is empty", "if read line; then echo got; else echo eof; fi",
       ProcessEnd::kExited, 0, 0, "eof\n", ""},
      {"one argument, passed as it is", "printf '%s|' \"$#\" \"$@\"", ProcessEnd::kExited, 0, 0,
       "1|a b&c=\"$HOME\" 'q' \\;*|", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    write_script(tmp.path(), "child", c.script);
    // The argument is full of shell metacharacters; the child must receive it byte for byte as a
    // single argv entry.
    auto ran = run_process("child", {"a b&c=\"$HOME\" 'q' \\;*"}, only_in(tmp.path()));
    ASSERT_TRUE(ran) << ran.error().text;
    EXPECT_EQ(ran->end, c.end);
    if (c.end == ProcessEnd::kExited) EXPECT_EQ(ran->exit_code, c.exit_code);
    if (c.end == ProcessEnd::kSignaled) EXPECT_EQ(ran->signal, c.signal);
    EXPECT_EQ(ran->stdout_bytes, c.out);
    EXPECT_EQ(ran->stderr_bytes, c.err);
  }
  // Checked once after all cases: every run must have reaped its child, including the one ended by
  // SIGKILL.
  EXPECT_FALSE(has_unreaped_child());
}

TEST(RunProcess, LaunchFailuresCarryTheLaunchersText) {
  TempDir tmp;
  // The file is executable, so the lookup finds it. It has no interpreter line and is no real ELF,
  // so the failure comes from starting it, not from finding it.
  write_file(tmp / "garbage", std::string("\x7f"
                                          "ELF-not-really\0\0",
                                          16));
  ::chmod((tmp / "garbage").c_str(), 0755);

  auto missing = run_process("nothing-here", {}, only_in(tmp.path()));
  ASSERT_FALSE(missing);
  // A lookup failure gives plain text with no "(os error N)" suffix.
  EXPECT_EQ(missing.error().text, "program not found");

  auto unrunnable = run_process("garbage", {}, only_in(tmp.path()));
  ASSERT_FALSE(unrunnable);
  // 8 is ENOEXEC on Linux; the error carries the start failure in os_error_text's format.
  EXPECT_EQ(unrunnable.error().text, "Exec format error (os error 8)");
}

// A child that fills both pipes before it ends stalls unless both are read
// at the same time.
TEST(RunProcess, DrainsBothStreamsAtOnce) {
  TempDir tmp;
  // 1048576 bytes go to stderr first, then as many to stdout. Both exceed a pipe's buffer, so a
  // reader that drained only stdout would leave the child blocked on stderr, never reaching
  // stdout.
  write_script(
      tmp.path(), "chatty",
      "head -c 1048576 /dev/zero | tr '\\0' e >&2; head -c 1048576 /dev/zero | tr '\\0' o");
  auto ran = run_process("chatty", {}, only_in(tmp.path()));
  ASSERT_TRUE(ran) << ran.error().text;
  EXPECT_EQ(ran->stdout_bytes, std::string(1048576, 'o'));
  EXPECT_EQ(ran->stderr_bytes, std::string(1048576, 'e'));
}

TEST(RunProcess, StopsAndReapsAChildThatOutlivesTheLimit) {
  struct Case {
    const char* name;
    const char* script;
  };
  // The first child keeps both pipes open until killed. The second closes them at once, so the
  // reader sees end of stream while it still runs, and only the wait on the process can hit the
  // limit.
  const Case cases[] = {
      {"keeps its pipes open", "echo started; echo waiting >&2; exec sleep 60"},
      {"closes its pipes and keeps running", "echo started; exec sleep 60 >&- 2>&-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    write_script(tmp.path(), "hang", c.script);
    ProcessOptions options = only_in(tmp.path());
    options.time_limit = std::chrono::milliseconds(300);
    auto ran = run_process("hang", {}, options);
    ASSERT_TRUE(ran) << ran.error().text;
    EXPECT_EQ(ran->end, ProcessEnd::kTimedOut);
    // Output written before the limit is still returned with the timed-out result.
    EXPECT_EQ(ran->stdout_bytes, "started\n");
    EXPECT_FALSE(has_unreaped_child());
  }
}

// True once `pid` is gone or a zombie (ended, waiting to be reaped by its
// new parent).
bool ended(pid_t pid) {
  auto stat = testing::read_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  // The state letter follows the parenthesised command name. rfind finds the last ')' even if the
  // name holds one; in "1234 (sleep) Z ..." the letter sits at close + 2.
  auto close = stat->rfind(')');
  return close != std::string::npos && stat->substr(close + 2, 1) == "Z";
}

TEST(RunProcess, TheTimeLimitEndsEverythingTheProgramStarted) {
  TempDir tmp;
  // Like an opener whose helper started a browser and waits for it.
  write_script(tmp.path(), "hang",
               "sleep 60 & echo $! > \"$(dirname \"$0\")/grandchild\"; exec sleep 60 >&- 2>&-");
  ProcessOptions options = only_in(tmp.path());
  options.time_limit = std::chrono::milliseconds(500);
  auto ran = run_process("hang", {}, options);
  ASSERT_TRUE(ran) << ran.error().text;
  EXPECT_EQ(ran->end, ProcessEnd::kTimedOut);
  // The script records the background sleep's pid, taken from $!, in a file beside itself.
  const pid_t grandchild = std::stoi(testing::read_file(tmp.path() + "/grandchild").value());
  // The grandchild is not this process's child, so it cannot be waited for; its state is polled
  // every 10 ms, 500 times at most (about 5 s).
  for (int i = 0; i < 500 && !ended(grandchild); ++i) ::usleep(10000);
  EXPECT_TRUE(ended(grandchild)) << "what the program started outlived the time limit";
  ::kill(grandchild, SIGKILL);
}

TEST(RunProcess, LeavesNoDescriptorOpen) {
  TempDir tmp;
  write_script(tmp.path(), "ok", "echo out; echo err >&2");
  write_script(tmp.path(), "hang", "exec sleep 60");
  ProcessOptions quick = only_in(tmp.path());
  quick.time_limit = std::chrono::milliseconds(100);
  // Counted after both scripts are written, so only descriptors left open by the three runs can
  // change the count.
  const int before = open_descriptor_count();
  // A success, a lookup failure and a 100 ms timeout: each path through run_process must close
  // what it opened.
  EXPECT_TRUE(run_process("ok", {}, quick));
  EXPECT_FALSE(run_process("missing", {}, quick));
  EXPECT_TRUE(run_process("hang", {}, quick));
  EXPECT_EQ(open_descriptor_count(), before);
}

TEST(OsErrorText, IsTheSystemDescriptionAndNumber) {
  // 2 and 13 are the Linux values of ENOENT and EACCES.
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace tovrelunka
