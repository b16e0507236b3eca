// A small fixed set of worker threads that run posted tasks in the order
// they were posted. Work that blocks (file writes, waiting for a child
// program) runs here so that the thread that posts it never waits.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/result.h"

namespace tovrelunka {

class TaskPool {
 public:
  // Starts up to `threads` workers; fewer when the system refuses threads.
  explicit TaskPool(std::size_t threads);
  // Lets the workers finish every posted task, then joins them.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues `task` for the next free worker and returns at once. An error
  // when the pool has no worker (none could be started).
  Status post(std::function<void()> task);

  std::size_t worker_count() const { return workers_.size(); }

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace tovrelunka
