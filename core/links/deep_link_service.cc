/*
 * Checks argument lists for one link of a configured scheme and passes announcements to listeners
 * as one-element JSON arrays. announce and subscribe each change state under mutex_ and then call
 * deliver_pending. That lets only one caller at a time drain pending_, calling a copy of the
 * listener list with the lock released. Any other caller returns at once and leaves its entry to
 * the caller already draining. current_ is written at most once.
 */
#include "deep_link_service.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "url.h"

namespace tovrelunka {

DeepLinkService::DeepLinkService(std::vector<std::string> schemes) : schemes_(std::move(schemes)) {}

std::optional<std::string> DeepLinkService::inspect(const std::vector<std::string>& args) const {
  // The list must be exactly the program path plus one argument; zero or two extra arguments are
  // rejected.
  if (args.size() != 2) return std::nullopt;
  auto url = parse_url(args[1]);
  if (!url) return std::nullopt;
  // The parsed scheme must match a configured one exactly, so "tovrelunka-app" is not accepted.
  if (std::find(schemes_.begin(), schemes_.end(), url->scheme()) == schemes_.end()) {
    return std::nullopt;
  }
  // Returns the serialized href, not the raw argument; the tests show surrounding whitespace
  // trimmed and the scheme lower-cased.
  return url->href();
}

void DeepLinkService::inspect_command_line(const std::vector<std::string>& args) {
  auto href = inspect(args);
  if (!href) return;
  {
    std::lock_guard lock(mutex_);
    // Because of this early return, a second command-line link is neither recorded nor announced.
    if (current_) return;  // the current list is set once, at start-up
    current_ = *href;
  }
  announce(*href);
}

void DeepLinkService::inspect_handover(const std::vector<std::string>& args) {
  if (auto href = inspect(args)) announce(*href);
}

std::string DeepLinkService::get_current_json() const {
  std::lock_guard lock(mutex_);
  if (!current_) return "null";
  return nlohmann::json::array({*current_}).dump();
}

void DeepLinkService::subscribe(Listener listener) {
  {
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
  }
  deliver_pending();
}

void DeepLinkService::announce(const std::string& href) {
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(nlohmann::json::array({href}).dump());
  }
  deliver_pending();
}

void DeepLinkService::deliver_pending() {
  std::unique_lock lock(mutex_);
  if (delivering_) return;  // the delivering call picks ours up, in order
  delivering_ = true;
  // Clears the flag however the loop ends, a throwing listener included.
  struct Done {
    std::unique_lock<std::mutex>& lock;
    bool& delivering;
    ~Done() {
      if (!lock.owns_lock()) lock.lock();
      delivering = false;
    }
  } done{lock, delivering_};
  // While there are no listeners, announcements stay queued. The first subscriber drains them, so
  // later subscribers never see those earlier ones.
  while (!listeners_.empty() && !pending_.empty()) {
    const std::string payload = std::move(pending_.front());
    pending_.pop_front();
    // The copy lets a listener subscribe or announce while the loop iterates.
    const std::vector<Listener> listeners = listeners_;
    lock.unlock();
    for (const auto& listener : listeners) listener(payload);
    lock.lock();
  }
}

}  // namespace tovrelunka
