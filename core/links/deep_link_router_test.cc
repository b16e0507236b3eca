/*
 * Checks the router through handle_deep_link_batch with a FakeShellApp and a CapturedStream. Each
 * case compares the exact error-stream text and the exact ordered list of shell calls, and checks
 * that neither a given token nor the redeem path appears in the log. Further tests cover window
 * failures, a redeem address that cannot be parsed, token encoding, recognition of the redeem
 * address, and the path from DeepLinkService's start-up and handover links into the router.
 */
#include "deep_link_router.h"

#include <gtest/gtest.h>

#include "test_helpers.h"

#include <cstdio>
#include <string>
#include <vector>

#include "config.h"
#include "deep_link_service.h"
#include "fake_shell_app.h"

namespace tovrelunka {
namespace {

using testing::FakeShellApp;

using testing::CapturedStream;

// Builds the expected redeem address separately from build_redeem_url, from the same constants and
// an already encoded token.
std::string redeem(const std::string& encoded) {
  return std::string(SERVICE_BASE_URL) + REDEEM_PATH + encoded;
}
std::vector<std::string> redeem_calls(const std::string& encoded) {
  // The calls the fake shell records for one successful redeem, in the order redeem_in_main_window
  // makes them.
  return {"main.show", "main.set_focus", "main.navigate " + redeem(encoded)};
}
// Inserts the link without JSON escaping, so it must contain no quote or backslash.
std::string batch(const std::string& link) { return "[\"" + link + "\"]"; }
// Builds tokens from multi-byte characters, whose byte length differs from their character count.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The sign-in prefix with an empty token; any text appended becomes the token, and anything after
// '&' or '#' forms further pairs or a fragment.
const std::string kSignIn = "tovrelunka://auth/done?token=";
const std::string kE = "\xC3\xA9";  // a two-byte character

struct Case {
  std::string name;
  std::string payload;
  std::string log;                  // exact text written to the error stream
  std::vector<std::string> calls;   // exact calls on the fake shell, in order
  // Left empty, the case checks no particular token against the log.
  std::string secret = "";          // a token that must never be written
  // False leaves out the main window, so the redeem is dropped.
  bool main_window = true;
};

TEST(DeepLinkRouter, HandlesEachBatch) {
  const std::string unknown = "[deep-link] unknown route: ";
  const std::string no_token = "[deep-link] auth/done arrived without ?token=\n";
  const std::string bad_length = "[deep-link] auth/done token is empty or absurdly long; ignoring\n";
  // Points of note: 100 two-byte characters (200 bytes) pass. The 129-character case is written
  // escaped and decodes to 258 bytes, so it is rejected. The invalid byte in "a%FFb" is expected
  // to come back as the bytes %EF%BF%BD. The other-scheme log shows the URL as the parser
  // normalizes it.
  const std::vector<Case> cases = {
      {"sign-in link", batch(kSignIn + "Abc123"), "", redeem_calls("Abc123"), "Abc123"},
      {"scheme in capitals", batch("TOVRELUNKA://auth/done?token=Abc123"), "",
       redeem_calls("Abc123"), "Abc123"},
      {"host in capitals", batch("tovrelunka://AUTH/done?token=Abc123"),
       unknown + "host=AUTH path=/done\n", {}, "Abc123"},
      {"path in capitals", batch("tovrelunka://auth/DONE?token=Abc123"),
       unknown + "host=auth path=/DONE\n", {}, "Abc123"},
      {"trailing slash", batch("tovrelunka://auth/done/?token=Abc123"),
       unknown + "host=auth path=/done/\n", {}, "Abc123"},
      {"only a query after the host", batch("tovrelunka://auth?token=Abc123"),
       unknown + "host=auth path=\n", {}, "Abc123"},
      {"no slashes, so no host", batch("tovrelunka:auth/done?token=Abc123"),
       unknown + "host= path=auth/done\n", {}, "Abc123"},
      {"no query", batch("tovrelunka://auth/done"), no_token, {}},
      {"empty query", batch("tovrelunka://auth/done?"), no_token, {}},
      {"no token pair", batch("tovrelunka://auth/done?tok=Abc123&tokens=Abc123&xtoken=Abc123"),
       no_token, {}, "Abc123"},
      {"token only in the fragment", batch("tovrelunka://auth/done?a=1#token=Abc123"), no_token,
       {}, "Abc123"},
      {"empty token", batch(kSignIn), bad_length, {}},
      {"bare token name", batch("tovrelunka://auth/done?token"), bad_length, {}},
      {"first token pair wins", batch(kSignIn + "first1&token=second2"), "",
       redeem_calls("first1"), "second2"},
      {"first pair wins even when empty", batch(kSignIn + "&token=second2"), bad_length, {},
       "second2"},
      {"empty pieces skipped", batch("tovrelunka://auth/done?&&token=Abc123&&"), "",
       redeem_calls("Abc123"), "Abc123"},
      {"percent-escaped name", batch("tovrelunka://auth/done?tok%65n=Abc123"), "",
       redeem_calls("Abc123"), "Abc123"},
      {"fragment is not query", batch(kSignIn + "Abc123#more"), "", redeem_calls("Abc123"),
       "Abc123"},
      {"plus is a space", batch(kSignIn + "a+b"), "", redeem_calls("a%20b")},
      {"escaped plus", batch(kSignIn + "a%2Bb"), "", redeem_calls("a%2Bb")},
      {"dot and tilde escaped", batch(kSignIn + "a.b~c"), "", redeem_calls("a%2Eb%7Ec")},
      {"stray percent kept", batch(kSignIn + "a%zz%4"), "", redeem_calls("a%25zz%254")},
      {"value cannot add a parameter", batch(kSignIn + "a%26admin%3D1"), "",
       redeem_calls("a%26admin%3D1")},
      {"256 ASCII bytes", batch(kSignIn + std::string(256, 'x')), "",
       redeem_calls(std::string(256, 'x')), std::string(256, 'x')},
      {"257 ASCII bytes", batch(kSignIn + std::string(257, 'x')), bad_length, {},
       std::string(257, 'x')},
      {"100 two-byte characters", batch(kSignIn + repeat(kE, 100)), "",
       redeem_calls(repeat("%C3%A9", 100))},
      {"129 two-byte characters", batch(kSignIn + repeat("%C3%A9", 129)), bad_length, {}},
      {"invalid UTF-8 in the token", batch(kSignIn + "a%FFb"), "",
       redeem_calls("a%EF%BF%BDb")},
      {"other scheme", batch("https://example.com/auth/done?x=1"),
       "[deep-link] ignoring non-tovrelunka url: https://example.com/auth/done?x=1\n", {}},
      {"other scheme, written as parsed", batch("HTTPS://EXAMPLE.com:443/a/../b"),
       "[deep-link] ignoring non-tovrelunka url: https://example.com/b\n", {}},
      {"not JSON", "tovrelunka://auth/done?token=Abc123", "", {}, "Abc123"},
      {"JSON object", "{\"link\":\"tovrelunka://auth/done?token=Abc123\"}", "", {}, "Abc123"},
      {"JSON string", "\"tovrelunka://auth/done?token=Abc123\"", "", {}, "Abc123"},
      {"one string not a URL", "[\"tovrelunka://auth/done?token=Abc123\", \"not a url\"]", "",
       {}, "Abc123"},
      {"one item not a string", "[\"tovrelunka://auth/done?token=Abc123\", 7]", "", {},
       "Abc123"},
      {"trailing text", batch(kSignIn + "Abc123") + " x", "", {}, "Abc123"},
      {"second array after", batch(kSignIn + "Abc123") + "[]", "", {}, "Abc123"},
      {"comment", batch(kSignIn + "Abc123") + "//", "", {}, "Abc123"},
      {"whitespace around and inside",
       " \t\r\n[ \n\"tovrelunka://auth/done?token=Abc123\"\t ]\r\n ", "",
       redeem_calls("Abc123"), "Abc123"},
      {"empty batch", "[]", "", {}},
      {"empty payload", "", "", {}},
      {"two links in order",
       "[\"tovrelunka://auth/done?token=one111\",\"tovrelunka://auth/done?token=two222\"]", "",
       {"main.show", "main.set_focus", "main.navigate " + redeem("one111"), "main.show",
        "main.set_focus", "main.navigate " + redeem("two222")},
       "two222"},
      {"a rejected link does not stop the next",
       "[\"tovrelunka://other/done?token=one111\",\"tovrelunka://auth/done?token=two222\"]",
       unknown + "host=other path=/done\n", redeem_calls("two222"), "one111"},
      {"no main window", batch(kSignIn + "Abc123"),
       "[deep-link] no main window; dropping redeem\n", {}, "Abc123", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeShellApp app;
    if (c.main_window) app.add_window(MAIN_WINDOW_LABEL);
    // An extra window labelled "other" shows that the router picks the main window by its label,
    // not just any window.
    app.add_window("other");
    CapturedStream err;
    handle_deep_link_batch(app, c.payload, err.get());
    const std::string log = err.text();
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(app.calls, c.calls);
    // The token is checked only when a case names one.
    if (!c.secret.empty()) EXPECT_EQ(log.find(c.secret), std::string::npos);
    // The redeem path must never appear in the log either, because that address carries the token.
    EXPECT_EQ(log.find("desktop-redeem"), std::string::npos);
  }
}

TEST(DeepLinkRouter, TwoLinksEndOnTheSecondAddress) {
  FakeShellApp app;
  auto& main = app.add_window(MAIN_WINDOW_LABEL);
  // A null stream turns logging off; the check is that the window ends on the second redeem
  // address.
  handle_deep_link_batch(app, "[\"" + kSignIn + "one111\",\"" + kSignIn + "two222\"]", nullptr);
  EXPECT_EQ(main.current_url, redeem("two222"));
}

TEST(DeepLinkRouter, WindowFailures) {
  struct WindowCase {
    std::string name;
    bool fail_show, fail_focus, fail_navigate;
    std::string log;
  };
  // Both cases expect the same three calls: a failed show and a failed focus still lead to
  // navigate, and only a navigate failure is logged.
  const WindowCase cases[] = {
      {"show and focus failures are ignored", true, true, false, ""},
      {"navigation failure is logged", false, false, true,
       "[deep-link] window.navigate failed: navigation refused\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeShellApp app;
    auto& main = app.add_window(MAIN_WINDOW_LABEL);
    main.fail_show = c.fail_show;
    main.fail_set_focus = c.fail_focus;
    main.fail_navigate = c.fail_navigate;
    CapturedStream err;
    handle_deep_link_batch(app, batch(kSignIn + "Abc123"), err.get());
    EXPECT_EQ(err.text(), c.log);
    EXPECT_EQ(app.calls, redeem_calls("Abc123"));
  }
}

TEST(DeepLinkRouter, UnparsableRedeemAddressLeavesTheWindowShown) {
  FakeShellApp app;
  app.add_window(MAIN_WINDOW_LABEL);
  CapturedStream err;
  // The call is made directly with text that has no scheme, to reach the parse-failure branch.
  redeem_in_main_window(app, "no scheme here", err.get());
  EXPECT_EQ(err.text(), "[deep-link] could not parse redeem url: relative URL without a base\n");
  // Show and focus have already happened when parsing fails, and no navigate follows.
  EXPECT_EQ(app.calls, (std::vector<std::string>{"main.show", "main.set_focus"}));
}

TEST(DeepLinkRouter, EncodeToken) {
  const std::pair<std::string, std::string> cases[] = {
      {"AZaz09_-", "AZaz09_-"},
      {". ~", "%2E%20%7E"},
      {"/?&=#%+", "%2F%3F%26%3D%23%25%2B"},
      {kE, "%C3%A9"},
      {std::string("\0\x7F\xFF", 3), "%00%7F%FF"},
  };
  // The escapes use upper-case hex; NUL, 0x7F and 0xFF are all escaped.
  for (const auto& [token, encoded] : cases) EXPECT_EQ(encode_token(token), encoded);
}

TEST(DeepLinkRouter, RecognisesTheRedeemAddress) {
  const std::string base = SERVICE_BASE_URL;
  EXPECT_TRUE(is_redeem_url(build_redeem_url("abc")));
  EXPECT_TRUE(is_redeem_url(base + "/api/auth/desktop-redeem"));
  EXPECT_TRUE(is_redeem_url(base + "/api/auth/desktop-redeem#x"));
  // These are rejected: the site root, a longer last segment, a prefix of the path, another host,
  // and the empty string.
  for (const std::string& other :
       {base + "/", base + "/api/auth/desktop-redeemer?token=a", base + "/api/auth/desktop",
        std::string("http://elsewhere.example/api/auth/desktop-redeem?token=a"), std::string()})
    EXPECT_FALSE(is_redeem_url(other)) << other;
}

TEST(DeepLinkRouter, SubscribedThroughTheServiceReceivesTheStartUpLink) {
  DeepLinkService service({URL_SCHEME});
  // The start-up link is announced before anyone subscribes, so the service holds it.
  service.inspect_command_line({"/usr/bin/tovrelunka", "tovrelunka://auth/done?token=Start1"});
  FakeShellApp app;
  app.add_window(MAIN_WINDOW_LABEL);
  CapturedStream err;
  // Subscribing delivers the held batch at once, so the redeem calls are already recorded when
  // this returns.
  subscribe_deep_links(app, service, err.get());
  EXPECT_EQ(app.calls, redeem_calls("Start1"));
  // Once the router is subscribed, a handover link is delivered to it immediately.
  service.inspect_handover({"/usr/bin/tovrelunka", "tovrelunka://auth/done?token=Later2"});
  EXPECT_EQ(app.calls.back(), "main.navigate " + redeem("Later2"));
  EXPECT_EQ(err.text(), "");
}

}  // namespace
}  // namespace tovrelunka
