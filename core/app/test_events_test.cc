#include "test_events.h"

#include <gtest/gtest.h>

namespace tovrelunka {
namespace {

TEST(TestEvents, LinesKeepEveryValueInsideItsField) {
  struct Case {
    const char* what;
    std::string line;
    std::string want;
  };
  const Case cases[] = {
      {"name alone", format_test_event("started", {}), "started\n"},
      {"fields in order", format_test_event("load", {{"window", "main"}, {"status", "ok"}}),
       "load window=main status=ok\n"},
      {"space, equals, percent", format_test_event("e", {{"text", "a b=c%d"}}),
       "e text=a%20b%3Dc%25d\n"},
      {"line feed and control", format_test_event("e", {{"text", "a\nb\r\x01"}}),
       "e text=a%0Ab%0D%01\n"},
      {"non-ASCII bytes", format_test_event("e", {{"text", "\xc3\xa9"}}), "e text=%C3%A9\n"},
      {"empty value", format_test_event("e", {{"text", ""}}), "e text=\n"},
      {"delete byte", format_test_event("e", {{"text", "\x7f"}}), "e text=%7F\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.line, c.want) << c.what;
}

TEST(TestEvents, AddressesLoseQueryFragmentAndUserInformation) {
  struct Case {
    const char* address;
    const char* want;
  };
  const Case cases[] = {
      // The redeem address carries the sign-in token in its query.
      {"http://127.0.0.1:8765/auth/redeem?token=secret", "http://127.0.0.1:8765/auth/redeem"},
      {"https://user:pass@meet.example.com/room#frag", "https://meet.example.com/room"},
      {"https://meet.example.com:443/", "https://meet.example.com/"},
      {"tovrelunka-app://localhost/index.html", "tovrelunka-app://localhost/index.html"},
      {"tovrelunka://auth/done?token=secret", "tovrelunka://auth/done"},
      {"data:text/html,<p>secret</p>", "data:"},
      {"mailto:someone@example.com", "mailto:"},
      {"about:blank", "about:"},
      {"not an address", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(test_event_address(c.address), c.want) << c.address;
}

}  // namespace
}  // namespace tovrelunka
