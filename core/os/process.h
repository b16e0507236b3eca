// Process launcher: finds a program by name, starts it with arguments and no
// command interpreter, collects everything it writes to standard output and
// standard error, and waits for it to end, within a time limit.
// One implementation file per platform.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace tovrelunka {

// Error text of a launch whose program name matches no executable file.
inline constexpr char PROGRAM_NOT_FOUND[] = "program not found";

// Default bound on the wait for a started program.
inline constexpr std::chrono::milliseconds DEFAULT_PROCESS_TIME_LIMIT{120'000};

// Where a program is looked up and how long it may run. The defaults are
// those of the running program; tests replace the folders with their own.
struct ProcessOptions {
  // The running program's own folder, searched first. Empty optional: the
  // folder that holds the running executable.
  std::optional<std::string> program_dir;
  // Searched next, in this order. Empty optional: the platform's system
  // folders (see default_system_dirs()).
  std::optional<std::vector<std::string>> system_dirs;
  // The executable search path, searched last. Empty optional: the value of
  // the environment variable PATH at the time of the call.
  std::optional<std::string> search_path;
  std::chrono::milliseconds time_limit = DEFAULT_PROCESS_TIME_LIMIT;
};

// How a started program ended.
enum class ProcessEnd {
  kExited,    // ended on its own with `exit_code`
  kSignaled,  // ended by the signal `signal`
  kTimedOut,  // still running at the time limit: stopped and reaped
};

struct ProcessResult {
  ProcessEnd end = ProcessEnd::kExited;
  std::uint32_t exit_code = 0;  // meaningful for kExited only
  int signal = 0;               // meaningful for kSignaled only
  std::string stdout_bytes;     // raw bytes, everything read
  std::string stderr_bytes;
};

// The platform's system folders for programs, in search order.
std::vector<std::string> default_system_dirs();

// The folder that holds the running executable, or empty when unknown.
std::string running_program_dir();

// The folders find_executable searches, in order: the program's own folder,
// the system folders, then the entries of the search path split at
// `separator`. With `strip_quotes` an entry in double quotes loses them (a
// Windows search path may quote a folder). Entries are answered as they
// stand; the caller skips empty and relative ones.
std::vector<std::string> program_search_folders(const ProcessOptions& options, char separator,
                                                bool strip_quotes);

// Finds the executable file for `name`: the program's own folder first, then
// the system folders, then the folders of the search path, with the
// platform's executable suffix added to a name that has none. A name that
// holds a folder separator is taken as a path as it stands. Empty or
// relative search-path entries are skipped, so that the working folder is
// never searched. Fails with PROGRAM_NOT_FOUND.
Result<std::string> find_executable(std::string_view name, const ProcessOptions& options);

// Starts the executable found for `name` with `args` as its arguments
// (argument 0 is `name` itself), no command interpreter, an empty standard
// input and both output streams on pipes that are read at the same time.
// The program runs in a process group of its own (on Windows, a job object
// of its own), which holds whatever it starts in turn.
// Waits for it to end, at most `options.time_limit`; a program still running
// then is killed with its whole group, reaped and reported as kTimedOut.
// What a program that ended in time leaves running (a browser it started)
// is left alone. Fails only when the
// program could not be started (PROGRAM_NOT_FOUND, or the system's
// description of the error followed by " (os error N)"), or in the rare case
// that its end cannot be observed (the program ignores SIGCHLD, so children
// are reaped by the system).
Result<ProcessResult> run_process(std::string_view name, const std::vector<std::string>& args,
                                  const ProcessOptions& options);

// Kills the group of every program that run_process is still waiting for,
// and of every one it starts from now on, at once: for the program's end, so
// that no opener (nor anything it started) outlives it.
void end_process_groups();

// True once end_process_groups has been called: a caller whose program was
// ended that way learns that the program is ending (and that nobody waits
// for an answer any more).
bool process_groups_ended();

// The short name of signal `signal` ("SIGKILL"), or empty when unknown.
std::string signal_name(int signal);

// "<system description> (os error N)" for the error number `errnum`.
std::string os_error_text(int errnum);

}  // namespace tovrelunka
