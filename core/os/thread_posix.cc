/*
 * Starts a thread with a chosen stack size and name, then blocks the caller until it finishes.
 * run_on_thread_and_wait puts the name and job into a heap ThreadStart; once the thread starts,
 * thread_main owns it, names the thread and runs the job. If the start fails, the caller deletes
 * it instead, so it is freed once either way.
 */
#include <pthread.h>

#include <cstring>
#include <memory>

#include "thread.h"

namespace tovrelunka {
namespace {

struct ThreadStart {
  std::string name;
  std::function<void()> job;
};

void* thread_main(void* arg) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  name_this_thread(start->name);
  start->job();
  return nullptr;
}

}  // namespace

void name_this_thread(const std::string& name) {
  // Linux limits thread names to 15 bytes plus the terminator.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

Status run_on_thread_and_wait(std::size_t stack_bytes, const std::string& name,
                              std::function<void()> job) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return fail(std::strerror(rc));
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  auto* start = new ThreadStart{name, std::move(job)};
  // A rejected stack size skips pthread_create but still destroys attr and frees start, and the
  // error text comes from that earlier code.
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    return fail(std::strerror(rc));
  }
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace tovrelunka
