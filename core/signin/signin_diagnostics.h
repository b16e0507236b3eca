// The two files that every browser sign-in attempt leaves behind: a marker
// in the desktop folder that shows the latest address the command tried to
// open, and an append-only log with two lines per attempt. The program never
// reads them back, and every failure to write them is silent: the command's
// answer to the page never depends on them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "files.h"
#include "utf8.h"  // is_valid_utf8, for callers of this header

namespace tovrelunka {

// First word of the marker line: the native side wrote it, not the page.
inline constexpr char MARKER_WORD[] = "NATIVE";
inline constexpr char MARKER_FILE[] = "/Desktop/tovrel-oauth-RAN.txt";
inline constexpr char LOG_FILE[] = "/tovrel-oauth.log";

// The folder of both files: HOME when it is set and valid UTF-8 (an empty
// value included), "/tmp" otherwise. Read afresh on every call.
std::string diagnostics_dir();

// The files' paths: the folder text joined as it stands, nothing normalised.
std::string marker_path(std::string_view dir);
std::string log_path(std::string_view dir);

// Replaces the marker file with the single line
// "NATIVE open_oauth_signin ran for url=<address>\n". Never creates a folder;
// every failure is dropped.
void write_run_marker(std::string_view dir, std::string_view address);

// Whole seconds since 1970-01-01T00:00:00Z, truncated; 0 before that instant.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point when);
std::uint64_t unix_seconds_now();

// `bytes` decoded as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// `text` (UTF-8; invalid sequences become U+FFFD) in double quotes, with
// backslash and double quote escaped by a backslash, tab, carriage return,
// line feed and NUL as \t \r \n \0, and combining marks and characters that
// are not printable as \u{hex}. Everything else is kept, so the result never
// holds a line break.
std::string quote_escaped(std::string_view text);

// The sign-in log as one call sees it: opened for appending when constructed
// (created when missing), with the call's timestamp taken right after the
// attempt to open, whether it succeeded or not. Each line goes to the file in
// a single write, so lines of concurrent calls never mix within a line. The
// line writers do nothing when the log did not open and drop write errors.
class SigninLog {
 public:
  explicit SigninLog(std::string_view dir);
  // As above with a given timestamp (for tests).
  SigninLog(std::string_view dir, std::uint64_t timestamp);
  ~SigninLog();
  SigninLog(const SigninLog&) = delete;
  SigninLog& operator=(const SigninLog&) = delete;

  bool is_open() const { return file_.valid(); }
  std::uint64_t timestamp() const { return timestamp_; }

  // "[<ts>] open_oauth_signin invoked, url=<address>"
  void write_invoked(std::string_view address);
  // "[<ts>] '<program>' spawn-err: <error>"
  void write_spawn_error(std::string_view program, std::string_view error);
  // "[<ts>] '<program>' exit=<status> stdout=<quoted> stderr=<quoted>", with
  // `status` the status text of how the program ended (exit_status_text for
  // an exit code) and the outputs as raw bytes.
  void write_exit(std::string_view program, std::string_view status, std::string_view out,
                  std::string_view err);
  // Releases the handle; further lines are dropped.
  void close();

 private:
  void open(std::string_view dir);
  void append_line(const std::string& line);

  FileHandle file_;
  std::uint64_t timestamp_ = 0;
};

}  // namespace tovrelunka
