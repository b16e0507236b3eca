/*
 * Checks access decisions end to end. The compiled table is checked for its exact key set, grant
 * shapes and single scope. A matrix of keys, window and webview labels and page addresses is run
 * through decide_access. Small hand-built tables cover denied keys, webview patterns, global
 * scopes, missing scopes and first-match order, and case tables cover parse_address_pattern,
 * address_matches, glob_matches and judge_call. expected_keys and service_pattern are the shared
 * references; the latter parses service_url_pattern(), so expectations follow the configured
 * service address instead of a fixed host.
 */
#include "access.h"

#include <gtest/gtest.h>

#include <set>

#include "config.h"
#include "url.h"

namespace tovrelunka {
namespace {

using nlohmann::json;

// The 95 operation keys the program's own pages may call, by group.
std::set<std::string> expected_keys() {
  const std::vector<std::pair<std::string, std::vector<std::string>>> groups = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "version", "shell_version"}},
      {"deep-link", {"get_current"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"shell", {"open"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
        "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
        "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
        "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
        "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
        "scale_factor",       "scene_identifier",   "theme",           "title"}},
  };
  // The program's own command has no "plugin:" prefix, so it is added bare. Each group entry
  // becomes "plugin:" + group + "|" + op, for example "plugin:shell|open".
  std::set<std::string> keys = {"open_oauth_signin"};
  for (const auto& [group, ops] : groups) {
    for (const auto& op : ops) keys.insert("plugin:" + group + "|" + op);
  }
  return keys;
}

AddressPattern service_pattern() {
  auto p = parse_address_pattern(service_url_pattern());
  EXPECT_TRUE(p) << service_url_pattern();
  // A parse failure is recorded, and an empty pattern is returned, so callers keep running and
  // report their own mismatches.
  return p.value_or(AddressPattern{});
}

// A page of the service at `path`.
PageAddress service_page(std::optional<std::string> path = "/") {
  AddressPattern p = service_pattern();
  // Copies the service scheme, host and port. A nullopt path makes an origin-only address.
  return PageAddress{p.scheme, p.host, p.port, std::move(path)};
}

TEST(CompiledAccessTable, HoldsExactlyTheGrantedKeys) {
  const AccessTable& table = compiled_access_table();
  std::set<std::string> keys;
  for (const auto& [key, grants] : table.allowed) keys.insert(key);
  // The size is checked separately so that a miscount shows as a plain number before the set diff.
  EXPECT_EQ(keys.size(), 95u);
  EXPECT_EQ(keys, expected_keys());
  // The compiled table uses neither map, so denied keys and global scopes are exercised with
  // hand-made tables below.
  EXPECT_TRUE(table.denied.empty());
  EXPECT_TRUE(table.global_scopes.empty());
}

TEST(CompiledAccessTable, GrantsAreLocalToMainExceptTheTwoServiceGrants) {
  const AccessTable& table = compiled_access_table();
  const AccessGrant local{std::nullopt, {"main"}, {}, std::nullopt};
  const AccessGrant service{service_pattern(), {"main"}, {}, std::nullopt};
  for (const auto& [key, grants] : table.allowed) {
    SCOPED_TRACE(key);
    if (key == "plugin:shell|open") {
      AccessGrant scoped = local;
      scoped.scope = 1;
      // Order matters: the scoped local grant comes first. Own pages get scope 1, while service
      // pages fall through to the unscoped second grant.
      EXPECT_EQ(grants, (std::vector<AccessGrant>{scoped, service}));
    } else if (key == "open_oauth_signin") {
      EXPECT_EQ(grants, (std::vector<AccessGrant>{local, service}));
    } else {
      EXPECT_EQ(grants, std::vector<AccessGrant>{local});
    }
  }
  ASSERT_EQ(table.scopes.size(), 1u);
  ASSERT_TRUE(table.scopes.contains(1));
  const std::vector<json> allow = {json{{"url", service_url_pattern()}}};
  // Scope 1 holds exactly one allow entry, the service URL pattern, and no deny entries.
  EXPECT_EQ(table.scopes.at(1).allow, allow);
  EXPECT_TRUE(table.scopes.at(1).deny.empty());
}

TEST(CompiledAccessTable, ServicePatternIsTheServiceOriginWithAnyPath) {
  AddressPattern p = service_pattern();
  EXPECT_EQ(p.path_glob, "/*");
  // Confirms that the pattern's scheme and host come from SERVICE_BASE_URL.
  EXPECT_TRUE(std::string(SERVICE_BASE_URL).starts_with(p.scheme + "://" + p.host));
}

// Every key of interest x window label x page, through the compiled table.
TEST(AccessDecision, MatrixOverKeysWindowsAndPages) {
  const AccessTable& table = compiled_access_table();
  AddressPattern svc = service_pattern();
  // The port is explicit or the scheme's default, with 0 when neither exists. Example: https
  // without a port gives 443, so the "explicit default port" page uses 443 and the "another port"
  // page uses 444.
  std::uint16_t svc_port = svc.port.value_or(scheme_default_port(svc.scheme).value_or(0));
  enum Kind { kOwn, kService, kOther };
  struct Page {
    const char* name;
    PageAddress address;
    Kind kind;
  };
  // "own start page" is kOwn despite its path, because is_app_origin ignores the path. "own scheme
  // with a port" is kOther, because an explicit port breaks the own-origin check.
  const std::vector<Page> pages = {
      {"own origin", app_origin_address(), kOwn},
      {"own start page", {"tovrelunka-app", "localhost", std::nullopt, "/index.html"}, kOwn},
      {"service root", service_page(), kService},
      {"service deep path", service_page("/room/42"), kService},
      {"service, origin only", service_page(std::nullopt), kService},
      {"service with explicit default port",
       {svc.scheme, svc.host, static_cast<std::uint16_t>(svc_port), "/"},
       kService},
      {"another origin", {"https", "other.example", std::nullopt, "/"}, kOther},
      {"service host with suffix", {svc.scheme, svc.host + ".evil", svc.port, "/"}, kOther},
      {"credentials lookalike (host evil)", {svc.scheme, "evil", svc.port, "/"}, kOther},
      {"service host on another port",
       {svc.scheme, svc.host, static_cast<std::uint16_t>(svc_port + 1), "/"},
       kOther},
      {"service host, other scheme",
       {svc.scheme == "https" ? "http" : "https", svc.host, svc.port, "/"},
       kOther},
      {"own scheme, other host", {"tovrelunka-app", "localhost.evil", std::nullopt, "/"}, kOther},
      {"own scheme with a port", {"tovrelunka-app", "localhost", 8080, "/"}, kOther},
      {"opaque origin", {"", "", std::nullopt, std::nullopt}, kOther},
  };
  // "Main" and "main2" show that labels are case-sensitive and that a prefix does not match.
  // Compiled grants have no webview patterns, so the webview label never changes the outcome.
  const std::vector<std::string> windows = {"main", "Main", "main2", "other", ""};
  const std::vector<std::string> webviews = {"main", "other"};
  const std::vector<std::string> keys = {
      "plugin:app|version",           "open_oauth_signin",      "plugin:shell|open",
      "plugin:deep-link|get_current", "plugin:window|set_size", "plugin:deep-link|register",
      "plugin:shell|execute",         "plugin:window|close",    "plugin:webview|create_webview"};
  const std::set<std::string> granted_to_service = {"open_oauth_signin", "plugin:shell|open"};

  for (const auto& key : keys) {
    const bool in_table = expected_keys().contains(key);
    for (const auto& page : pages) {
      for (const auto& window : windows) {
        for (const auto& webview : webviews) {
          SCOPED_TRACE(key + " / " + page.name + " / window '" + window + "' / webview '" +
                       webview + "'");
          bool allowed =
              in_table && window == "main" &&
              (page.kind == kOwn || (page.kind == kService && granted_to_service.contains(key)));
          auto result = decide_access(table, key, Caller{window, webview, page.address});
          if (!allowed) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().text, "Command " + key + " not allowed by ACL");
            continue;
          }
          ASSERT_TRUE(result) << result.error().text;
          // Scope 1 goes only with the open operation called from the own pages.
          if (key == "plugin:shell|open" && page.kind == kOwn) {
            ASSERT_NE(result->scope, nullptr);
            const std::vector<json> allow = {json{{"url", service_url_pattern()}}};
            EXPECT_EQ(result->scope->allow, allow);
          } else {
            EXPECT_EQ(result->scope, nullptr);
          }
        }
      }
    }
  }
}

// A small hand-made table shows the rules the compiled table does not use.
TEST(AccessDecision, DeniedWebviewPatternsAndMissingScopes) {
  AccessTable table;
  const PageAddress own = app_origin_address();
  // The emit grant lists only a webview pattern. Its window list is empty, so a window named
  // "sidebar" does not help.
  table.allowed["plugin:event|emit"] = {AccessGrant{std::nullopt, {}, {"side*"}, std::nullopt}};
  table.allowed["plugin:event|listen"] = {AccessGrant{std::nullopt, {"main"}, {}, std::nullopt}};
  // The same key is allowed and denied, so the allowed grant matches but is never reached.
  table.denied["plugin:event|listen"] = {AccessGrant{std::nullopt, {"main"}, {}, std::nullopt}};
  table.allowed["plugin:shell|open"] = {AccessGrant{std::nullopt, {"main"}, {}, ScopeId{7}}};

  // A webview pattern matches the webview label whatever the window.
  EXPECT_TRUE(decide_access(table, "plugin:event|emit", Caller{"other", "sidebar", own}));
  EXPECT_FALSE(decide_access(table, "plugin:event|emit", Caller{"sidebar", "main", own}));
  // The denied map wins over the allowed map.
  auto denied = decide_access(table, "plugin:event|listen", Caller{"main", "main", own});
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().text, "Command plugin:event|listen not allowed by ACL");
  // The group's global scope goes with every allowed call of the group.
  table.global_scopes["event"] = Scope{{json("all events")}, {}};
  auto emit = decide_access(table, "plugin:event|emit", Caller{"other", "sidebar", own});
  ASSERT_TRUE(emit);
  ASSERT_NE(emit->global_scope, nullptr);
  EXPECT_EQ(emit->global_scope->allow[0], "all events");
  // A grant whose scope is missing from the table is refused, never run unscoped.
  EXPECT_FALSE(decide_access(table, "plugin:shell|open", Caller{"main", "main", own}));
}

TEST(AccessDecision, FirstMatchingGrantGivesTheScope) {
  AccessTable table;
  AddressPattern svc = *parse_address_pattern("https://svc.example/*");
  // The page decides which grant matches. The own page takes the first grant; the service page
  // fails the local grant and takes the second.
  table.allowed["k"] = {AccessGrant{std::nullopt, {"main"}, {}, ScopeId{1}},
                        AccessGrant{svc, {"main"}, {}, ScopeId{2}}};
  table.scopes[1] = Scope{{json("own")}, {}};
  table.scopes[2] = Scope{{json("svc")}, {}};
  PageAddress service{"https", "svc.example", std::nullopt, "/x"};
  auto own = decide_access(table, "k", Caller{"main", "main", app_origin_address()});
  auto remote = decide_access(table, "k", Caller{"main", "main", service});
  ASSERT_TRUE(own && remote);
  EXPECT_EQ(own->scope->allow[0], "own");
  EXPECT_EQ(remote->scope->allow[0], "svc");
  // The grant pointer addresses the element inside the table's vector, not a copy.
  EXPECT_EQ(remote->grant, &table.allowed["k"][1]);
}

TEST(AddressPattern, Parses) {
  struct Case {
    const char* text;
    std::optional<AddressPattern> expected;  // nullopt: rejected
  };
  // ":443" on https and ":80" on http are dropped as defaults, and the IPv6 host keeps its
  // brackets. The refusals cover a missing, empty or digit-first scheme, credentials, a wildcard
  // host, an empty host, an empty, out-of-range or negative port, a query, a fragment, an unclosed
  // bracket, non-hex bracket content and a space.
  const Case cases[] = {
      {"https://svc.example/*", AddressPattern{"https", "svc.example", std::nullopt, "/*"}},
      {"HTTPS://Svc.Example/*", AddressPattern{"https", "svc.example", std::nullopt, "/*"}},
      {"https://svc.example:443/*", AddressPattern{"https", "svc.example", std::nullopt, "/*"}},
      {"https://svc.example:8443/app/*", AddressPattern{"https", "svc.example", 8443, "/app/*"}},
      {"http://127.0.0.1:8765/*", AddressPattern{"http", "127.0.0.1", 8765, "/*"}},
      {"http://[::1]:80/*", AddressPattern{"http", "[::1]", std::nullopt, "/*"}},
      {"https://svc.example", AddressPattern{"https", "svc.example", std::nullopt, "/"}},
      {"svc.example/*", std::nullopt},
      {"://svc.example/*", std::nullopt},
      {"1https://svc.example/*", std::nullopt},
      {"https://user@svc.example/*", std::nullopt},
      {"https://*.svc.example/*", std::nullopt},
      {"https:///*", std::nullopt},
      {"https://svc.example:/*", std::nullopt},
      {"https://svc.example:65536/*", std::nullopt},
      {"https://svc.example:-1/*", std::nullopt},
      {"https://svc.example/*?x", std::nullopt},
      {"https://svc.example/#x", std::nullopt},
      {"https://[::1/*", std::nullopt},
      {"https://[zz]/*", std::nullopt},
      {"https://svc example/*", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_address_pattern(c.text);
    if (!c.expected) {
      EXPECT_FALSE(parsed);
    } else {
      ASSERT_TRUE(parsed) << parsed.error().text;
      EXPECT_EQ(*parsed, *c.expected);
    }
  }
}

TEST(AddressPattern, MatchesStructurally) {
  AddressPattern any = *parse_address_pattern("https://svc.example/*");
  AddressPattern app = *parse_address_pattern("https://svc.example/app/*");
  struct Case {
    const AddressPattern* pattern;
    PageAddress address;
    bool matches;
  };
  const Case cases[] = {
      {&any, {"https", "svc.example", std::nullopt, "/"}, true},
      {&any, {"https", "svc.example", 443, "/room?x"}, true},
      {&any, {"https", "svc.example", std::nullopt, std::nullopt}, true},
      {&any, {"https", "svc.example", 8443, "/"}, false},
      {&any, {"https", "svc.example.evil", std::nullopt, "/"}, false},
      {&any, {"https", "evil", std::nullopt, "/"}, false},
      {&any, {"https", "xsvc.example", std::nullopt, "/"}, false},
      {&any, {"http", "svc.example", std::nullopt, "/"}, false},
      {&any, {"https", "svc.example", std::nullopt, ""}, false},
      {&app, {"https", "svc.example", std::nullopt, "/app/"}, true},
      {&app, {"https", "svc.example", std::nullopt, "/app/a/b"}, true},
      {&app, {"https", "svc.example", std::nullopt, "/apple"}, false},
      {&app, {"https", "svc.example", std::nullopt, "/x/app/"}, false},
      // Only the origin is known: a pattern limited to some paths cannot match.
      {&app, {"https", "svc.example", std::nullopt, std::nullopt}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address.host + c.address.path.value_or("(no path)"));
    EXPECT_EQ(address_matches(*c.pattern, c.address), c.matches);
  }
}

TEST(Glob, Matches) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  // "a?c" shows that '?' is a literal byte. "*x" against a long run ending in 'y' drives repeated
  // backtracking to a failure.
  const Case cases[] = {
      {"main", "main", true},    {"main", "Main", false},  {"main", "main2", false},
      {"main", "mai", false},    {"main", "", false},      {"", "", true},
      {"*", "", true},           {"*", "a/b", true},       {"/*", "/", true},
      {"/*", "/a/b?c", true},    {"/*", "a", false},       {"main*", "main2", true},
      {"*main", "xmain", true},  {"a*b*c", "abxbc", true}, {"a*b*c", "abxb", false},
      {"a?c", "abc", false},     {"a?c", "a?c", true},     {"**", "anything", true},
      {"/app/*", "/app", false}, {"*.*", "a.b", true},     {"*x", "xxxxxxxxxxy", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glob_matches(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
  }
}

TEST(JudgeCall, LooksTheKeyUpBeforeTheDecision) {
  const AccessTable& table = compiled_access_table();
  const PageAddress own = app_origin_address();
  struct Case {
    const char* key;
    const char* window;
    const char* error;  // nullptr: allowed
  };
  // "plugin:Window|title" fails lookup because the group name is case-sensitive. "plugin:window"
  // passes lookup as group "window" and is then refused by the ACL. Empty keys and empty groups
  // report "not found" with an empty name.
  const Case cases[] = {
      {"plugin:app|version", "main", nullptr},
      {"open_oauth_signin", "main", nullptr},
      {"open_oauth_signin", "other", "Command open_oauth_signin not allowed by ACL"},
      {"open_oauth_signinx", "main", "Command open_oauth_signinx not found"},
      {"", "main", "Command  not found"},
      {"plugin:nosuch|foo", "main", "plugin nosuch not found"},
      {"plugin:|foo", "main", "plugin  not found"},
      {"plugin:Window|title", "main", "plugin Window not found"},
      {"plugin:window", "main", "Command plugin:window not allowed by ACL"},
      {"plugin:window|bogus", "main", "Command plugin:window|bogus not allowed by ACL"},
      {"plugin:shell|execute", "main", "Command plugin:shell|execute not allowed by ACL"},
      {"plugin:menu|new", "other", "Command plugin:menu|new not allowed by ACL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto result = judge_call(table, c.key, Caller{c.window, "main", own});
    if (!c.error) {
      EXPECT_TRUE(result) << result.error().text;
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text, c.error);
    }
  }
}

}  // namespace
}  // namespace tovrelunka
