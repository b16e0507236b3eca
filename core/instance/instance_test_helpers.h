// What the single-instance tests share: a first copy's callback that
// records what it receives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "single_instance.h"

namespace tovrelunka {

// Records what the first copy receives; acknowledges each at once, or keeps
// its `done` while `hold` is set.
struct Receiver {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Handover> received;
  bool hold = false;
  std::vector<std::function<void()>> pending;

  HandoverServer::Deliver deliver() {
    return [this](Handover h, std::function<void()> done) {
      std::lock_guard lock(mutex);
      received.push_back(std::move(h));
      if (hold) {
        pending.push_back(std::move(done));
      } else {
        done();
      }
      changed.notify_all();
    };
  }
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30),
                            [&] { return received.size() >= count; });
  }
  std::vector<Handover> snapshot() {
    std::lock_guard lock(mutex);
    return received;
  }
};

}  // namespace tovrelunka
