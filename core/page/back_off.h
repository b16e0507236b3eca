// Waits between repeated attempts: reloads after the page process ended,
// retries of a service that cannot be reached.
#pragma once

#include <chrono>

namespace tovrelunka {

// The first attempt of a run waits `first_delay` (zero for "at once"); each
// later one waits twice the one before, starting from `step` and never more
// than `cap`. A run ends when `quiet` has passed since its last attempt, or
// on reset_retries.
struct RetrySchedule {
  std::chrono::milliseconds first_delay;
  std::chrono::milliseconds step;
  std::chrono::milliseconds cap;
  std::chrono::milliseconds quiet;
};

struct RetryState {
  int attempts = 0;  // in the current run
  std::chrono::steady_clock::time_point last{};
};

// Records an attempt at `now` and answers how long to wait before making it.
std::chrono::milliseconds next_retry_delay(RetryState& state, const RetrySchedule& schedule,
                                           std::chrono::steady_clock::time_point now);
void reset_retries(RetryState& state);

}  // namespace tovrelunka
