/*
 * Tells the shell when to start, restart or stop the bound timer. It remembers whether the timer
 * runs and which service address it watches. When the timer fires, the shared PageLoads tells a
 * stalled load apart from none.
 */
#include "load_bound.h"

#include "page_policy.h"

namespace tovrelunka {

std::string load_bound_reason() {
  return "The service did not answer within " + std::to_string(SERVICE_LOAD_BOUND.count()) +
         " s.";
}

BoundTimer LoadBound::watch(std::string_view url) {
  // Only the service's loads are bounded.
  running_ = is_service_origin(url);
  if (!running_) return BoundTimer::Stop;
  watched_ = std::string(url);
  return BoundTimer::Start;
}

// Keep, not Start, when no timer runs, so progress on an unwatched load starts nothing.
BoundTimer LoadBound::progressed() const { return running_ ? BoundTimer::Start : BoundTimer::Keep; }

BoundTimer LoadBound::load_ended() {
  running_ = false;
  return BoundTimer::Stop;
}

std::optional<std::string> LoadBound::timer_fired() {
  running_ = false;
  if (!loads_.under_way()) return std::nullopt;
  return watched_;
}

}  // namespace tovrelunka
