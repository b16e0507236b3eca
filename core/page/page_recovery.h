// How a window recovers when its page cannot be shown: the load bound, the
// retry page and the reload after the page process ended, fed from one
// sequence of the window's main-frame loads (PageLoads), so that a decision
// waiting for a later moment gives way to any load started in between.
//
// The window shell reports what the engine does and what its timers say,
// and carries out the answers: it runs the load bound's timer and the
// reload's timer, calls retry_turn on the next turn of the event loop,
// stops a load, shows the retry page, loads the start page.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "load_bound.h"
#include "page_loads.h"
#include "page_process_reload.h"
#include "retry_page.h"

namespace tovrelunka {

struct RecoveryAnswer {
  BoundTimer load_bound = BoundTimer::Keep;
  bool stop_loading = false;                // stop the engine's load under way
  std::optional<std::uint64_t> retry_turn;  // call retry_turn(ticket) on the next turn
  // From retry_turn: show the retry page (`retry_page`, automatic retry in
  // `retry_seconds`), or it was skipped for a newer load.
  std::optional<std::string> retry_page;
  int retry_seconds = 0;
  bool retry_page_skipped = false;
  // After the page process ended: call reload_timer_fired(ticket) after
  // `delay` (the one timer, restarted).
  std::optional<PageProcessReload::Reload> reload;
  bool load_start_page = false;  // load the start page now
};

class PageRecovery {
 public:
  using Clock = std::chrono::steady_clock;

  // A main-frame navigation to `url` goes ahead (the engine may still
  // report its load later, or never: a navigation within the document).
  RecoveryAnswer navigation(std::string_view url);
  RecoveryAnswer load_started(std::string_view url);
  RecoveryAnswer load_progressed();
  RecoveryAnswer load_ended(const LoadEnd& end);
  // The load bound's timer ran out.
  RecoveryAnswer load_bound_fired();
  RecoveryAnswer retry_turn(std::uint64_t ticket, Clock::time_point now);
  RecoveryAnswer page_process_ended(Clock::time_point now);
  RecoveryAnswer reload_timer_fired(std::uint64_t ticket);

 private:
  PageLoads loads_;
  LoadBound bound_{loads_};
  RetryPage retry_{loads_};
  PageProcessReload reload_{loads_};
};

}  // namespace tovrelunka
