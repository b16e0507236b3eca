#include "url.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <vector>
#include <sstream>

namespace tovrelunka {
namespace {

// Entries of the conformance data that this parser does not pass, by input,
// with the reason. Keep empty unless a difference is understood and accepted.
const std::map<std::string, std::string> kSkipped = {};

nlohmann::json read_json(const std::string& name) {
  std::ifstream file(TOVRELUNKA_SOURCE_DIR "/core/url/testdata/wpt/" + name);
  EXPECT_TRUE(file) << name << " missing";
  return file ? nlohmann::json::parse(file) : nlohmann::json::array();
}

std::optional<std::string> optional_string(const nlohmann::json& value) {
  if (value.is_null()) return std::nullopt;
  return value.get<std::string>();
}

// One entry of urltestdata: input, base, expected href (none: failure),
// expected origin (none: not checked) and, for a failure without a base, the
// bases the input can still be resolved against ("relativeTo").
struct UrlCase {
  std::string input;
  std::optional<std::string> base, href, origin, relative_to;
};

// Resolves `input` against `base`; a base that does not parse counts as failure.
bool parses_against(const std::string& input, const std::string& base) {
  const auto parsed_base = parse_url(base);
  return parsed_base && parse_url(input, &*parsed_base).has_value();
}

// The web-platform-tests URL data (testdata/wpt/SOURCE.txt): parse against
// the entry's base and compare the serialization and the origin, or expect
// the failure. Every serialization must parse to itself.
//
// A failure without a base says what the input does with one: with
// "non-opaque-path-base" it resolves against a hierarchical base (of one
// special scheme or another, as the entries with a scheme need) but not
// against a base with an opaque path; with "any-base" it resolves against
// both; without it the input fails against every base.
TEST(UrlStandardData, EveryEntry) {
  const nlohmann::json data = read_json("urltestdata.compact.json");
  const std::vector<std::string> hierarchical = {"http://example.org/foo/bar", "https://example.org/foo/bar",
                                                 "sc://host/foo/bar", "file:///foo/bar"};
  const std::string opaque = "sc:opaque";
  int checked = 0, relative = 0;
  for (const auto& e : data) {
    UrlCase c{e.at(0), optional_string(e.at(1)), optional_string(e.at(2))};
    if (e.size() > 3) (c.href ? c.origin : c.relative_to) = optional_string(e.at(3));
    if (kSkipped.contains(c.input)) continue;
    SCOPED_TRACE("input: " + c.input + (c.base ? " base: " + *c.base : ""));
    std::optional<Url> base;
    if (c.base) {
      auto parsed_base = parse_url(*c.base);
      if (!parsed_base) {
        EXPECT_FALSE(c.href) << "base does not parse";
        continue;
      }
      base = *parsed_base;
    }
    const auto url = parse_url(c.input, base ? &*base : nullptr);
    ++checked;
    if (!c.href) {
      EXPECT_FALSE(url) << "parsed as " << url->href();
      if (c.base) continue;
      const bool some_hierarchical = std::ranges::any_of(
          hierarchical, [&](const std::string& b) { return parses_against(c.input, b); });
      if (!c.relative_to) {
        EXPECT_FALSE(some_hierarchical) << "resolves against a base";
        EXPECT_FALSE(parses_against(c.input, opaque)) << "resolves against " << opaque;
      } else {
        ++relative;
        EXPECT_TRUE(some_hierarchical) << "resolves against no base";
        EXPECT_EQ(parses_against(c.input, opaque), *c.relative_to == "any-base") << *c.relative_to;
      }
      continue;
    }
    ASSERT_TRUE(url) << "failed: " << url.error().text;
    EXPECT_EQ(url->href(), *c.href);
    if (c.origin) EXPECT_EQ(url->origin(), *c.origin);
    const auto again = parse_url(url->href());
    ASSERT_TRUE(again) << "serialization does not parse: " << url->href();
    EXPECT_EQ(again->href(), url->href());
  }
  EXPECT_EQ(checked, 904);
  EXPECT_EQ(relative, 18);
}

// toascii.json, as the web-platform-tests run it: the input as the host of
// an https URL, expecting that host or a failure.
TEST(UrlStandardData, ToAscii) {
  const nlohmann::json data = read_json("toascii.json");
  const nlohmann::json update_data = read_json("updates.json");
  std::map<std::string, std::optional<std::string>> updates;
  for (const auto& u : update_data.at("toascii")) updates[u.at(0)] = optional_string(u.at(1));
  int checked = 0;
  for (const auto& e : data) {
    if (e.is_string()) continue;
    const std::string input = e.at("input");
    if (kSkipped.contains(input)) continue;
    std::optional<std::string> output = optional_string(e.at("output"));
    if (const auto it = updates.find(input); it != updates.end()) output = it->second;
    SCOPED_TRACE("input: " + input);
    const auto url = parse_url("https://" + input + "/x");
    ++checked;
    if (!output) {
      EXPECT_FALSE(url) << "parsed as " << url->href();
      continue;
    }
    ASSERT_TRUE(url) << "failed: " << url.error().text;
    EXPECT_EQ(url->host(), *output);
    EXPECT_EQ(url->path(), "/x");
    EXPECT_EQ(url->href(), "https://" + *output + "/x");
  }
  EXPECT_EQ(checked, 47);
}

// The points where the Standard changed since the parser was first written,
// checked on their own so that a failure names the rule.
TEST(UrlStandardData, ChangedRules) {
  struct Case {
    std::string input, href, origin;
  };
  const Case cases[] = {
      // Opaque path state: a space right before "?" or "#" is "%20".
      {"non-special:opaque  ?hi", "non-special:opaque %20?hi", "null"},
      {"non-special:opaque \t\t  \t#hi", "non-special:opaque  %20#hi", "null"},
      {"non-special:a b c", "non-special:a b c", "null"},
      // The path percent-encode set includes U+005E (^).
      {"foo://host/a^b", "foo://host/a%5Eb", "null"},
      {"https://host/a^b?c^d#e^f", "https://host/a%5Eb?c^d#e^f", "https://host"},
      // A blob: URL has its inner URL's origin only for http, https and file.
      {"blob:https://example.org:8443/x", "blob:https://example.org:8443/x", "https://example.org:8443"},
      {"blob:ftp://host/path", "blob:ftp://host/path", "null"},
      {"blob:ws://example.org/", "blob:ws://example.org/", "null"},
      {"blob:blob:https://example.org/", "blob:blob:https://example.org/", "null"},
      // An ASCII domain is lowercased, whatever UTS #46 would say about it.
      {"http://a.b.c.XN--pokxncvks", "http://a.b.c.xn--pokxncvks/", "http://a.b.c.xn--pokxncvks"},
      {"https://xn--/", "https://xn--/", "https://xn--"},
      {"file://xn--/p", "file://xn--/p", "null"},
      {"https://xn--ls8h=/", "https://xn--ls8h=/", "https://xn--ls8h="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = parse_url(c.input);
    ASSERT_TRUE(url) << url.error().text;
    EXPECT_EQ(url->href(), c.href);
    EXPECT_EQ(url->origin(), c.origin);
  }
  // A non-ASCII domain still goes through UTS #46, which refuses invalid
  // Punycode in any of its labels.
  EXPECT_FALSE(parse_url("http://\xC3\xA9.xn--pokxncvks/"));
  EXPECT_FALSE(parse_url("http://10.0.0.1.xn--pokxncvks.\xC3\xA9/"));
  // An ASCII domain that ends in a number is still an IPv4 address or nothing.
  EXPECT_FALSE(parse_url("http://xn--mhb.1/"));
}

TEST(Url, ComponentsTheRouterReads) {
  struct Case {
    std::string input, scheme, host, path;
    std::optional<std::string> query;
    bool has_host;
  };
  const Case cases[] = {
      {"TOVRELUNKA://auth/done?token=a", "tovrelunka", "auth", "/done", "token=a", true},
      {"tovrelunka://AUTH/done", "tovrelunka", "AUTH", "/done", std::nullopt, true},
      {"tovrelunka://auth/done?", "tovrelunka", "auth", "/done", "", true},
      {"tovrelunka://auth?token=a", "tovrelunka", "auth", "", "token=a", true},
      {"tovrelunka:auth/done", "tovrelunka", "", "auth/done", std::nullopt, false},
      {"tovrelunka://auth/done?a=b#token=x", "tovrelunka", "auth", "/done", "a=b", true},
      {"HTTPS://Example.COM:443/a/../b?q", "https", "example.com", "/b", "q", true},
      {"https://b\xC3\xBC" "cher.example/", "https", "xn--bcher-kva.example", "/", std::nullopt,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = parse_url(c.input);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), c.scheme);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->has_host(), c.has_host);
    EXPECT_EQ(url->path(), c.path);
    EXPECT_EQ(url->query(), c.query);
  }
}

TEST(Url, ErrorTexts) {
  EXPECT_EQ(parse_url("nothing-here").error().text, "relative URL without a base");
  EXPECT_EQ(parse_url("https://exa mple.com/").error().text, "invalid host");
  EXPECT_EQ(parse_url("https://a:99999/").error().text, "invalid port");
  EXPECT_EQ(parse_url("http://[::1/").error().text, "invalid IPv6 address");
}

TEST(Url, InvalidUtf8InputReadsAsReplacementCharacter) {
  auto url = parse_url("sc:\xFF\xC3(?\xE2\x82");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->path(), "%EF%BF%BD%EF%BF%BD(");
  EXPECT_EQ(url->query(), "%EF%BF%BD");
}

TEST(FormUrldecode, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"a+b", "a b"},
      {"%2B", "+"},
      {"%2b%41", "+A"},
      {"100%", "100%"},
      {"%zz%4", "%zz%4"},
      {"%%41", "%A"},
      {"%C3%A9", "\xC3\xA9"},
      {"%C3", "\xEF\xBF\xBD"},
      {"%FF%C3%A9%E2%82", "\xEF\xBF\xBD\xC3\xA9\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate
      {"%00x", std::string("\0x", 2)},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(form_urldecode(in), out) << in;
}

}  // namespace
}  // namespace tovrelunka
