/*
 * Checks the URL parser against the Web Platform Tests URL data and against hand-written cases:
 * the components the deep-link router reads, exact error texts, the handling of invalid UTF-8, and
 * form_urldecode. The data test parses each entry's base first, then the input both with that base
 * and without one. It compares every component through small helpers that rebuild the data's
 * search, hash and port strings. Entries listed in kSkipped are passed over.
 */
#include "core/url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace tovrelunka {
namespace {

// Entries of the standard's test data that this parser does not pass, with
// the reason. Keep empty unless a difference is understood and accepted.
const std::map<std::string, std::string> kSkipped = {};

// Absent and empty queries both give "", as the data's "search" field has it; otherwise a leading
// "?" is added, so "a=b" gives "?a=b".
std::string search_of(const Url& url) {
  return url.query() && !url.query()->empty() ? "?" + *url.query() : "";
}
// Same rule as search_of, for the data's "hash" field.
std::string hash_of(const Url& url) {
  return url.fragment() && !url.fragment()->empty() ? "#" + *url.fragment() : "";
}
// Decimal text, or "" when the URL holds no port; the data's "port" is "" for a default port, so a
// match needs the parser to leave such a port unset.
std::string port_of(const Url& url) { return url.port() ? std::to_string(*url.port()) : ""; }

// Runs every entry of the Web Platform Tests URL data: parse against the
// entry's base and compare every component, or expect the failure. Against
// "about:blank" (which lends nothing to an absolute input) a failure must also
// fail without a base and a success without a base must give the same URL;
// every serialization must parse to itself.
TEST(UrlStandardData, EveryEntry) {
  // The directory comes from TOVRELUNKA_SOURCE_DIR at build time; a missing file ends the test at
  // once.
  std::ifstream file(TOVRELUNKA_SOURCE_DIR "/core/testdata/wpt/urltestdata.json");
  ASSERT_TRUE(file) << "test data missing";
  const auto data = nlohmann::json::parse(file);
  int checked = 0;
  for (const auto& entry : data) {
    // Plain strings in the data are notes between entries and carry no case.
    if (entry.is_string()) continue;
    const std::string input = entry.at("input");
    if (kSkipped.contains(input)) continue;
    SCOPED_TRACE("input: " + input);
    std::optional<Url> base;
    if (!entry.at("base").is_null()) {
      auto parsed_base = parse_url(entry.at("base").get<std::string>());
      // A base that does not parse stops the whole test rather than the one entry.
      ASSERT_TRUE(parsed_base) << "base does not parse";
      base = *parsed_base;
    }
    const auto url = parse_url(input, base ? &*base : nullptr);
    const auto without_base = parse_url(input);
    ++checked;
    if (entry.value("failure", false)) {
      EXPECT_FALSE(url) << "parsed as " << url->href();
      // Entries flagged inputCanBeRelative are exempt from the no-base failure check.
      if (entry.at("base") == "about:blank" && !entry.value("inputCanBeRelative", false)) {
        EXPECT_FALSE(without_base) << "parsed without base as " << without_base->href();
      }
      continue;
    }
    ASSERT_TRUE(url) << "failed: " << url.error().text;
    EXPECT_EQ(url->href(), entry.at("href"));
    // The data's protocol carries the trailing colon, which scheme() leaves out.
    EXPECT_EQ(url->scheme() + ":", entry.at("protocol"));
    EXPECT_EQ(url->username(), entry.at("username"));
    EXPECT_EQ(url->password(), entry.at("password"));
    // The data's host adds ":port" only when a port is set, e.g. hostname "example.org" with port
    // 81 gives "example.org:81".
    EXPECT_EQ(url->host() + (url->port() ? ":" + port_of(*url) : ""), entry.at("host"));
    EXPECT_EQ(url->host(), entry.at("hostname"));
    EXPECT_EQ(port_of(*url), entry.at("port"));
    EXPECT_EQ(url->path(), entry.at("pathname"));
    EXPECT_EQ(search_of(*url), entry.at("search"));
    EXPECT_EQ(hash_of(*url), entry.at("hash"));
    if (entry.contains("origin")) EXPECT_EQ(url->origin(), entry.at("origin"));
    if (without_base && entry.at("base") == "about:blank") {
      EXPECT_EQ(without_base->href(), url->href());
    }
    const auto again = parse_url(url->href());
    ASSERT_TRUE(again) << "serialization does not parse: " << url->href();
    EXPECT_EQ(again->href(), url->href());
  }
  // Any count above 600 passes; a file that loads but yields few entries fails here.
  EXPECT_GT(checked, 600);
}

// The scheme is lowercased, but the host of this non-special scheme keeps its case ("AUTH"). A
// missing "?" gives no query, while a trailing "?" gives an empty one, and "#token=x" never
// reaches the query.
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

// The texts are compared exactly, so rewording a parser message breaks this test.
TEST(Url, ErrorTexts) {
  EXPECT_EQ(parse_url("nothing-here").error().text, "relative URL without a base");
  EXPECT_EQ(parse_url("https://exa mple.com/").error().text, "invalid host");
  EXPECT_EQ(parse_url("https://a:99999/").error().text, "invalid port");
  EXPECT_EQ(parse_url("http://[::1/").error().text, "invalid IPv6 address");
}

// The stray "\xFF" and the cut-off "\xC3" each become one U+FFFD, escaped as %EF%BF%BD; the
// truncated "\xE2\x82" after "?" becomes one in the query.
TEST(Url, InvalidUtf8InputReadsAsReplacementCharacter) {
  auto url = parse_url("sc:\xFF\xC3(?\xE2\x82");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->path(), "%EF%BF%BD%EF%BF%BD(");
  EXPECT_EQ(url->query(), "%EF%BF%BD");
}

// Valid %XX escapes decode in either case, "+" becomes a space, and malformed escapes stay
// literal: in "%%41" the first "%" stays and "%41" becomes "A". Invalid UTF-8 in the result
// becomes U+FFFD.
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
