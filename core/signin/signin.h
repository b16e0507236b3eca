// The page command `open_oauth_signin`: opens the service's sign-in page in
// the user's browser through the opener program "start", waits for the
// opener, and answers the page with success or a failure text. Every call
// leaves its trace in the diagnostic files (signin_diagnostics.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "process.h"
#include "result.h"

namespace tovrelunka {

inline constexpr char OPEN_OAUTH_SIGNIN[] = "open_oauth_signin";
inline constexpr char OPENER_PROGRAM[] = "start";
// Sign-in calls that may wait for their openers at the same time. Each call
// runs on a thread of its own, so no call waits behind another's opener; a
// call beyond this bound is answered at once with SIGNIN_BUSY_TEXT.
inline constexpr std::size_t MAX_PENDING_SIGNINS = 16;
inline constexpr char SIGNIN_BUSY_TEXT[] =
    "too many sign-ins are waiting for the browser; try again once one has ended";

// The opener could not be started; `text` is the launcher's error text.
struct LaunchFailed {
  std::string text;
};

// The opener was started and has ended (or was stopped at the time limit).
struct Exited {
  ProcessEnd end = ProcessEnd::kExited;
  std::uint32_t code = 0;                   // exit code, for ProcessEnd::kExited
  int signal = 0;                           // for ProcessEnd::kSignaled
  std::chrono::milliseconds time_limit{0};  // for ProcessEnd::kTimedOut
  std::string stdout_bytes;                 // raw bytes
  std::string stderr_bytes;                 // raw bytes
};

using OpenerOutcome = std::variant<LaunchFailed, Exited>;

// SERVICE_BASE_URL + "/auth/signin?callbackUrl=" + SERVICE_BASE_URL +
// "/auth/desktop-bridge&auto=1", joined as plain text with nothing escaped.
std::string build_signin_url();

// "ExitStatus(ExitStatus(<code>))".
std::string exit_status_text(std::uint32_t code);

// How the opener ended, as written in the log's exit line and the failure
// text: exit_status_text for an exit code; our own texts for an end by a
// signal ("signal 9 (SIGKILL)") and for the time limit.
std::string ending_text(const Exited& exited);

// Starts `program` with `address` as its single argument and waits for it.
OpenerOutcome run_opener(std::string_view program, std::string_view address,
                         const ProcessOptions& options = {});

// The failure text for an outcome, or success (exit code 0).
Status judge_outcome(std::string_view address, const OpenerOutcome& outcome);

// One whole call on the calling thread: address, marker file, log open and
// invoked line, opener, outcome line, judgement, log closed. `options` lets
// tests choose where the opener is looked up and the time limit.
Status open_oauth_signin(const ProcessOptions& options);
Status open_oauth_signin();

// The bridge's entry point for named commands. When `name` is exactly
// "open_oauth_signin", starts the command on a thread of its own and returns
// true at once; `answer` is then called once, on that thread, with the
// command's result, within the opener's time limit from this call (not at
// all when the program ends first: see end_process_groups). Every
// call starts its own opener, so a second click while one is pending asks
// the browser again. Beyond MAX_PENDING_SIGNINS calls at once, or when no
// thread can be started, the call still writes its marker and log lines and
// is answered at once with a failure. Any other name: false, and `answer` is
// never called. The page's arguments are not taken.
bool dispatch_command(std::string_view name, std::function<void(Status)> answer);
// As above with the opener looked up per `options` (for tests).
bool dispatch_command(std::string_view name, std::function<void(Status)> answer,
                      const ProcessOptions& options);

}  // namespace tovrelunka
