/*
 * Passes each engine event to the load bound, the retry page and the process reload, and gathers
 * their orders into one RecoveryAnswer for the shell. It updates the shared PageLoads before
 * asking the parts, so they see the load's start or end.
 */
#include "page_recovery.h"

namespace tovrelunka {

RecoveryAnswer PageRecovery::navigation(std::string_view url) {
  // Unlike load_started, this counts no load, so only load_started moves the mark that waiting
  // decisions compare against.
  RecoveryAnswer answer;
  answer.load_bound = bound_.watch(url);
  return answer;
}

RecoveryAnswer PageRecovery::load_started(std::string_view url) {
  loads_.started();
  RecoveryAnswer answer;
  answer.load_bound = bound_.watch(url);
  return answer;
}

RecoveryAnswer PageRecovery::load_progressed() {
  RecoveryAnswer answer;
  answer.load_bound = bound_.progressed();
  return answer;
}

RecoveryAnswer PageRecovery::load_ended(const LoadEnd& end) {
  loads_.ended();
  RecoveryAnswer answer;
  answer.load_bound = bound_.load_ended();
  answer.retry_turn = retry_.load_ended(end);
  return answer;
}

RecoveryAnswer PageRecovery::load_bound_fired() {
  RecoveryAnswer answer;
  const auto stalled = bound_.timer_fired();
  // A firing with no load under way gives an empty answer: there is nothing to stop or retry.
  if (!stalled) return answer;
  answer.stop_loading = true;
  answer.retry_turn = retry_.load_stalled(*stalled);
  return answer;
}

RecoveryAnswer PageRecovery::retry_turn(std::uint64_t ticket, Clock::time_point now) {
  RecoveryAnswer answer;
  RetryPage::Turn turn = retry_.turn(ticket, now);
  // None leaves the answer empty; Skipped only flags that the retry page was not shown.
  switch (turn.kind) {
    case RetryPage::Turn::Kind::None:
      break;
    case RetryPage::Turn::Kind::Skipped:
      answer.retry_page_skipped = true;
      break;
    case RetryPage::Turn::Kind::Show:
      answer.retry_page = std::move(turn.html);
      answer.retry_seconds = turn.seconds;
      break;
  }
  return answer;
}

RecoveryAnswer PageRecovery::page_process_ended(Clock::time_point now) {
  RecoveryAnswer answer;
  answer.reload = reload_.page_process_ended(now);
  return answer;
}

RecoveryAnswer PageRecovery::reload_timer_fired(std::uint64_t ticket) {
  RecoveryAnswer answer;
  answer.load_start_page = reload_.timer_fired(ticket);
  return answer;
}

}  // namespace tovrelunka
