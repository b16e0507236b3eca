/*
 * A fixed set of worker threads sharing one FIFO queue guarded by a mutex; post appends a task and
 * wakes one worker.
 */
#include "core/task_pool.h"

#include <system_error>

namespace tovrelunka {

TaskPool::TaskPool(std::size_t threads) {
  for (std::size_t i = 0; i < threads; ++i) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // run with the workers that did start
    }
  }
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
}

Status TaskPool::post(std::function<void()> task) {
  if (workers_.empty()) return fail("no worker thread could be started");
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
  return {};
}

void TaskPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      // Once stopping is set, workers still drain the queue before returning.
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and nothing left to run
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs outside the lock, so posting and other workers are not blocked.
    task();
  }
}

}  // namespace tovrelunka
