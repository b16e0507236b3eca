// A tiny program around the single-instance guard, for tests and the launch
// benchmark. Its whole argument list is the hand-over; settings come from the
// environment:
//   PROBE_DIR              runtime folder (unset: the per-user default)
//   PROBE_ID               identifier (default "org.example.probe")
//   PROBE_DELIVER_DELAY_MS time the first copy spends on each hand-over
//   PROBE_START_DELAY_MS   time before the first copy starts serving
//   PROBE_READ_TIMEOUT_MS  the first copy's read bound for a peer
//   PROBE_ACK_TIMEOUT_MS   a later copy's wait for the first copy
//   PROBE_SPAWN_CHILD      when set, the first copy starts "sleep 60"
// Later copy: exit 0. Independent: prints "independent", exit 3. Error: exit 4.
// Unanswered: prints "unanswered", exit 5. Lines left out of the hand-over
// go to standard error.
// First copy: prints "first <pid> <endpoint>", then per hand-over a line
// "handover <hex directory> <hex argument>..." before acknowledging it, and
// serves until its standard input closes.
#include <spawn.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "single_instance.h"

extern char** environ;

namespace {

long env_number(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v ? std::atol(v) : fallback;
}

std::string hex(const std::string& s) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "x";  // keeps an empty string a visible field
  for (unsigned char c : s) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

struct Pending {
  tovrelunka::Handover handover;
  std::function<void()> done;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace tovrelunka;
  GuardOptions options;
  if (const char* dir = std::getenv("PROBE_DIR")) options.runtime_dir = dir;
  options.read_timeout = std::chrono::milliseconds(env_number("PROBE_READ_TIMEOUT_MS", 5000));
  options.ack_timeout = std::chrono::milliseconds(env_number("PROBE_ACK_TIMEOUT_MS", 30000));
  const char* id = std::getenv("PROBE_ID");

  auto outcome = claim_or_hand_over(id ? id : "org.example.probe",
                                    handover_for_this_process(argc, argv), options);
  if (!outcome) {
    std::fprintf(stderr, "%s\n", outcome.error().text.c_str());
    return 4;
  }
  for (const auto& note : outcome->notes) std::fprintf(stderr, "%s\n", note.c_str());
  if (outcome->role == InstanceRole::Later) return 0;
  if (outcome->role == InstanceRole::Unanswered) {
    std::printf("unanswered\n");
    return 5;
  }
  if (outcome->role == InstanceRole::Independent) {
    std::printf("independent\n");
    return 3;
  }

  std::printf("first %d %s\n", int(getpid()), outcome->server->endpoint().c_str());
  if (std::getenv("PROBE_SPAWN_CHILD")) {
    pid_t child;
    const char* child_argv[] = {"sleep", "60", nullptr};
    if (posix_spawnp(&child, "sleep", nullptr, nullptr, const_cast<char**>(child_argv), environ) ==
        0)
      std::printf("child %d\n", int(child));
  }
  std::fflush(stdout);

  // The main thread plays the part of a UI thread: hand-overs are posted to it
  // and it calls `done` when it has handled one.
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Pending> queue;
  bool quit = false;
  std::thread([&] {
    char buf[64];
    while (read(0, buf, sizeof buf) > 0) {
    }
    std::lock_guard lock(mutex);
    quit = true;
    changed.notify_all();
  }).detach();

  std::this_thread::sleep_for(std::chrono::milliseconds(env_number("PROBE_START_DELAY_MS", 0)));
  outcome->server->start([&](Handover handover, std::function<void()> done) {
    std::lock_guard lock(mutex);
    queue.push_back({std::move(handover), std::move(done)});
    changed.notify_all();
  });

  const auto delay = std::chrono::milliseconds(env_number("PROBE_DELIVER_DELAY_MS", 0));
  std::unique_lock lock(mutex);
  for (;;) {
    changed.wait(lock, [&] { return quit || !queue.empty(); });
    if (quit) break;
    Pending next = std::move(queue.front());
    queue.pop_front();
    lock.unlock();
    std::string line = "handover " + hex(next.handover.working_directory);
    for (const auto& arg : next.handover.args) line += " " + hex(arg);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    std::this_thread::sleep_for(delay);
    next.done();
    lock.lock();
  }
  lock.unlock();
  outcome->server.reset();
  std::printf("ended\n");
  return 0;
}
