/*
 * Tests find_executable and run_process, using test_child.exe as the program they start. Lookup
 * tries the program's own folder, then the system folders, then the search path; the working
 * folder is never tried. The tests then start the child to check that arguments arrive unchanged
 * and that exit codes come back. They also check that stdout and stderr are both drained, that the
 * time limit ends the child and what it started, and that system failures carry their error
 * number. One test changes the process's current folder and resets it at the end.
 */
#include "process.h"

#include <gtest/gtest.h>

#include "win_test_helpers.h"

namespace tovrelunka {
namespace {

using testing::copy_file;
using testing::TempDir;
using testing::write_file;

// The child is reached by a path with a forward slash under BIN_DIR, so run_process must accept
// such paths as given.
const std::string CHILD = std::string(BIN_DIR) + "/test_child.exe";

// Confines lookup to the given folders instead of the defaults. The 60-second limit turns a hung
// child into a failed test rather than a hung run.
ProcessOptions isolated(const std::string& program_dir, std::vector<std::string> system_dirs,
                        const std::string& search_path) {
  ProcessOptions options;
  options.program_dir = program_dir;
  options.system_dirs = std::move(system_dirs);
  options.search_path = search_path;
  options.time_limit = std::chrono::seconds(60);
  return options;
}

TEST(Process, LookupOrderAndSuffix) {
  TempDir own, system, path, cwd;
  struct Case {
    const char* name;
    std::vector<const TempDir*> holders;  // folders that hold tool.exe
    std::string program;                  // the name asked for
    const TempDir* expected;              // nullptr: not found
  };
  // tool.com finds nothing because a name with a suffix other than .exe is looked up as is, and
  // only tool.exe exists anywhere.
  const Case cases[] = {
      {"own folder first", {&own, &system, &path}, "tool", &own},
      {"system folders before the search path", {&system, &path}, "tool", &system},
      {"search path last", {&path}, "tool", &path},
      {"name with its suffix", {&path}, "tool.exe", &path},
      {"another suffix is not replaced", {&path}, "tool.com", nullptr},
      {"nowhere", {}, "tool", nullptr},
      {"working folder is never searched", {&cwd}, "tool", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every folder is cleared before each case, so a copy left by an earlier case cannot be found
    // instead.
    for (const TempDir* d : {&own, &system, &path, &cwd})
      ::DeleteFileW(to_wide(*d / "tool.exe").c_str());
    for (const TempDir* d : c.holders) ASSERT_TRUE(copy_file(CHILD, *d / "tool.exe"));
    ::SetCurrentDirectoryW(to_wide(cwd.path()).c_str());
    // Empty, relative and quoted entries in the search path.
    auto options = isolated(own.path(), {system.path()}, ";.;tool;\"" + path.path() + "\"");
    // In the last case the working folder holds tool.exe and the search path contains ".". A
    // not-found result there therefore shows that relative entries are skipped too, not just the
    // working folder.
    auto found = find_executable(c.program, options);
    if (c.expected == nullptr) {
      ASSERT_FALSE(found);
      // run_process reports the same not-found text as find_executable and starts nothing.
      EXPECT_EQ(found.error().text, PROGRAM_NOT_FOUND);
      auto ran = run_process(c.program, {"args"}, options);
      ASSERT_FALSE(ran);
      EXPECT_EQ(ran.error().text, PROGRAM_NOT_FOUND);
      continue;
    }
    ASSERT_TRUE(found) << found.error().text;
    EXPECT_EQ(*found, *c.expected / "tool.exe");
    // With "args" and nothing after it, the child prints only its own path, which identifies which
    // copy ran.
    auto ran = run_process(c.program, {"args"}, options);
    ASSERT_TRUE(ran) << ran.error().text;
    // The child that ran is the one that was found.
    EXPECT_EQ(ran->stdout_bytes, *c.expected / "tool.exe" + "\n");
  }
  // Moves the working folder off cwd before the TempDirs end, since Windows will not delete a
  // folder that is a process's current folder.
  wchar_t temp[MAX_PATH + 1];
  ::GetTempPathW(MAX_PATH + 1, temp);
  ::SetCurrentDirectoryW(temp);
}

// With default options, lookup uses the running program's folder and the two system folders: first
// the system directory, then the Windows directory.
TEST(Process, DefaultFoldersAreTheProgramsAndTheSystems) {
  auto system = default_system_dirs();
  ASSERT_EQ(system.size(), 2u);
  wchar_t dir[MAX_PATH];
  EXPECT_EQ(system[0], from_wide({dir, ::GetSystemDirectoryW(dir, MAX_PATH)}));
  EXPECT_EQ(system[1], from_wide({dir, ::GetWindowsDirectoryW(dir, MAX_PATH)}));
  // The test program lies beside the child: found by a bare name.
  ProcessOptions options;
  // An empty search path leaves only the program's folder and the system folders to match.
  options.search_path = "";
  auto found = find_executable("test_child", options);
  ASSERT_TRUE(found) << found.error().text;
  // test_child.exe sits beside this test program, so a bare name finds it in the program's own
  // folder.
  EXPECT_EQ(*found, running_program_dir() + "\\test_child.exe");
  // Found in the system folder.
  auto cmd = find_executable("cmd", options);
  ASSERT_TRUE(cmd) << cmd.error().text;
  EXPECT_EQ(*cmd, system[0] + "\\cmd.exe");
  // On Windows a signal number has no name; 9 gives empty text.
  EXPECT_EQ(signal_name(9), "");
}

TEST(Process, ArgumentsArriveUnchanged) {
  // Each entry stresses command-line quoting: an empty argument, spaces, embedded quotes, trailing
  // backslashes that would escape a closing quote, backslash runs before a quote, a UNC path, a
  // tab, shell metacharacters, non-ASCII UTF-8 and a URL with & in it.
  const std::vector<std::string> args = {
      "args",
      "plain",
      "",
      "two words",
      "say \"hi\"",
      "trailing backslash\\",
      "C:\\dir with space\\",
      "back\\\\\"slash",
      "\\\\server\\share",
      "tab\there",
      "&|<>^%PATH%!",
      "Zo\xC3\xAB \xE2\x9C\x93 \xF0\x9F\x98\x80",
      "https://example.test/auth/signin?callbackUrl=https://example.test/auth/"
      "desktop-bridge&auto=1",
  };
  auto ran = run_process(CHILD, args, ProcessOptions{});
  ASSERT_TRUE(ran) << ran.error().text;
  std::string expected;
  // args[0] is the child's mode, so the expected output starts at index 1. The child then appends
  // its own path, which is why only a prefix is compared.
  for (std::size_t i = 1; i < args.size(); ++i) expected += args[i] + "\n";
  ASSERT_GE(ran->stdout_bytes.size(), expected.size());
  EXPECT_EQ(ran->stdout_bytes.substr(0, expected.size()), expected);
  EXPECT_EQ(ran->end, ProcessEnd::kExited);
  EXPECT_EQ(ran->exit_code, 0u);

  // A NUL byte cannot travel in a Windows command line, so run_process must refuse rather than
  // pass a truncated "a".
  auto nul = run_process(CHILD, {"args", std::string("a\0b", 3)}, ProcessOptions{});
  ASSERT_FALSE(nul);
}

TEST(Process, ExitCodesOutputAndInput) {
  struct Case {
    std::vector<std::string> args;
    std::uint32_t code;
    std::size_t out_bytes, err_bytes;
  };
  // 3 MiB on each stream: far beyond a pipe's buffer, so a launcher that read
  // one stream to its end before the other would wait for ever.
  const Case cases[] = {
      {{"exit", "0"}, 0, 0, 0},     {{"exit", "3"}, 3, 0, 0},
      {{"exit", "255"}, 255, 0, 0}, {{"flood", "3145728"}, 0, 3145728, 3145728},
      {{"stdin"}, 0, 1, 0},  // "0": standard input is empty
  };
  // The flood case writes 3 MiB to each stream, so it only finishes if both pipes are read while
  // the child runs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    auto ran = run_process(CHILD, c.args, ProcessOptions{});
    ASSERT_TRUE(ran) << ran.error().text;
    EXPECT_EQ(ran->end, ProcessEnd::kExited);
    EXPECT_EQ(ran->exit_code, c.code);
    EXPECT_EQ(ran->stdout_bytes.size(), c.out_bytes);
    EXPECT_EQ(ran->stderr_bytes.size(), c.err_bytes);
    if (c.args[0] == "stdin") {
      // The child reads zero bytes, so run_process gives it an empty standard input rather than
      // leaving it waiting.
      EXPECT_EQ(ran->stdout_bytes, "0");
    }
    if (c.args[0] == "flood") {
      // Only 'o' on stdout and only 'e' on stderr shows that the streams are kept apart and not
      // swapped.
      EXPECT_EQ(ran->stdout_bytes.find_first_not_of('o'), std::string::npos);
      EXPECT_EQ(ran->stderr_bytes.find_first_not_of('e'), std::string::npos);
    }
  }
}

TEST(Process, TimeLimitStopsTheChild) {
  ProcessOptions options;
  options.time_limit = std::chrono::milliseconds(500);
  auto start = std::chrono::steady_clock::now();
  auto ran = run_process(CHILD, {"sleep", "60000"}, options);
  ASSERT_TRUE(ran) << ran.error().text;
  EXPECT_EQ(ran->end, ProcessEnd::kTimedOut);
  // The child would sleep 60 s with a 500 ms limit. Ending in under 30 s shows it was stopped, not
  // waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(Process, TimeLimitEndsWhatTheChildStarted) {
  ProcessOptions options;
  options.time_limit = std::chrono::milliseconds(1500);
  auto ran = run_process(CHILD, {"parent", "60000"}, options);
  ASSERT_TRUE(ran) << ran.error().text;
  EXPECT_EQ(ran->end, ProcessEnd::kTimedOut);
  // In parent mode the child writes nothing but the grandchild's process id, so all of stdout
  // parses as that id.
  const DWORD grandchild = static_cast<DWORD>(std::stoul(ran->stdout_bytes));
  HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, grandchild);
  // The grandchild must end within 10 s of the time limit; a process that can no longer be opened
  // counts as ended.
  if (h != nullptr) {  // gone already when it cannot be opened
    EXPECT_EQ(::WaitForSingleObject(h, 10000), WAIT_OBJECT_0)
        << "what the child started outlived the time limit";
    ::CloseHandle(h);
  }
}

TEST(Process, SystemErrorsCarryTheirNumber) {
  TempDir dir;
  // A text file named .exe exists but cannot be started, so the failure is a system error rather
  // than PROGRAM_NOT_FOUND.
  write_file(dir / "broken.exe", "this is not a program\n");
  auto ran = run_process(dir / "broken.exe", {}, ProcessOptions{});
  ASSERT_FALSE(ran);
  const std::string& text = ran.error().text;
  EXPECT_NE(text, PROGRAM_NOT_FOUND);
  auto at = text.rfind(" (os error ");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_GT(at, 0u) << "the system's description comes first";
  EXPECT_EQ(text.back(), ')');
  // " (os error 5)" is 13 characters long, so the last 13 characters of the text must be exactly
  // that suffix.
  EXPECT_EQ(os_error_text(5).substr(os_error_text(5).size() - 13), " (os error 5)");
}

}  // namespace
}  // namespace tovrelunka
