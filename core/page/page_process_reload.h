// A window whose page process ended goes back to the start page, which
// forwards to the service: a blank window helps nobody. Repeated ends wait
// longer each time (PAGE_PROCESS_RELOAD_SCHEDULE). A load started while the
// reload waits (a sign-in link's redeem, say) brings a page process of its
// own and is newer: the reload gives way to it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "back_off.h"
#include "page_loads.h"

namespace tovrelunka {

// At once the first time, then 1 s, 2 s, 4 s, ... up to a minute; a page
// that ran for two minutes starts afresh.
inline constexpr RetrySchedule PAGE_PROCESS_RELOAD_SCHEDULE{
    std::chrono::milliseconds(0), std::chrono::seconds(1), std::chrono::seconds(60),
    std::chrono::seconds(120)};

class PageProcessReload {
 public:
  explicit PageProcessReload(const PageLoads& loads) : loads_(loads) {}

  struct Reload {
    std::uint64_t ticket = 0;  // pass to timer_fired when the wait is over
    std::chrono::milliseconds delay{};
  };
  // The page process ended at `now`: the reload to wait for. It replaces
  // one still waiting.
  Reload page_process_ended(std::chrono::steady_clock::time_point now);
  // The wait for `ticket` is over: true when the start page is to be loaded
  // now.
  bool timer_fired(std::uint64_t ticket);

 private:
  const PageLoads& loads_;
  RetryState back_off_;
  struct Waiting {
    std::uint64_t ticket = 0;
    PageLoads::Mark ended_at = 0;
  };
  std::optional<Waiting> waiting_;
  std::uint64_t tickets_ = 0;
};

}  // namespace tovrelunka
