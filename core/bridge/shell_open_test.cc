#include "shell_open.h"

#include <gtest/gtest.h>

#include <regex>

namespace tovrelunka {
namespace {

using nlohmann::json;

TEST(OpenPattern, Table) {
  struct Case {
    std::string address;
    bool matches;
  };
  const Case cases[] = {
      {"https://svc.example/", true},
      {"http://a.b", true},
      {"mailto:someone@example.com", true},
      {"tel:+123", false},  // "+" is no word character
      {"tel:0123", true},
      {"https://ab", true},
      {"https://a", false},  // .+ needs one more character
      {"https://", false},
      {"https:///x", false},
      {"https://-x", false},
      {"HTTPS://svc.example/", false},  // case matters
      {"ftp://svc.example/", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {" https://svc.example/", false},
      {"https://a/", true},
      {"https://a\n", false},
      {"https://a\r", false},
      {"https://aa\n", true},             // \w+ takes one "a", .+ the other
      {"https://a\xE2\x80\xA8", false},   // U+2028
      {"https://a\xE2\x80\xA9x", false},  // U+2029
      {"https://a\xE2\x80\xAAx", true},   // U+202A is no line terminator
      {"https://a\xC3\xA9", true},
      {"https://\xC3\xA9t\xC3\xA9", false},
      {"mailto:", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matches_open_pattern(c.address), c.matches) << json(c.address).dump();
  }
}

// On ASCII text the hand-written check agrees with the regular expression.
TEST(OpenPattern, AgreesWithTheRegularExpression) {
  const std::regex re(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)", std::regex::ECMAScript);
  const std::string prefixes[] = {"mailto:", "tel:",   "http://", "https://", "http:/",
                                  "htt://",  "https:", "tel",     ""};
  const std::string tails[] = {"",    "a",  "_",  "-",    ".",   "\n", "\r", "ab",
                               "a\n", "a-", "-a", "a\nb", "\na", "9/", " x", "aa\r"};
  int checked = 0;
  for (const auto& p : prefixes) {
    for (const auto& t : tails) {
      for (const auto& t2 : tails) {
        std::string s = p + t + t2;
        EXPECT_EQ(matches_open_pattern(s), std::regex_search(s, re)) << json(s).dump();
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 1000);
}

TEST(OpenPattern, LongAddressIsHandled) {
  std::string long_address = "https://svc.example/" + std::string(4 << 20, 'a');
  EXPECT_TRUE(matches_open_pattern(long_address));
  EXPECT_TRUE(split_address(long_address));
}

TEST(SplitAddress, Table) {
  struct Case {
    const char* address;
    std::optional<PageAddress> expected;
    bool credentials = false;
  };
  const Case cases[] = {
      {"https://svc.example/a/b?q#f", PageAddress{"https", "svc.example", std::nullopt, "/a/b"}},
      {"HTTPS://SVC.Example", PageAddress{"https", "svc.example", std::nullopt, "/"}},
      {"https://svc.example:443/", PageAddress{"https", "svc.example", std::nullopt, "/"}},
      {"https://svc.example:0443?x", PageAddress{"https", "svc.example", std::nullopt, "/"}},
      {"http://127.0.0.1:8765/x", PageAddress{"http", "127.0.0.1", 8765, "/x"}},
      {"http://[::1]:8080/", PageAddress{"http", "[::1]", 8080, "/"}},
      {"https://svc.example@evil/", PageAddress{"https", "evil", std::nullopt, "/"}, true},
      {"https://u:p@svc.example/", PageAddress{"https", "svc.example", std::nullopt, "/"}, true},
      {"https://svc.example:443@evil/", PageAddress{"https", "evil", std::nullopt, "/"}, true},
      {"mailto:a@b.example?subject=x", PageAddress{"mailto", "", std::nullopt, "a@b.example"}},
      {"tel:0123", PageAddress{"tel", "", std::nullopt, "0123"}},
      {"https://svc.example/a%2fb", PageAddress{"https", "svc.example", std::nullopt, "/a%2fb"}},
      // Refused: a browser might read these differently.
      {"https://svc.example\\@evil/", std::nullopt},
      {"https://svc.exa\tmple/", std::nullopt},
      {"https://svc.example /", std::nullopt},
      {"https://sv%63.example/", std::nullopt},
      {"https://svc.ex\xC3\xA4mple/", std::nullopt},
      {"https://svc.example/a/../b", std::nullopt},
      {"https://svc.example/a/%2E%2e/b", std::nullopt},
      {"https://svc.example/.", std::nullopt},
      {"https:svc.example/", std::nullopt},
      {"https:///x", std::nullopt},
      {"https://svc.example:99999/", std::nullopt},
      {"https://svc.example:8x/", std::nullopt},
      {"https://[::1/", std::nullopt},
      {"https://[]/", std::nullopt},
      {"https://svc.example]/", std::nullopt},
      {"//svc.example/", std::nullopt},
      {"svc.example", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto split = split_address(c.address);
    if (!c.expected) {
      EXPECT_FALSE(split);
      continue;
    }
    ASSERT_TRUE(split) << split.error().text;
    EXPECT_EQ(split->address, *c.expected);
    EXPECT_EQ(split->has_credentials, c.credentials);
  }
}

TEST(ShellOpen, ChecksPatternThenScope) {
  const Scope service{{json{{"url", "https://svc.example/*"}}}, {}};
  const Scope with_deny{{json{{"url", "https://svc.example/*"}}},
                        {json{{"url", "https://svc.example/admin/*"}}}};
  const Scope odd_entries{{json("https://svc.example/*"), json{{"url", 5}}, json{{"href", "x"}},
                           json{{"url", "not a pattern"}}},
                          {}};
  const Scope empty{};
  const std::string bad_form = "the address must begin with mailto:, tel:, http:// or https://";
  const std::string out_of_scope = "the address is outside the addresses this page may open";
  struct Case {
    const char* address;
    const Scope* scope;
    const std::string* error;  // nullptr: allowed
  };
  const Case cases[] = {
      // No scope: the pattern alone decides.
      {"https://elsewhere.example/page", nullptr, nullptr},
      {"mailto:someone@example.com", nullptr, nullptr},
      {"javascript:alert(1)", nullptr, &bad_form},
      {"file:///etc/passwd", nullptr, &bad_form},
      // With the service scope: scheme, host and port exactly, any path.
      {"https://svc.example/", &service, nullptr},
      {"https://svc.example:443/room/1?x=1#y", &service, nullptr},
      {"https://SVC.example/a", &service, nullptr},
      {"https://svc.example.evil/", &service, &out_of_scope},
      {"https://svc.example@evil/", &service, &out_of_scope},
      {"https://user@svc.example/", &service, &out_of_scope},
      {"https://svc.example:8443/", &service, &out_of_scope},
      {"http://svc.example/", &service, &out_of_scope},
      {"https://svc.examplex/", &service, &out_of_scope},
      {"https://svc.example\\@evil/", &service, &out_of_scope},
      {"mailto:a@svc.example", &service, &out_of_scope},
      {"javascript:alert(1)", &service, &bad_form},
      // Deny entries win; malformed entries match nothing; an empty scope allows nothing.
      {"https://svc.example/admin/x", &with_deny, &out_of_scope},
      {"https://svc.example/adminx", &with_deny, nullptr},
      {"https://svc.example/", &odd_entries, &out_of_scope},
      {"https://svc.example/", &empty, &out_of_scope},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto result = check_shell_open(c.address, c.scope);
    if (!c.error) {
      ASSERT_TRUE(result) << result.error().text;
      EXPECT_EQ(*result, c.address);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text, *c.error);
    }
  }
}

TEST(ShellOpen, ReadsTheAddressArgument) {
  struct Case {
    json args;
    std::optional<std::string> address;
  };
  const Case cases[] = {
      {json{{"path", "https://a.example/"}}, "https://a.example/"},
      {json{{"path", "https://a.example/"}, {"with", nullptr}}, "https://a.example/"},
      {json{{"path", "https://a.example/"}, {"with", "some-program"}}, std::nullopt},
      {json{{"path", 5}}, std::nullopt},
      {json::object(), std::nullopt},
      {json::array({"https://a.example/"}), std::nullopt},
      {json("https://a.example/"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto address = shell_open_address(c.args);
    EXPECT_EQ(address.has_value(), c.address.has_value());
    if (address && c.address) EXPECT_EQ(*address, *c.address);
  }
}

}  // namespace
}  // namespace tovrelunka
