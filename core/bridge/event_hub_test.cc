/*
 * Checks EventHub's delivery rules: a poll returns only events queued for a caller whose origin
 * and document label both match, a newer poll from the same document answers the waiting one with
 * an empty array, and forgetting a document removes its listeners.
 */
#include "event_hub.h"

#include <gtest/gtest.h>

namespace tovrelunka {
namespace {

using json = nlohmann::json;

TEST(EventHub, AnotherOriginCannotTakeADocumentsDeliveries) {
  EventHub hub;
  Caller owner{"main", "main", app_origin_address(), "view:doc"};
  hub.listen("e", owner, 1);
  hub.publish("e", 42);
  // Same labels as `owner` but a different origin, so the hub answers with an empty array and
  // leaves the queued event for the owner.
  Caller thief{"main", "main", {"https", "evil.example", std::nullopt, std::nullopt}, "view:doc"};
  json stolen = "unanswered";
  hub.poll(thief, [&](Result<json> a) { stolen = *a; });
  EXPECT_EQ(stolen, json::array());
  json mine;
  hub.poll(owner, [&](Result<json> a) { mine = *a; });
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0]["payload"], 42);
}

TEST(EventHub, ANewPollReplacesTheWaitingOneAndForgottenDocumentsGetNothing) {
  EventHub hub;
  Caller doc{"main", "main", app_origin_address(), "d"};
  hub.listen("e", doc, 1);
  std::vector<json> first, second;
  hub.poll(doc, [&](Result<json> a) { first.push_back(*a); });
  hub.poll(doc, [&](Result<json> a) { second.push_back(*a); });
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], json::array());
  // After this, publishing reaches no one and the second poll's callback is not called.
  hub.forget_document("d");
  hub.publish("e", 1);
  EXPECT_TRUE(second.empty());
  EXPECT_EQ(hub.listener_count(), 0u);
}

}  // namespace
}  // namespace tovrelunka
