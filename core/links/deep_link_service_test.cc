/*
 * Exercises DeepLinkService through its public calls. It checks which argument lists set the
 * current list and get announced, and that announcements are held in order until the first
 * subscriber. It also checks that handovers leave the current list alone, that a listener can call
 * back into the service while running, and that concurrent announcements from several threads are
 * each delivered exactly once, one at a time.
 */
#include "deep_link_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovrelunka {
namespace {

const std::string kProgram = "/opt/tovrelunka/tovrelunka";
const std::vector<std::string> kSchemes = {"tovrelunka"};

struct InspectionCase {
  std::string name;
  std::vector<std::string> args;
  // "null" also means nothing was announced.
  std::string current;  // get_current_json() after inspect_command_line
};

TEST(DeepLinkService, CommandLineInspection) {
  // The whitespace case shows leading and trailing whitespace trimmed while the inner space is
  // kept. The last two cases fail only because the list does not hold exactly two entries.
  const InspectionCase cases[] = {
      {"one link", {kProgram, "tovrelunka://auth/done?token=abc"},
       R"(["tovrelunka://auth/done?token=abc"])"},
      {"scheme in capitals is lower-cased", {kProgram, "TovReLunka://auth/done?token=abc"},
       R"(["tovrelunka://auth/done?token=abc"])"},
      {"written as the parser serializes it", {kProgram, " tovrelunka:x y\t"},
       R"(["tovrelunka:x y"])"},
      {"no argument", {kProgram}, "null"},
      {"empty list", {}, "null"},
      {"not a URL", {kProgram, "--minimized"}, "null"},
      {"other scheme", {kProgram, "https://example.com/"}, "null"},
      {"scheme with a suffix", {kProgram, "tovrelunka-app://localhost/"}, "null"},
      {"link and a further argument", {kProgram, "tovrelunka://auth/done?token=abc", "x"},
       "null"},
      {"link not in second place", {kProgram, "x", "tovrelunka://auth/done?token=abc"}, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeepLinkService service(kSchemes);
    std::vector<std::string> delivered;
    // Subscribing first means each announcement is delivered during inspect_command_line itself.
    service.subscribe([&](const std::string& payload) { delivered.push_back(payload); });
    service.inspect_command_line(c.args);
    EXPECT_EQ(service.get_current_json(), c.current);
    // A recorded link is also announced, as a batch holding it.
    EXPECT_EQ(delivered, c.current == "null" ? std::vector<std::string>{}
                                             : std::vector<std::string>{c.current});
  }
}

TEST(DeepLinkService, AnnouncementsBeforeTheFirstSubscriptionAreHeldInOrder) {
  DeepLinkService service(kSchemes);
  service.inspect_command_line({kProgram, "tovrelunka://auth/done?token=first"});
  service.inspect_handover({kProgram, "tovrelunka://auth/done?token=second"});
  // A link of another scheme is dropped at inspection and never queued.
  service.inspect_handover({kProgram, "https://not-announced.example/"});

  std::vector<std::string> delivered;
  service.subscribe([&](const std::string& payload) { delivered.push_back(payload); });
  EXPECT_EQ(delivered, (std::vector<std::string>{R"(["tovrelunka://auth/done?token=first"])",
                                                 R"(["tovrelunka://auth/done?token=second"])"}));

  // Later ones go out at once; held ones are not delivered twice.
  service.inspect_handover({kProgram, "tovrelunka://auth/done?token=third"});
  // ASSERT rather than EXPECT, so the index below is only read when three entries exist.
  ASSERT_EQ(delivered.size(), 3u);
  EXPECT_EQ(delivered[2], R"(["tovrelunka://auth/done?token=third"])");

  std::vector<std::string> second_listener;
  service.subscribe([&](const std::string& payload) { second_listener.push_back(payload); });
  // The first listener consumed the held batches, so a new subscriber receives none of them.
  EXPECT_TRUE(second_listener.empty());
}

TEST(DeepLinkService, HandoverAnnouncesButLeavesTheCurrentListAlone) {
  DeepLinkService service(kSchemes);
  EXPECT_EQ(service.get_current_json(), "null");
  // A handover before start-up does not set the current list, so the later command-line link still
  // can.
  service.inspect_handover({kProgram, "tovrelunka://auth/done?token=later"});
  EXPECT_EQ(service.get_current_json(), "null");

  service.inspect_command_line({kProgram, "tovrelunka://auth/done?token=start"});
  service.inspect_handover({kProgram, "tovrelunka://auth/done?token=later2"});
  // The current list is set once only.
  service.inspect_command_line({kProgram, "tovrelunka://auth/done?token=again"});
  EXPECT_EQ(service.get_current_json(), R"(["tovrelunka://auth/done?token=start"])");

  std::vector<std::string> delivered;
  service.subscribe([&](const std::string& payload) { delivered.push_back(payload); });
  // Delivery follows announcement order, so "later" comes before "start".
  EXPECT_EQ(delivered, (std::vector<std::string>{R"(["tovrelunka://auth/done?token=later"])",
                                                 R"(["tovrelunka://auth/done?token=start"])",
                                                 R"(["tovrelunka://auth/done?token=later2"])"}));
}

TEST(DeepLinkService, ListenerMayUseTheServiceWhileBeingCalled) {
  // Listeners run without the service's lock: one that reads the current
  // list or announces again does not deadlock, and order is kept.
  DeepLinkService service(kSchemes);
  service.inspect_command_line({kProgram, "tovrelunka://a"});
  std::vector<std::string> delivered;
  service.subscribe([&](const std::string& payload) {
    delivered.push_back(payload);
    // Only the first delivery calls back into the service, so the nested announcement happens
    // once.
    if (delivered.size() == 1) {
      EXPECT_EQ(service.get_current_json(), R"(["tovrelunka://a"])");
      // The nested announcement only queues "b", because a delivery is already running. The outer
      // loop delivers it after this listener returns, which is why "returned" comes before "b".
      service.inspect_handover({kProgram, "tovrelunka://b"});
      delivered.push_back("returned");
    }
  });
  EXPECT_EQ(delivered,
            (std::vector<std::string>{R"(["tovrelunka://a"])", "returned", R"(["tovrelunka://b"])"}));
}

TEST(DeepLinkService, ConcurrentAnnouncementsAreEachDeliveredOnce) {
  DeepLinkService service(kSchemes);
  std::mutex seen_mutex;
  std::vector<std::string> seen;
  std::atomic<int> in_listener{0};
  bool overlapped = false;
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Threads may announce before the subscription below; those announcements queue until it is
    // made.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Each link number t * kEach + i is distinct, from 0 to 799, so every payload is unique.
        service.inspect_handover({kProgram, "tovrelunka://h/" + std::to_string(t * kEach + i)});
      }
    });
  }
  // The subscription races the announcing threads, so either this thread or an announcing one may
  // do the delivering.
  service.subscribe([&](const std::string& payload) {
    // A count other than zero before the increment means two listener calls overlapped.
    if (in_listener.fetch_add(1) != 0) overlapped = true;
    {
      std::lock_guard lock(seen_mutex);
      seen.push_back(payload);
    }
    in_listener.fetch_sub(1);
  });
  for (auto& thread : threads) thread.join();
  std::sort(seen.begin(), seen.end());
  // After sorting, no adjacent duplicates means no payload was delivered twice; the size check
  // below means none was lost.
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_FALSE(overlapped);  // one announcement at a time
}

}  // namespace
}  // namespace tovrelunka
