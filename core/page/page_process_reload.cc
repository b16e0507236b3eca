/*
 * Each end of the page process takes a fresh ticket and records the PageLoads mark. Only the
 * latest ticket's timer loads the start page, and only if no load has started since.
 */
#include "page_process_reload.h"

namespace tovrelunka {

PageProcessReload::Reload PageProcessReload::page_process_ended(
    std::chrono::steady_clock::time_point now) {
  waiting_ = Waiting{++tickets_, loads_.mark()};
  return {waiting_->ticket, next_retry_delay(back_off_, PAGE_PROCESS_RELOAD_SCHEDULE, now)};
}

bool PageProcessReload::timer_fired(std::uint64_t ticket) {
  if (!waiting_ || waiting_->ticket != ticket) return false;
  const Waiting due = *waiting_;
  waiting_.reset();
  return !loads_.started_since(due.ended_at);
}

}  // namespace tovrelunka
