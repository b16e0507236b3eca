/*
 * Runs the page command that opens the sign-in address through an opener program, on a shared
 * worker pool. open_oauth_signin performs a whole call in order: build the address, write the
 * marker, open the log and write the invoked line, run the opener, log its outcome, judge it and
 * close the log. dispatch_command accepts only the command's name and posts that sequence to
 * signin_pool. The answer is called from the worker with the result, or at once if posting fails.
 */
#include "core/signin.h"

#include <memory>

#include "core/config.h"
#include "core/signin_diagnostics.h"
#include "core/task_pool.h"

namespace tovrelunka {
namespace {

std::string limit_text(std::chrono::milliseconds limit) {
  // Whole seconds are shown in s and anything else in ms: 30000 gives "30 s" and 1500 gives "1500
  // ms".
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

// The pool is created on the first call and never destroyed: a call still
// waiting for its opener must not hold up the program's end.
TaskPool& signin_pool() {
  static TaskPool* pool = new TaskPool(SIGNIN_WORKERS);
  return *pool;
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
      // The name is added only when signal_name knows the number.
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
  // Only a normal exit with code 0 succeeds. Every other ending fails, with stderr decoded lossily
  // as UTF-8 and appended.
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

  // The log stays open while the opener runs, so the outcome line goes to the same handle as the
  // invoked line.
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
  // The shared pointer lets the posted task and the failure branch below reach the same answer,
  // which is moved in only once.
  auto shared_answer = std::make_shared<std::function<void(Status)>>(std::move(answer));
  Status posted = signin_pool().post(
      [options, shared_answer] { (*shared_answer)(open_oauth_signin(options)); });
  // Without a worker the call cannot run; the page still gets its answer.
  if (!posted) {
    (*shared_answer)(fail("failed to start the sign-in task: " + posted.error().text));
  }
  // Returns true once the name matches, even if posting failed, because the answer has already
  // been given.
  return true;
}

bool dispatch_command(std::string_view name, std::function<void(Status)> answer) {
  return dispatch_command(name, std::move(answer), ProcessOptions{});
}

}  // namespace tovrelunka
