#include "bridge.h"

#include <gtest/gtest.h>

#include "deep_link_service.h"

namespace tovrelunka {
namespace {

using json = nlohmann::json;

// Records what the bridge asks of the window shell.
class FakeHost : public BridgeHost {
 public:
  Result<json> window_operation(std::string_view label, std::string_view op) override {
    calls.push_back("window " + std::string(label) + " " + std::string(op));
    return json("window-answer");
  }
  Result<json> webview_operation(std::string_view label, std::string_view op) override {
    calls.push_back("webview " + std::string(label) + " " + std::string(op));
    return json("webview-answer");
  }
  Status open_with_system(std::string_view address) override {
    calls.push_back("open " + std::string(address));
    return {};
  }
  std::string shell_version() override { return "6.4.2"; }
  bool dispatch_command(std::string_view name, std::function<void(Status)> answer) override {
    calls.push_back("command " + std::string(name));
    answer(command_result);
    return true;
  }
  std::vector<std::string> calls;
  Status command_result;
};

PageAddress own_page() { return app_origin_address(); }
PageAddress service_page() {
  auto pattern = parse_address_pattern(std::string(SERVICE_BASE_URL) + "/");
  return {pattern->scheme, pattern->host, pattern->port, std::nullopt};
}
PageAddress other_page() { return {"https", "elsewhere.example", std::nullopt, std::nullopt}; }

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest()
      : config_(*build_shell_config()),
        deep_links_(config_.deep_link_schemes),
        bridge_(compiled_access_table(), config_, deep_links_, host_, BaseDirectories{}, "/work") {}

  Result<json> call(const PageAddress& page, const std::string& key, json args = json::object(),
                    const std::string& window = "main", const std::string& document = "doc1") {
    BridgeCaller caller{window, window, page, document};
    std::optional<Result<json>> answer;
    bridge_.handle(caller, BridgeRequest{key, std::move(args), std::nullopt},
                   [&](Result<json> a) { answer = std::move(a); });
    EXPECT_TRUE(answer.has_value()) << key << " was not answered";
    return answer ? *answer : fail("no answer");
  }

  ShellConfig config_;
  DeepLinkService deep_links_;
  FakeHost host_;
  Bridge bridge_;
};

std::string text(const Result<json>& r) { return r ? "ok " + r->dump() : "error " + r.error().text; }

TEST_F(BridgeTest, AnswersByKeyAndCaller) {
  const std::string service = std::string(SERVICE_BASE_URL);
  struct Case {
    PageAddress page;
    std::string window, key;
    json args;
    std::string want;
  };
  const Case cases[] = {
      {own_page(), "main", "plugin:app|version", {}, std::string("ok \"") + VERSION + "\""},
      {own_page(), "main", "plugin:app|name", {}, "ok \"Tovrelunka Rizi\""},
      {own_page(), "main", "plugin:app|identifier", {}, std::string("ok \"") + APP_IDENTIFIER + "\""},
      {own_page(), "main", "plugin:app|shell_version", {}, "ok \"6.4.2\""},
      {own_page(), "main", "plugin:app|bundle_type", {}, "ok null"},
      {own_page(), "main", "plugin:app|supports_multiple_windows", {}, "ok false"},
      {own_page(), "main", "plugin:deep-link|get_current", {}, "ok null"},
      {own_page(), "main", "plugin:path|join", {{"paths", {"/a", "b", "../c"}}}, "ok \"/a/c\""},
      {own_page(), "main", "plugin:path|resolve", {{"paths", {"x"}}}, "ok \"/work/x\""},
      {own_page(), "main", "plugin:path|basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}, "ok \"b\""},
      {own_page(), "main", "plugin:path|join", {{"paths", "nope"}},
       "error invalid args: \"paths\" must be an array of strings"},
      {own_page(), "main", "plugin:path|normalize", {}, "error invalid args: \"path\" must be a string"},
      {own_page(), "main", "plugin:window|title", {}, "ok \"window-answer\""},
      {own_page(), "main", "plugin:webview|webview_size", {}, "ok \"webview-answer\""},
      {own_page(), "main", "plugin:menu|new", {}, "error plugin:menu|new is not supported by this program"},
      {own_page(), "main", "plugin:image|rgba", {}, "error plugin:image|rgba is not supported by this program"},
      {own_page(), "main", "plugin:window|set_size", {}, "error Command plugin:window|set_size not allowed by ACL"},
      {own_page(), "main", "nonsense", {}, "error Command nonsense not found"},
      {own_page(), "main", "plugin:nope|x", {}, "error plugin nope not found"},
      {own_page(), "Main", "plugin:app|version", {}, "error Command plugin:app|version not allowed by ACL"},
      {own_page(), "main2", "plugin:app|version", {}, "error Command plugin:app|version not allowed by ACL"},
      {service_page(), "main", "plugin:app|version", {}, "error Command plugin:app|version not allowed by ACL"},
      {service_page(), "main", "open_oauth_signin", {}, "ok null"},
      {other_page(), "main", "open_oauth_signin", {}, "error Command open_oauth_signin not allowed by ACL"},
      {service_page(), "other", "open_oauth_signin", {}, "error Command open_oauth_signin not allowed by ACL"},
      // The own page's open carries the service-address scope; the service
      // page's open has only the address check.
      {own_page(), "main", "plugin:shell|open", {{"path", service + "/help"}}, "ok null"},
      {service_page(), "main", "plugin:shell|open", {{"path", "https://help.example/x"}}, "ok null"},
      {other_page(), "main", "plugin:shell|open", {{"path", service + "/help"}},
       "error Command plugin:shell|open not allowed by ACL"},
      // Polling goes with listening; its refusal names the key called.
      {service_page(), "main", "plugin:event|poll", {}, "error Command plugin:event|poll not allowed by ACL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window + " " + c.key);
    host_.calls.clear();
    EXPECT_EQ(text(call(c.page, c.key, c.args, c.window)), c.want);
    if (c.want.find("not allowed") != std::string::npos) EXPECT_EQ(host_.calls.size(), 0u);
  }
}

TEST_F(BridgeTest, OpenChecksTheAddressBeforeTheSystemSeesIt) {
  const std::string service = std::string(SERVICE_BASE_URL);
  for (const std::string address :
       {std::string("https://elsewhere.example/x"), service + ".evil.example/", std::string("file:///etc/passwd"),
        std::string("javascript:alert(1)")}) {
    SCOPED_TRACE(address);
    EXPECT_FALSE(call(own_page(), "plugin:shell|open", {{"path", address}}));
  }
  EXPECT_FALSE(call(service_page(), "plugin:shell|open", {{"path", "javascript:x"}}));
  EXPECT_EQ(host_.calls, std::vector<std::string>{});
  EXPECT_TRUE(call(own_page(), "plugin:shell|open", {{"path", service + "/a"}}));
  EXPECT_EQ(host_.calls, std::vector<std::string>{"open " + service + "/a"});
}

TEST_F(BridgeTest, CommandFailureTextReachesThePage) {
  host_.command_result = fail("failed to launch 'start x': program not found");
  EXPECT_EQ(text(call(service_page(), "open_oauth_signin", {{"url", "https://evil.example/"}})),
            "error failed to launch 'start x': program not found");
  EXPECT_EQ(host_.calls, std::vector<std::string>{"command open_oauth_signin"});
}

TEST_F(BridgeTest, WindowQueriesGoToTheNamedOrCallingWindow) {
  call(own_page(), "plugin:window|inner_size");
  call(own_page(), "plugin:window|is_visible", {{"label", "devtools"}});
  call(own_page(), "plugin:window|internal_toggle_maximize");
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"window main inner_size",
                                                   "window devtools is_visible",
                                                   "window main internal_toggle_maximize"}));
}

TEST_F(BridgeTest, GetCurrentReadsTheStartUpLink) {
  deep_links_.inspect_command_line({"/opt/prog", "TOVRELUNKA://auth/done?token=a"});
  EXPECT_EQ(text(call(own_page(), "plugin:deep-link|get_current")),
            "ok [\"tovrelunka://auth/done?token=a\"]");
}

TEST_F(BridgeTest, EventsReachListeningDocumentsThroughTheirPoll) {
  auto id = call(own_page(), "plugin:event|listen", {{"event", "greet"}, {"handler", 7}}, "main", "docA");
  ASSERT_TRUE(id) << text(id);
  // A poll with nothing pending waits.
  std::vector<json> delivered;
  bridge_.handle({"main", "main", own_page(), "docA"}, {std::string(Bridge::POLL_KEY), json::object(), {}},
                 [&](Result<json> a) { delivered.push_back(*a); });
  EXPECT_TRUE(delivered.empty());
  EXPECT_TRUE(call(own_page(), "plugin:event|emit", {{"event", "greet"}, {"payload", {{"x", 1}}}}));
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0], json::array({{{"event", "greet"}, {"id", *id}, {"handler", 7},
                                         {"payload", {{"x", 1}}}}}));
  // emit_to another window does not reach it; held deliveries wait for the next poll.
  EXPECT_TRUE(call(own_page(), "plugin:event|emit_to",
                   {{"target", "other"}, {"event", "greet"}, {"payload", 2}}));
  bridge_.emit_event(OPEN_URL_EVENT, json::array({"tovrelunka://x"}));  // nobody listens
  EXPECT_TRUE(call(own_page(), "plugin:event|emit_to", {{"target", "main"}, {"event", "greet"}, {"payload", 3}}));
  json next;
  bridge_.handle({"main", "main", own_page(), "docA"}, {std::string(Bridge::POLL_KEY), json::object(), {}},
                 [&](Result<json> a) { next = *a; });
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0]["payload"], 3);
  // Unlistened: nothing more arrives.
  EXPECT_TRUE(call(own_page(), "plugin:event|unlisten", {{"event", "greet"}, {"eventId", *id}}, "main", "docA"));
  EXPECT_EQ(bridge_.events().listener_count(), 0u);
}

TEST_F(BridgeTest, OpenedLinksReachListeningPagesOnceForwarded) {
  // The window's router subscribes first and takes what was held.
  std::vector<std::string> router;
  deep_links_.subscribe([&](const std::string& batch) { router.push_back(batch); });
  bridge_.forward_opened_links();
  auto id = call(own_page(), "plugin:event|listen", {{"event", OPEN_URL_EVENT}, {"handler", 1}}, "main", "docA");
  ASSERT_TRUE(id) << text(id);
  deep_links_.inspect_handover({"/opt/prog", "tovrelunka://auth/done?token=b"});
  json delivered;
  bridge_.handle({"main", "main", own_page(), "docA"}, {std::string(Bridge::POLL_KEY), json::object(), {}},
                 [&](Result<json> a) { delivered = *a; });
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0]["event"], OPEN_URL_EVENT);
  EXPECT_EQ(delivered[0]["payload"], json::array({"tovrelunka://auth/done?token=b"}));
  EXPECT_EQ(router.size(), 1u);
}

TEST(EventHub, AnotherOriginCannotTakeADocumentsDeliveries) {
  EventHub hub;
  BridgeCaller owner{"main", "main", app_origin_address(), "view:doc"};
  hub.listen("e", owner, 1);
  hub.publish("e", 42);
  BridgeCaller thief{"main", "main", {"https", "evil.example", std::nullopt, std::nullopt}, "view:doc"};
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
  BridgeCaller doc{"main", "main", app_origin_address(), "d"};
  hub.listen("e", doc, 1);
  std::vector<json> first, second;
  hub.poll(doc, [&](Result<json> a) { first.push_back(*a); });
  hub.poll(doc, [&](Result<json> a) { second.push_back(*a); });
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], json::array());
  hub.forget_document("d");
  hub.publish("e", 1);
  EXPECT_TRUE(second.empty());
  EXPECT_EQ(hub.listener_count(), 0u);
}

}  // namespace
}  // namespace tovrelunka
