/*
 * Computes the wait before each attempt from a RetrySchedule and a run's attempt count.
 */
#include "back_off.h"

#include <algorithm>

namespace tovrelunka {

std::chrono::milliseconds next_retry_delay(RetryState& state, const RetrySchedule& schedule,
                                           std::chrono::steady_clock::time_point now) {
  // A gap of at least `quiet` since the last attempt starts a new run.
  if (state.attempts > 0 && now - state.last >= schedule.quiet) state.attempts = 0;
  std::chrono::milliseconds delay = schedule.first_delay;
  if (state.attempts > 0) {
    delay = schedule.step;
    // Doubling stops once the cap is reached, so a long run cannot overflow. With step 1s and cap
    // 60s, the eighth attempt gets 64s, clipped to 60s.
    for (int i = 1; i < state.attempts && delay < schedule.cap; ++i) delay *= 2;
    delay = std::min(delay, schedule.cap);
  }
  ++state.attempts;
  state.last = now;
  return delay;
}

void reset_retries(RetryState& state) { state = RetryState{}; }

}  // namespace tovrelunka
