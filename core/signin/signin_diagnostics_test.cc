/*
 * Table-driven checks of the sign-in diagnostics helpers: quoting and lossy UTF-8 decoding,
 * truncation to whole seconds, the exact text of each log line, and where the marker and log land
 * for each state HOME can be in. Each table row runs under SCOPED_TRACE, so a failure names its
 * row.
 */
#include "signin_diagnostics.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "test_helpers.h"

namespace tovrelunka {
namespace {

using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// Each row gives raw input bytes and the exact quoted text expected, so any change to the escaping
// rules must show up here.
TEST(QuoteEscaped, EscapesWhatWouldHideOrBreakALine) {
  struct Case {
    std::string in, out;
  };
  // Raw string literals let the expected backslashes read as they appear in the log.
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"back\\slash \"quoted\" 'single'", R"("back\\slash \"quoted\" 'single'")"},
      {std::string("t\tr\rn\nz\0.", 9), R"("t\tr\rn\nz\0.")"},
      {"bell\x07 del\x7f esc\x1b", R"("bell\u{7} del\u{7f} esc\u{1b}")"},
      {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80\""},
      {"e\xcc\x81", R"("e\u{301}")"},  // combining acute accent
      {"\xe2\x80\x8b|\xe2\x80\xa8|\xc2\xa0",
       R"("\u{200b}|\u{2028}|\u{a0}")"},                        // format, separators
      {"\xef\xbf\xbe|\xee\x80\x80", R"("\u{fffe}|\u{e000}")"},  // noncharacter, private use
      {"bad\xff"
       "byte",
       "\"bad\xef\xbf\xbd"
       "byte\""},  // invalid UTF-8 becomes U+FFFD
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(quote_escaped(c.in), c.out);
  }
}

// A truncated sequence yields one replacement, while surrogate, overlong and out-of-range
// encodings yield one per byte.
TEST(Utf8Lossy, ReplacesEachMaximalInvalidSequence) {
  const std::string fffd = "\xef\xbf\xbd";
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"valid \xc3\xa9", "valid \xc3\xa9"},
      {"a\xff"
       "b",
       "a" + fffd + "b"},
      {"\xe2\x82"
       "x",
       fffd + "x"},                                     // truncated sequence: one replacement
      {"\xed\xa0\x80", fffd + fffd + fffd},             // encoded surrogate
      {"\xc0\xaf", fffd + fffd},                        // overlong form
      {"\xf4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {std::string("\0", 1), std::string("\0", 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(utf8_lossy(c.in), c.out);
    // Input counts as valid exactly when lossy decoding leaves it unchanged, so every replacing
    // row must also fail is_valid_utf8, and a lone NUL passes both.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
  }
}

// Fractions are truncated, and times before the epoch clamp to 0 instead of wrapping the unsigned
// result.
TEST(UnixSeconds, WholeSecondsSince1970AndZeroBefore) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  const std::chrono::system_clock::time_point epoch{};
  EXPECT_EQ(unix_seconds(epoch), 0u);
  // 1999 ms gives 1, not 2: truncation, not rounding.
  EXPECT_EQ(unix_seconds(epoch + milliseconds(1999)), 1u);
  EXPECT_EQ(unix_seconds(epoch + seconds(1'700'000'000) + milliseconds(999)), 1'700'000'000u);
  EXPECT_EQ(unix_seconds(epoch - milliseconds(500)), 0u);
  EXPECT_EQ(unix_seconds(epoch - seconds(86'400)), 0u);
  // Only checks that the real clock is past a fixed instant, not its exact value.
  EXPECT_GT(unix_seconds_now(), 1'700'000'000u);
}

TEST(SigninLog, LineFormsAndOneTimestampPerCall) {
  TempDir home;
  {
    // A fixed timestamp makes every line start with "[1234]", so the whole file can be compared at
    // once.
    SigninLog log(home.path(), 1234);
    ASSERT_TRUE(log.is_open());
    log.write_invoked("https://h.test/a?b=c&d=1");
    log.write_spawn_error("start", "program not found");
    log.write_exit("start", "ExitStatus(ExitStatus(0))", "", "");
    // The outputs are raw bytes: the quotes and line feeds come back escaped and the invalid byte
    // as U+FFFD, keeping the line on one line.
    log.write_exit("start", "ExitStatus(ExitStatus(1))", "say \"hi\"\nbye\n", "oops\xff\n");
    log.close();
    // The expected file has four lines, so this write after close leaves no trace.
    log.write_invoked("dropped after close");
  }
  EXPECT_EQ(read_file(log_path(home.path())),
            "[1234] open_oauth_signin invoked, url=https://h.test/a?b=c&d=1\n"
            "[1234] 'start' spawn-err: program not found\n"
            "[1234] 'start' exit=ExitStatus(ExitStatus(0)) stdout=\"\" stderr=\"\"\n"
            "[1234] 'start' exit=ExitStatus(ExitStatus(1)) stdout=\"say \\\"hi\\\"\\nbye\\n\" "
            "stderr=\"oops\xef\xbf\xbd\\n\"\n");

  // The clock is read once, when the log is opened, and whether or not it opened.
  SigninLog unopened(home / "missing", 0);
  // The folder does not exist and the log never creates folders, so opening fails.
  EXPECT_FALSE(unopened.is_open());
  SigninLog timed(home / "missing");
  // The timestamp is still taken from the clock although the open failed.
  EXPECT_GT(timed.timestamp(), 1'700'000'000u);
}

// Where the files go and what happens to them, for the situations a user's
// folder can be in. Every row writes through the same two calls that the
// sign-in command makes; failures must stay silent.
TEST(DiagnosticFiles, FolderAndFileSituations) {
  // The query holds a second address and '&', and is written as it stands.
  const std::string address = "https://h.test/auth/signin?callbackUrl=https://h.test/cb&auto=1";
  const std::string marker_line = "NATIVE open_oauth_signin ran for url=" + address + "\n";
  const std::string invoked_line = "[77] open_oauth_signin invoked, url=" + address + "\n";

  struct Case {
    const char* name;
    // Receives a fresh folder; answers the HOME value (nullopt: unset).
    std::function<std::optional<std::string>(const std::string& tmp)> prepare;
    // The expected folder, given the fresh folder.
    std::function<std::string(const std::string& tmp)> dir;
    bool write;                         // false where writing would touch a real system folder
    std::optional<std::string> marker;  // expected content; nullopt: no file
    std::optional<std::string> log;
  };
  // Creates Desktop so the marker has a folder to go into, and uses the fresh folder as HOME.
  auto with_desktop = [](const std::string& tmp) -> std::optional<std::string> {
    std::filesystem::create_directory(tmp + "/Desktop");
    return tmp;
  };
  // Rows whose folder is "/tmp" or empty (which puts the files under "/") only check the paths,
  // never write.
  const Case cases[] = {
      {"HOME unset", [](auto&) { return std::nullopt; }, [](auto&) { return "/tmp"; }, false},
      {"HOME empty", [](auto&) { return ""; }, [](auto&) { return ""; }, false},
      {"HOME not valid UTF-8", [](auto& t) { return t + "/\xff"; }, [](auto&) { return "/tmp"; },
       false},
      {"HOME with Desktop", with_desktop, [](auto& t) { return t; }, true, marker_line,
       invoked_line},
      {"HOME ending in a separator",
       [&](const std::string& t) { return with_desktop(t).value() + "/"; },
       [](auto& t) { return t + "/"; }, true, marker_line, invoked_line},
      {"no Desktop folder", [](auto& t) { return t; }, [](auto& t) { return t; }, true,
       std::nullopt, invoked_line},
      {"existing files",
       [&](const std::string& t) {
         with_desktop(t);
         // The old marker is longer than the new line; expecting exactly marker_line shows the
         // marker is replaced, while the log row shows appending.
         write_file(t + "/Desktop/tovrel-oauth-RAN.txt", "older\ncontent that is longer\n");
         write_file(t + "/tovrel-oauth.log", "[1] earlier line\n[1] another\n");
         return t;
       },
       [](auto& t) { return t; }, true, marker_line,
       "[1] earlier line\n[1] another\n" + invoked_line},
      {"marker cannot be written, log can",
       [&](const std::string& t) {
         // A folder at the marker's path makes its write fail while the log still succeeds.
         std::filesystem::create_directories(t + "/Desktop/tovrel-oauth-RAN.txt");
         return t;
       },
       [](auto& t) { return t; }, true, std::nullopt, invoked_line},
      {"log cannot be written, marker can",
       [&](const std::string& t) {
         with_desktop(t);
         std::filesystem::create_directory(t + "/tovrel-oauth.log");
         return t;
       },
       [](auto& t) { return t; }, true, marker_line, std::nullopt},
      {"unwritable folder (HOME names a file)",
       [](const std::string& t) {
         // HOME names a plain file, so neither file can be created beneath it.
         write_file(t + "/plain-file", "");
         return t + "/plain-file";
       },
       [](auto& t) { return t + "/plain-file"; }, true, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    // Sets or unsets HOME for this row only.
    ScopedEnv home("HOME", c.prepare(tmp.path()));
    const std::string dir = diagnostics_dir();
    // ASSERT ends the whole test, not just this row, since the later checks rely on the folder.
    ASSERT_EQ(dir, c.dir(tmp.path()));
    EXPECT_EQ(marker_path(dir), dir + "/Desktop/tovrel-oauth-RAN.txt");
    EXPECT_EQ(log_path(dir), dir + "/tovrel-oauth.log");
    if (!c.write) continue;

    // The same two calls the sign-in command makes, in the same order.
    write_run_marker(dir, address);
    SigninLog log(dir, 77);
    log.write_invoked(address);
    log.close();

    auto marker = read_file(marker_path(dir));
    auto log_text = read_file(log_path(dir));
    // A folder in the way reads as no file.
    if (std::filesystem::is_directory(marker_path(dir))) marker.reset();
    if (std::filesystem::is_directory(log_path(dir))) log_text.reset();
    EXPECT_EQ(marker, c.marker);
    EXPECT_EQ(log_text, c.log);
  }
}

}  // namespace
}  // namespace tovrelunka
