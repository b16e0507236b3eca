// The retry page: shown in place of the service when a main-frame load of it
// cannot reach it (a connection or name lookup error), a gateway answers for
// it (502, 503, 504), or the load bound stopped it. It says why, offers "Try
// again" and retries by itself after a wait that grows with each attempt
// (RETRY_PAGE_SCHEDULE); a page of the service that loads ends the run.
//
// It is shown one turn of the event loop after the failure, once the engine
// has finished with the failed load; a load started in that turn is newer
// than the failure and is not replaced (the back-off then stays where it
// was). Several failures in one turn give one page, the first one's.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "back_off.h"
#include "page_loads.h"

namespace tovrelunka {

// Automatic retries from the retry page: 3 s, then 6 s, 12 s, ... up to a
// minute. A page of the service that loads ends the run.
inline constexpr RetrySchedule RETRY_PAGE_SCHEDULE{
    std::chrono::seconds(3), std::chrono::seconds(6), std::chrono::seconds(60),
    std::chrono::hours(24)};

// A gateway in front of the service answered for it (502, 503, 504): the
// service is as good as unreachable, and the retry page takes over. Any other
// status is the service's own answer and its page shows.
bool is_gateway_failure(int http_status);

// The retry page's line for a gateway's answer: "The service answered 503
// Service Unavailable.".
std::string gateway_failure_reason(int http_status);

// Where "Try again" leads after a load of `failed_address` failed: that
// address when it is on the service, otherwise the service's home page.
std::string retry_page_address(std::string_view failed_address);

// The retry page's document (retry_page.html): a short message, a "Try
// again" button and an automatic retry after `retry_after_seconds`, both
// going to retry_page_address(`failed_address`). `reason` is the line under
// the heading (shown as text); empty gives "Check your network connection."
std::string retry_page_html(std::string_view failed_address, int retry_after_seconds,
                            std::string_view reason = {});

// How a main-frame load ended, as the engine reports it.
struct LoadEnd {
  enum class Status { Succeeded, Failed, Stopped };
  // Where a failure comes from: the service's answer had an error status,
  // the connection failed, the name lookup failed, anything else.
  enum class Failure { None, HttpStatus, Connection, NameLookup, Other };
  Status status = Status::Succeeded;
  std::string url;
  bool error_page = false;  // the engine shows its own error page
  Failure failure = Failure::None;
  int code = 0;  // the HTTP status for Failure::HttpStatus
};

class RetryPage {
 public:
  explicit RetryPage(const PageLoads& loads) : loads_(loads) {}

  // A main-frame load ended. Answers a ticket when the retry page is to
  // take its place: pass it to turn() on the next turn of the event loop.
  std::optional<std::uint64_t> load_ended(const LoadEnd& end);
  // The load bound stopped the load of `address`.
  std::optional<std::uint64_t> load_stalled(std::string_view address);

  struct Turn {
    enum class Kind {
      None,     // not the pending ticket: nothing to do
      Skipped,  // a load started since the failure: it stays
      Show,     // show `html` (no base address: it has no origin of its own)
    };
    Kind kind = Kind::None;
    std::string html;
    int seconds = 0;  // to the automatic retry
  };
  Turn turn(std::uint64_t ticket, std::chrono::steady_clock::time_point now);

 private:
  std::optional<std::uint64_t> fail(std::string_view address, std::string reason);

  const PageLoads& loads_;
  RetryState back_off_;
  struct Pending {
    std::uint64_t ticket = 0;
    PageLoads::Mark failed_at = 0;
    std::string address;
    std::string reason;
  };
  std::optional<Pending> pending_;
  std::uint64_t tickets_ = 0;
};

}  // namespace tovrelunka
