/*
 * Decides when a failed or stalled main-frame load of the service gives way to the retry page, and
 * builds that page. Both kinds of failure go through fail(), which holds at most one pending
 * failure with its ticket and the load mark of that moment. turn() later either skips it, when a
 * load has started since, or fills the template with the escaped address, the clamped wait and the
 * reason.
 */
#include "retry_page.h"

#include <algorithm>

#include "build_settings.h"
#include "load_bound.h"
#include "markup.h"
#include "page_policy.h"
#include "retry_page_template.h"
#include "url.h"

namespace tovrelunka {
namespace {

// Replaces each "{{name}}" of `text` by its value, in one pass: a value is
// never searched for names itself. An unknown name stays as it is.
std::string fill(std::string_view text,
                 std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string out;
  out.reserve(text.size() + 256);
  while (!text.empty()) {
    // Text up to the next "{{" is copied as is, and the name runs to the first "}}" after it:
    // "a{{seconds}}b" with seconds 7 gives "a7b".
    const size_t open = text.find("{{");
    if (open == std::string_view::npos) break;
    out += text.substr(0, open);
    text.remove_prefix(open);
    const size_t close = text.find("}}");
    const std::string_view name =
        close == std::string_view::npos ? std::string_view() : text.substr(2, close - 2);
    const auto value = std::find_if(values.begin(), values.end(),
                                    [name](const auto& v) { return v.first == name; });
    // An unknown or unclosed name keeps only its "{{", and scanning resumes right after it, so
    // "{{x}}" comes out unchanged.
    if (value == values.end()) {
      out += "{{";
      text.remove_prefix(2);
      continue;
    }
    out += value->second;
    text.remove_prefix(close + 2);
  }
  out += text;
  return out;
}

}  // namespace

bool is_gateway_failure(int http_status) {
  return http_status == 502 || http_status == 503 || http_status == 504;
}

std::string gateway_failure_reason(int http_status) {
  std::string text = "The service answered " + std::to_string(http_status);
  switch (http_status) {
    case 502:
      text += " Bad Gateway";
      break;
    case 503:
      text += " Service Unavailable";
      break;
    case 504:
      text += " Gateway Timeout";
      break;
    default:
      break;
  }
  return text + ".";
}

std::string retry_page_address(std::string_view failed_address) {
  auto parsed = parse_url(failed_address);
  // Only an address that parses, is on the service and has no user name or password is kept, in
  // its parsed form; anything else, the empty string included, leads to the home page.
  if (parsed && is_service_origin(failed_address) && parsed->username().empty() &&
      parsed->password().empty()) {
    return parsed->href();
  }
  return std::string(SERVICE_BASE_URL) + "/";
}

std::string retry_page_html(std::string_view failed_address, int retry_after_seconds,
                            std::string_view reason) {
  const std::string target = html_escape(retry_page_address(failed_address));
  // The wait is held to 1..3600 seconds: 0 shows 1, and 99999 shows 3600.
  const std::string seconds = std::to_string(std::clamp(retry_after_seconds, 1, 3600));
  const std::string why =
      html_escape(reason.empty() ? std::string_view("Check your network connection.") : reason);
  return fill(retry_page_template(), {{"reason", why}, {"seconds", seconds}, {"target", target}});
}

std::optional<std::uint64_t> RetryPage::load_ended(const LoadEnd& end) {
  if (end.status == LoadEnd::Status::Succeeded && !end.error_page && is_service_origin(end.url)) {
    // A successful load of the service that is not the engine's error page ends the run, so the
    // next failure starts again at the schedule's first wait.
    reset_retries(back_off_);
    return std::nullopt;
  }
  if (end.status != LoadEnd::Status::Failed || !is_service_origin(end.url)) return std::nullopt;
  // Only a service that cannot be reached, or whose gateway answers for it,
  // gets the page with "Try again"; other failures keep the engine's own
  // error page, and any other status the service's own page.
  switch (end.failure) {
    case LoadEnd::Failure::HttpStatus:
      if (!is_gateway_failure(end.code)) return std::nullopt;
      return fail(end.url, gateway_failure_reason(end.code));
    case LoadEnd::Failure::Connection:
    case LoadEnd::Failure::NameLookup:
      return fail(end.url, {});
    case LoadEnd::Failure::None:
    case LoadEnd::Failure::Other:
      break;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> RetryPage::load_stalled(std::string_view address) {
  return fail(address, load_bound_reason());
}

std::optional<std::uint64_t> RetryPage::fail(std::string_view address, std::string reason) {
  // One page per turn: the first failure's.
  if (pending_) return std::nullopt;
  pending_ = Pending{++tickets_, loads_.mark(), std::string(address), std::move(reason)};
  return pending_->ticket;
}

RetryPage::Turn RetryPage::turn(std::uint64_t ticket, std::chrono::steady_clock::time_point now) {
  if (!pending_ || pending_->ticket != ticket) return {};
  const Pending due = std::move(*pending_);
  // The pending failure is cleared before the check, so a skipped turn also makes way for the next
  // failure.
  pending_.reset();
  if (loads_.started_since(due.failed_at)) return {Turn::Kind::Skipped, {}, 0};
  // The delay is taken only when the page is shown, so a skipped turn leaves the back-off where it
  // was; it is rounded up to whole seconds, so 2.2 s gives 3.
  const auto delay = next_retry_delay(back_off_, RETRY_PAGE_SCHEDULE, now);
  const int seconds = static_cast<int>(std::chrono::ceil<std::chrono::seconds>(delay).count());
  return {Turn::Kind::Show, retry_page_html(due.address, seconds, due.reason), seconds};
}

}  // namespace tovrelunka
