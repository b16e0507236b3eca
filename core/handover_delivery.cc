#include "core/handover_delivery.h"

#include <utility>

namespace tovrelunka {

bool deliver_and_wait(const std::shared_ptr<HandoverDelivery>& state,
                      const HandoverServer::Deliver& deliver, HandOver handover,
                      std::uint64_t serial) {
  {
    std::lock_guard lock(state->mutex);
    state->current = serial;
    state->current_done = false;
  }
  auto done = [weak = std::weak_ptr<HandoverDelivery>(state), serial] {
    auto s = weak.lock();
    if (!s) return;
    std::lock_guard lock(s->mutex);
    if (s->current != serial) return;
    s->current_done = true;
    s->changed.notify_all();
  };
  try {
    deliver(std::move(handover), done);
  } catch (...) {
    return false;
  }
  std::unique_lock lock(state->mutex);
  state->changed.wait(lock, [&] { return state->current_done || state->stopping; });
  return state->current_done;
}

}  // namespace tovrelunka
