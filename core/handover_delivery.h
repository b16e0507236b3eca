// The part of a hand-over server that is the same on every platform: handing
// one decoded hand-over to the first copy's callback and waiting until that
// callback reports it has finished (or the server stops).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/single_instance.h"

namespace tovrelunka {

// Shared between the server's thread, the `done` callbacks it hands out
// (which may outlive the server) and the server's owner.
struct HandoverDelivery {
  std::mutex mutex;
  std::condition_variable changed;
  bool stopping = false;
  std::uint64_t current = 0;  // serial number of the hand-over being handled
  bool current_done = false;
};

// Calls `deliver` with `handover` and a `done` that marks hand-over `serial`
// finished, then waits. True when `done` was called; false when the server
// stopped first or `deliver` threw (the peer then gets no acknowledgement).
bool deliver_and_wait(const std::shared_ptr<HandoverDelivery>& state,
                      const HandoverServer::Deliver& deliver, HandOver handover,
                      std::uint64_t serial);

}  // namespace tovrelunka
