// The bound on a main-frame load of the service that makes no progress: the
// engine itself never gives up on a service that accepts the connection and
// does not answer. After SERVICE_LOAD_BOUND without progress the load is
// stopped and the retry page takes over.
//
// The shell runs the timer; this class says when to start (or start afresh)
// and stop it, and what the timer's running out means.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "page_loads.h"

namespace tovrelunka {

inline constexpr std::chrono::seconds SERVICE_LOAD_BOUND{25};

// The retry page's line after a load was stopped by the bound.
std::string load_bound_reason();

// What to do with the bound's timer.
enum class BoundTimer {
  Keep,   // leave it as it is
  Start,  // start it, afresh if it runs (SERVICE_LOAD_BOUND)
  Stop,
};

class LoadBound {
 public:
  explicit LoadBound(const PageLoads& loads) : loads_(loads) {}

  // A main-frame navigation that goes ahead, or a main-frame load started,
  // to `url`: a load of the service is watched, any other ends the watch
  // (it replaces the one under watch).
  BoundTimer watch(std::string_view url);
  // The load made progress: its bound starts afresh.
  BoundTimer progressed() const;
  // The load ended (succeeded, failed or stopped).
  BoundTimer load_ended();
  // The timer ran out: the address of the load to stop and replace with the
  // retry page. None when no load is under way (a navigation within the
  // document loads nothing, so it cannot stall).
  std::optional<std::string> timer_fired();

 private:
  const PageLoads& loads_;
  std::string watched_;
  bool running_ = false;  // the timer runs
};

}  // namespace tovrelunka
