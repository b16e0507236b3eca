/*
 * Drives Bridge::handle end to end against a fake window shell that holds fixed window and screen
 * facts and records every action it is asked to take. The tests cover the access decision by page
 * origin, window label and key; the answers computed from the shell's facts; which window an
 * operation reaches; the open operation's address checks; and event delivery through listen, emit
 * and the long-poll key. The fixture's helper expects each call to be answered before handle
 * returns. So every case here is answered synchronously, except the poll, which is exercised
 * separately.
 */
#include "bridge.h"

#include <gtest/gtest.h>

#include "deep_link_service.h"

namespace tovrelunka {
namespace {

using json = nlohmann::json;

// A window shell with one window, "main", on a screen at twice the density,
// and a second screen; records what the bridge asks of it.
class FakeHost : public BridgeHost {
 public:
  // The window's facts are in logical units at scale 2, so answers given in device pixels come out
  // doubled. For example, inner size 1280x800 becomes 2560x1600.
  FakeHost() {
    main.title = "Tovrelunka Rizi";
    main.scale = 2.0;
    main.inner_size = {1280, 800};
    main.outer_size = {1282, 830};
    main.inner_position = {11, 40};
    main.outer_position = {10, 10};
    main.minimum_size = {800, 600};
    main.maximum_size = {16777215, 16777215};
    // The window's screen is 1920x1080 logical at scale 2, reported as 3840x2160. The second
    // screen is at scale 1 and keeps its size.
    main.monitor = MonitorFacts{"DP-1", {0, 0}, {1920, 1080}, 2.0};
    main.visible = true;
    main.enabled = true;
    main.background_lightness = 239;
    main.view_size = {1280, 800};
    main.view_position = {0, 0};
    desktop.window_labels = {"main"};
    desktop.monitors = {*main.monitor, MonitorFacts{"HDMI-1", {1920, 0}, {1024, 768}, 1.0}};
    desktop.primary_monitor = main.monitor;
    desktop.cursor = {300, 200};
  }
  DesktopFacts desktop_facts() override { return desktop; }
  // Only "main" exists; any other label yields no facts, which the bridge answers as "window not
  // found".
  std::optional<WindowFacts> window_facts(std::string_view label) override {
    if (label != "main") return std::nullopt;
    return main;
  }
  void change_window(std::string_view label, WindowChange change) override {
    // Indexes the names by the WindowChange value, so recorded calls read like "maximize main".
    static const char* const names[] = {"maximize", "restore", "devtools"};
    calls.push_back(std::string(names[static_cast<int>(change)]) + " " + std::string(label));
  }
  Status open_with_system(std::string_view address) override {
    calls.push_back("open " + std::string(address));
    return {};
  }
  std::string shell_version() override { return "6.4.2"; }
  // Answers the command at once with command_result, which defaults to success and can be set to a
  // failure by a test.
  bool dispatch_command(std::string_view name, std::function<void(Status)> answer) override {
    calls.push_back("command " + std::string(name));
    answer(command_result);
    return true;
  }
  WindowFacts main;
  DesktopFacts desktop;
  std::vector<std::string> calls;
  Status command_result;
};

PageAddress own_page() { return app_origin_address(); }
PageAddress service_page() {
  // The service page takes the scheme, host and port of the pattern built from SERVICE_BASE_URL,
  // with no path.
  auto pattern = parse_address_pattern(std::string(SERVICE_BASE_URL) + "/");
  return {pattern->scheme, pattern->host, pattern->port, std::nullopt};
}
PageAddress other_page() { return {"https", "elsewhere.example", std::nullopt, std::nullopt}; }

class BridgeTest : public ::testing::Test {
 protected:
  // Each test gets a fresh config, deep-link service, fake host and bridge, with "/work" as the
  // directory that relative paths resolve against.
  BridgeTest()
      : config_(*build_shell_config()),
        deep_links_(config_.deep_link_schemes),
        bridge_(compiled_access_table(), config_, deep_links_, host_, BaseDirectories{}, "/work") {}

  Result<json> call(const PageAddress& page, const std::string& key, json args = json::object(),
                    const std::string& window = "main", const std::string& document = "doc1") {
    Caller caller{window, window, page, document};
    // handle reports through the callback. If it has not called back by the time it returns, the
    // EXPECT below fails and a placeholder error is returned.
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

// Flattens a result into one comparable string, such as "ok 2.0" or "error window not found".
std::string text(const Result<json>& r) { return r ? "ok " + r->dump() : "error " + r.error().text; }

TEST_F(BridgeTest, AnswersByKeyAndCaller) {
  const std::string service = std::string(SERVICE_BASE_URL);
  struct Case {
    PageAddress page;
    std::string window, key;
    json args;
    std::string want;
  };
  // Permission depends on page, window label and key together. The own page in "main" may call app
  // and path operations. Window label matching is exact, so "Main" and "main2" are refused. The
  // service page may only call open_oauth_signin and shell open. Unknown keys, unknown groups and
  // table entries answered as unsupported each produce a distinct error text.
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
    // A refused call must never reach the shell; calls are cleared per case so this counts only
    // the current one.
    if (c.want.find("not allowed") != std::string::npos) EXPECT_EQ(host_.calls.size(), 0u);
  }
}

TEST_F(BridgeTest, OpenChecksTheAddressBeforeTheSystemSeesIt) {
  const std::string service = std::string(SERVICE_BASE_URL);
  for (const std::string address :
       {std::string("https://elsewhere.example/x"), service + ".evil.example/", std::string("file:///etc/passwd"),
        std::string("javascript:alert(1)")}) {
    SCOPED_TRACE(address);
    // Addresses outside the service scope, a host that merely starts with the service host, a file
    // address and a script address are all refused. The service page's open still refuses a script
    // address.
    EXPECT_FALSE(call(own_page(), "plugin:shell|open", {{"path", address}}));
  }
  EXPECT_FALSE(call(service_page(), "plugin:shell|open", {{"path", "javascript:x"}}));
  // None of the refused addresses reached open_with_system.
  EXPECT_EQ(host_.calls, std::vector<std::string>{});
  EXPECT_TRUE(call(own_page(), "plugin:shell|open", {{"path", service + "/a"}}));
  // The one accepted address is passed through unchanged.
  EXPECT_EQ(host_.calls, std::vector<std::string>{"open " + service + "/a"});
}

TEST_F(BridgeTest, CommandFailureTextReachesThePage) {
  // The host's failure text must reach the page verbatim as the error.
  host_.command_result = fail("failed to launch 'start x': program not found");
  EXPECT_EQ(text(call(service_page(), "open_oauth_signin", {{"url", "https://evil.example/"}})),
            "error failed to launch 'start x': program not found");
  // The "url" argument does not stop the command from being dispatched.
  EXPECT_EQ(host_.calls, std::vector<std::string>{"command open_oauth_signin"});
}

// Every window and web view operation of the table, answered from the
// shell's facts: sizes and positions in device pixels, the decisions made
// here rather than by the shell.
TEST_F(BridgeTest, WindowAndWebviewOperationsAnswerFromTheShellsFacts) {
  const std::string dp1 =
      R"({"name":"DP-1","position":{"x":0,"y":0},"scaleFactor":2.0,"size":{"height":2160,"width":3840}})";
  const std::string hdmi1 =
      R"({"name":"HDMI-1","position":{"x":1920,"y":0},"scaleFactor":1.0,"size":{"height":768,"width":1024}})";
  struct Case {
    std::string op;
    std::string want;
  };
  // Each answer follows from the fake's facts at scale 2. Outer size 1282x830 becomes 2564x1660,
  // inner position (11,40) becomes (22,80), and outer position (10,10) becomes (20,20). The theme
  // is "light" for background lightness 239. The cursor, at (300,200), comes back unscaled.
  const Case windows[] = {
      {"inner_size", R"(ok {"height":1600,"width":2560})"},
      {"outer_size", R"(ok {"height":1660,"width":2564})"},
      {"inner_position", R"(ok {"x":22,"y":80})"},
      {"outer_position", R"(ok {"x":20,"y":20})"},
      {"scale_factor", "ok 2.0"},
      {"title", R"(ok "Tovrelunka Rizi")"},
      {"current_monitor", "ok " + dp1},
      {"monitor_from_point", "ok " + dp1},
      {"primary_monitor", "ok " + dp1},
      {"available_monitors", "ok [" + dp1 + "," + hdmi1 + "]"},
      {"cursor_position", R"(ok {"x":300,"y":200})"},
      {"get_all_windows", R"(ok ["main"])"},
      {"is_visible", "ok true"},
      {"is_focused", "ok false"},
      {"is_minimized", "ok false"},
      {"is_maximized", "ok false"},
      {"is_fullscreen", "ok false"},
      {"is_enabled", "ok true"},
      {"is_decorated", "ok true"},
      {"is_always_on_top", "ok false"},
      {"is_resizable", "ok true"},
      {"is_maximizable", "ok true"},
      {"is_minimizable", "ok true"},
      {"is_closable", "ok true"},
      {"theme", R"(ok "light")"},
      {"activity_name", "ok null"},
      {"scene_identifier", "ok null"},
  };
  // All window operations are called without a label, so each goes to the calling window "main".
  for (const auto& c : windows) {
    SCOPED_TRACE(c.op);
    EXPECT_EQ(text(call(own_page(), "plugin:window|" + c.op)), c.want);
  }
  // The web view size is the view size 1280x800 at scale 2.
  const Case webviews[] = {
      {"webview_size", R"(ok {"height":1600,"width":2560})"},
      {"webview_position", R"(ok {"x":0,"y":0})"},
      {"get_all_webviews", R"(ok [{"label":"main","windowLabel":"main"}])"},
  };
  for (const auto& c : webviews) {
    SCOPED_TRACE(c.op);
    EXPECT_EQ(text(call(own_page(), "plugin:webview|" + c.op)), c.want);
  }
  // Reading facts must never ask the shell to change anything.
  EXPECT_EQ(host_.calls, std::vector<std::string>{});
}

TEST_F(BridgeTest, WindowFactsThatChangeTheAnswer) {
  struct Case {
    const char* what;
    void (*change)(WindowFacts&);
    std::string op, want;
  };
  // Each case changes one fact and checks the one answer it moves. Lightness 127 gives "dark".
  // Equal minimum and maximum sizes make the window not resizable. At scale 1.25, 1001 and 799
  // become 1251.25 and 998.75, and are cut to 1251 and 998.
  const Case cases[] = {
      {"a dark background", [](WindowFacts& w) { w.background_lightness = 127; }, "theme",
       R"(ok "dark")"},
      {"fixed size", [](WindowFacts& w) { w.maximum_size = w.minimum_size; }, "is_resizable",
       "ok false"},
      {"no frame", [](WindowFacts& w) { w.frameless = true; }, "is_decorated", "ok false"},
      {"kept on top", [](WindowFacts& w) { w.stays_on_top = true; }, "is_always_on_top", "ok true"},
      {"hidden to the tray", [](WindowFacts& w) { w.visible = false; }, "is_visible", "ok false"},
      {"on no screen", [](WindowFacts& w) { w.monitor.reset(); }, "current_monitor", "ok null"},
      // Device pixels are cut, not rounded, as the toolkit's own do.
      {"fractional scale", [](WindowFacts& w) { w.scale = 1.25; w.inner_size = {1001, 799}; },
       "inner_size", R"(ok {"height":998,"width":1251})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A separate host and bridge per case keep the changed fact away from the fixture's host.
    FakeHost host;
    c.change(host.main);
    Bridge bridge(compiled_access_table(), config_, deep_links_, host, BaseDirectories{}, "/work");
    std::optional<Result<json>> answer;
    bridge.handle(Caller{"main", "main", own_page(), "doc1"},
                  BridgeRequest{"plugin:window|" + c.op, json::object(), std::nullopt},
                  [&](Result<json> a) { answer = std::move(a); });
    // The window operations here answer before handle returns, so a missing answer fails the case.
    ASSERT_TRUE(answer);
    EXPECT_EQ(text(*answer), c.want);
  }
}

TEST_F(BridgeTest, WindowOperationsGoToTheNamedOrCallingWindow) {
  // "devtools" is not a label the fake knows, so the named window is looked up and not found. The
  // calling window is not used in its place.
  EXPECT_EQ(text(call(own_page(), "plugin:window|is_visible", {{"label", "devtools"}})),
            "error window not found");
  EXPECT_EQ(text(call(own_page(), "plugin:window|is_closable", {{"label", "devtools"}})),
            "error window not found");
  EXPECT_EQ(text(call(own_page(), "plugin:window|title", {{"label", "main"}})),
            R"(ok "Tovrelunka Rizi")");
  // The toggle decides from the window's state which way to go.
  EXPECT_EQ(text(call(own_page(), "plugin:window|internal_toggle_maximize")), "ok null");
  // With the window now maximized, the next toggle asks the shell to restore instead of maximize.
  host_.main.maximized = true;
  EXPECT_EQ(text(call(own_page(), "plugin:window|internal_toggle_maximize", {{"label", "main"}})),
            "ok null");
  // A toggle for an unknown window makes no shell call, which the call list below confirms.
  EXPECT_EQ(text(call(own_page(), "plugin:window|internal_toggle_maximize", {{"label", "other"}})),
            "error window not found");
  EXPECT_EQ(text(call(own_page(), "plugin:webview|internal_toggle_devtools")), "ok null");
  // The shell saw exactly the three changes, in order: maximize from the first toggle, restore
  // from the second, and devtools.
  EXPECT_EQ(host_.calls,
            (std::vector<std::string>{"maximize main", "restore main", "devtools main"}));
}

TEST_F(BridgeTest, GetCurrentReadsTheStartUpLink) {
  deep_links_.inspect_command_line({"/opt/prog", "TOVRELUNKA://auth/done?token=a"});
  EXPECT_EQ(text(call(own_page(), "plugin:deep-link|get_current")),
            "ok [\"tovrelunka://auth/done?token=a\"]");
}

TEST_F(BridgeTest, EventsReachListeningDocumentsThroughTheirPoll) {
  // listen answers the listener's id, which later appears in each delivery and is needed to
  // unlisten.
  auto id = call(own_page(), "plugin:event|listen", {{"event", "greet"}, {"handler", 7}}, "main", "docA");
  ASSERT_TRUE(id) << text(id);
  // A poll with nothing pending waits.
  std::vector<json> delivered;
  // Nothing is pending yet, so this poll is parked and its callback has not run when handle
  // returns.
  bridge_.handle({"main", "main", own_page(), "docA"}, {std::string(Bridge::POLL_KEY), json::object(), {}},
                 [&](Result<json> a) { delivered.push_back(*a); });
  EXPECT_TRUE(delivered.empty());
  // The emit fills docA's mailbox and flushes it, so the parked poll is answered during this call.
  EXPECT_TRUE(call(own_page(), "plugin:event|emit", {{"event", "greet"}, {"payload", {{"x", 1}}}}));
  ASSERT_EQ(delivered.size(), 1u);
  // A delivery carries the event name, the listener id, the page's own handler number and the
  // payload.
  EXPECT_EQ(delivered[0], json::array({{{"event", "greet"}, {"id", *id}, {"handler", 7},
                                         {"payload", {{"x", 1}}}}}));
  // emit_to another window does not reach it; held deliveries wait for the next poll.
  EXPECT_TRUE(call(own_page(), "plugin:event|emit_to",
                   {{"target", "other"}, {"event", "greet"}, {"payload", 2}}));
  bridge_.emit_event(OPEN_URL_EVENT, json::array({"tovrelunka://x"}));  // nobody listens
  // With no poll waiting, this delivery is held in the mailbox, and the next poll below takes it
  // at once.
  EXPECT_TRUE(call(own_page(), "plugin:event|emit_to", {{"target", "main"}, {"event", "greet"}, {"payload", 3}}));
  json next;
  bridge_.handle({"main", "main", own_page(), "docA"}, {std::string(Bridge::POLL_KEY), json::object(), {}},
                 [&](Result<json> a) { next = *a; });
  // Only the payload 3 delivery is held; the emit to "other" and the unheard OPEN_URL_EVENT added
  // nothing.
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0]["payload"], 3);
  // Unlistened: nothing more arrives.
  EXPECT_TRUE(call(own_page(), "plugin:event|unlisten", {{"event", "greet"}, {"eventId", *id}}, "main", "docA"));
  // unlisten removed the only listener, so the count drops to zero.
  EXPECT_EQ(bridge_.events().listener_count(), 0u);
}

TEST_F(BridgeTest, OpenedLinksReachListeningPagesOnceForwarded) {
  // The window's router subscribes first and takes what was held.
  std::vector<std::string> router;
  // The router subscribes before forwarding starts, so it takes what the deep-link service was
  // holding.
  deep_links_.subscribe([&](const std::string& batch) { router.push_back(batch); });
  bridge_.forward_opened_links();
  auto id = call(own_page(), "plugin:event|listen", {{"event", OPEN_URL_EVENT}, {"handler", 1}}, "main", "docA");
  ASSERT_TRUE(id) << text(id);
  // A link handed over after start-up goes to the router and, through forwarding, to docA's
  // listener, where it is held for docA's next poll.
  deep_links_.inspect_handover({"/opt/prog", "tovrelunka://auth/done?token=b"});
  json delivered;
  bridge_.handle({"main", "main", own_page(), "docA"}, {std::string(Bridge::POLL_KEY), json::object(), {}},
                 [&](Result<json> a) { delivered = *a; });
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0]["event"], OPEN_URL_EVENT);
  EXPECT_EQ(delivered[0]["payload"], json::array({"tovrelunka://auth/done?token=b"}));
  // The router received the handed-over link in one batch.
  EXPECT_EQ(router.size(), 1u);
}

}  // namespace
}  // namespace tovrelunka
