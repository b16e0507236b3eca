/*
 * Runs the same sign-in command, but each call runs on a detached thread of its own, and the
 * counter pending_signins limits how many may wait at once. The counter goes up in
 * dispatch_command and down when the thread ends or could not start. refuse_signin writes the same
 * marker and log lines as a launch failure and returns the judged failure. As a result, a call
 * refused for being busy and a thread that could not start both appear in the diagnostic files as
 * spawn errors.
 */
#include "signin.h"

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

#include "config.h"
#include "signin_diagnostics.h"

namespace tovrelunka {
namespace {

std::string limit_text(std::chrono::milliseconds limit) {
  // Example: 2000 ms gives "2 s" and 2500 ms gives "2500 ms".
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

// Calls now waiting for their openers.
std::atomic<std::size_t> pending_signins{0};

// A call that cannot run its opener: its marker and log lines as for a
// launch failure, and its answer, at once.
Status refuse_signin(const std::string& reason) {
  const std::string address = build_signin_url();
  const std::string dir = diagnostics_dir();
  write_run_marker(dir, address);
  SigninLog log(dir);
  log.write_invoked(address);
  log.write_spawn_error(OPENER_PROGRAM, reason);
  // The result reads "failed to launch 'start <address>': <reason>".
  Status result = judge_outcome(address, LaunchFailed{reason});
  log.close();
  return result;
}

}  // namespace

std::string build_signin_url() {
  std::string url = SERVICE_BASE_URL;
  url += "/auth/signin?callbackUrl=";
  url += SERVICE_BASE_URL;
  url += "/auth/desktop-bridge&auto=1";
  return url;
}

std::string exit_status_text(std::uint32_t code) {
  return "ExitStatus(ExitStatus(" + std::to_string(code) + "))";
}

std::string ending_text(const Exited& exited) {
  switch (exited.end) {
    case ProcessEnd::kExited:
      return exit_status_text(exited.code);
    case ProcessEnd::kSignaled: {
      std::string text = "signal " + std::to_string(exited.signal);
      if (std::string name = signal_name(exited.signal); !name.empty()) text += " (" + name + ")";
      return text;
    }
    case ProcessEnd::kTimedOut:
      return "stopped at the time limit of " + limit_text(exited.time_limit);
  }
  return {};
}

OpenerOutcome run_opener(std::string_view program, std::string_view address,
                         const ProcessOptions& options) {
  auto ran = run_process(program, {std::string(address)}, options);
  if (!ran) return LaunchFailed{ran.error().text};
  Exited exited;
  exited.end = ran->end;
  exited.code = ran->exit_code;
  exited.signal = ran->signal;
  exited.time_limit = options.time_limit;
  exited.stdout_bytes = std::move(ran->stdout_bytes);
  exited.stderr_bytes = std::move(ran->stderr_bytes);
  return exited;
}

Status judge_outcome(std::string_view address, const OpenerOutcome& outcome) {
  const std::string command = std::string(OPENER_PROGRAM) + " " + std::string(address);
  if (const auto* failed = std::get_if<LaunchFailed>(&outcome)) {
    return fail("failed to launch '" + command + "': " + failed->text);
  }
  const auto& exited = std::get<Exited>(outcome);
  // Only a normal exit with code 0 succeeds; signals, the time limit and non-zero codes fail with
  // the decoded stderr.
  if (exited.end == ProcessEnd::kExited && exited.code == 0) return {};
  const std::string err = utf8_lossy(exited.stderr_bytes);
  if (exited.end == ProcessEnd::kTimedOut) {
    return fail("'" + command + "' did not end within the time limit of " +
                limit_text(exited.time_limit) + " and was stopped: " + err);
  }
  return fail("'" + command + "' exited with " + ending_text(exited) + ": " + err);
}

Status open_oauth_signin(const ProcessOptions& options) {
  const std::string address = build_signin_url();

  const std::string dir = diagnostics_dir();
  write_run_marker(dir, address);

  SigninLog log(dir);
  log.write_invoked(address);

  const OpenerOutcome outcome = run_opener(OPENER_PROGRAM, address, options);

  if (const auto* failed = std::get_if<LaunchFailed>(&outcome)) {
    log.write_spawn_error(OPENER_PROGRAM, failed->text);
  } else {
    const auto& exited = std::get<Exited>(outcome);
    log.write_exit(OPENER_PROGRAM, ending_text(exited), exited.stdout_bytes, exited.stderr_bytes);
  }

  Status result = judge_outcome(address, outcome);
  log.close();
  return result;
}

Status open_oauth_signin() { return open_oauth_signin(ProcessOptions{}); }

bool dispatch_command(std::string_view name, std::function<void(Status)> answer,
                      const ProcessOptions& options) {
  if (name != OPEN_OAUTH_SIGNIN) return false;
  // fetch_add returns the earlier count. With a bound of 16, the seventeenth call running at once
  // sees 16, is refused, and takes back its own increment.
  if (pending_signins.fetch_add(1) >= MAX_PENDING_SIGNINS) {
    --pending_signins;
    answer(refuse_signin(SIGNIN_BUSY_TEXT));
    return true;
  }
  // Shared so that the thread's lambda and the catch branch reach the same answer.
  auto shared_answer = std::make_shared<std::function<void(Status)>>(std::move(answer));
  try {
    // Detached: a call still waiting for its opener must not hold up the
    // program's end (its opener is ended with the program, see
    // end_process_groups).
    std::thread([options, shared_answer] {
      Status result = open_oauth_signin(options);
      // The slot is freed before the answer is delivered, so a new call made from within the
      // answer is not counted against this one.
      --pending_signins;
      // An opener ended with the program: the page and the bridge are
      // going, and nobody waits for the answer.
      if (process_groups_ended()) return;
      (*shared_answer)(std::move(result));
    }).detach();
  } catch (const std::system_error& e) {
    // std::thread throws std::system_error when it cannot start a thread. The slot is released and
    // the answer is given on the calling thread.
    --pending_signins;
    (*shared_answer)(refuse_signin(std::string("failed to start the sign-in task: ") + e.what()));
  }
  return true;
}

bool dispatch_command(std::string_view name, std::function<void(Status)> answer) {
  return dispatch_command(name, std::move(answer), ProcessOptions{});
}

}  // namespace tovrelunka
