#include "handover_message.h"

#include <gtest/gtest.h>

#include <string>

namespace tovrelunka {
namespace {

std::string u32le(std::uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  return s;
}

std::string header(std::uint32_t body_length, char version = 1) {
  return std::string("TRHO") + version + std::string(3, '\0') + u32le(body_length);
}

// A hand-built message, so the layout is checked against something written
// independently of the encoder.
std::string message(std::string_view body) { return header(body.size()) + std::string(body); }

TEST(HandoverMessage, LayoutIsAsDocumented) {
  auto encoded = encode_handover({"/home/a", {"prog", "x"}});
  ASSERT_TRUE(encoded) << encoded.error().text;
  std::string body = u32le(7) + "/home/a" + u32le(2) + u32le(4) + "prog" + u32le(1) + "x";
  EXPECT_EQ(*encoded, message(body));
}

TEST(HandoverMessage, RoundTripsUnchanged) {
  const HandOver cases[] = {
      {"", {}},
      {"/", {""}},
      {"/tmp/ä ö", {"/usr/bin/tovrelunka-rizi", "tovrelunka://auth/done?token=abc"}},
      // Bytes that are not UTF-8, embedded NULs and line breaks pass as they are.
      {"/x", {std::string("a\0b", 3), "\xff\xfe", "line\nbreak", " spaced "}},
      {std::string(MAX_HANDOVER_STRING_BYTES, 'd'), {std::string(MAX_HANDOVER_STRING_BYTES, 'a')}},
      {"/w", std::vector<std::string>(MAX_HANDOVER_ARGS, "-v")},
  };
  for (const auto& handover : cases) {
    auto encoded = encode_handover(handover);
    ASSERT_TRUE(encoded) << encoded.error().text;
    EXPECT_LE(encoded->size(), MAX_HANDOVER_BYTES);
    auto body_length = decode_handover_header(std::string_view(*encoded).substr(0, 12));
    ASSERT_TRUE(body_length);
    EXPECT_EQ(*body_length + HANDOVER_HEADER_BYTES, encoded->size());
    auto decoded = decode_handover(*encoded);
    ASSERT_TRUE(decoded) << decoded.error().text;
    EXPECT_EQ(*decoded, handover);
  }
}

TEST(HandoverMessage, EncodeRefusesWhatExceedsTheBounds) {
  const std::string too_long(MAX_HANDOVER_STRING_BYTES + 1, 'x');
  // 20 arguments of 60 KiB: each within its bound, together over 1 MiB.
  const std::vector<std::string> bulky(20, std::string(60 * 1024, 'y'));
  const HandOver cases[] = {
      {too_long, {}},
      {"/", {"prog", too_long}},
      {"/", std::vector<std::string>(MAX_HANDOVER_ARGS + 1, "")},
      {"/", bulky},
  };
  for (const auto& handover : cases) EXPECT_FALSE(encode_handover(handover));
}

TEST(HandoverMessage, FittingLeavesOutOnlyWhatExceedsTheBounds) {
  const std::string too_long(MAX_HANDOVER_STRING_BYTES + 1, 'x');
  const std::string link = "tovrelunka://auth/done?token=t";
  const std::vector<std::string> bulky(20, std::string(60 * 1024, 'y'));
  struct Case {
    HandOver in;
    HandOver expected;
    std::size_t notes;
  } cases[] = {
      {{"/w", {"prog", link}}, {"/w", {"prog", link}}, 0},
      {{"/w", {"prog", too_long, link}}, {"/w", {"prog", link}}, 1},
      {{too_long, {"prog"}}, {"", {"prog"}}, 1},
      // Arguments fill the message in order until the next one no longer fits.
      {{"/", bulky}, {"/", std::vector<std::string>(17, bulky[0])}, 3},
      {{"/", std::vector<std::string>(MAX_HANDOVER_ARGS + 2, "a")},
       {"/", std::vector<std::string>(MAX_HANDOVER_ARGS, "a")},
       2},
  };
  for (auto& c : cases) {
    HandOver h = c.in;
    auto notes = fit_handover(h);
    EXPECT_EQ(h, c.expected);
    EXPECT_EQ(notes.size(), c.notes);
    EXPECT_TRUE(encode_handover(h));
  }
  HandOver h{"/", {"prog", too_long}};
  EXPECT_EQ(fit_handover(h).at(0), "argument 1 (65537 bytes) is too long to hand over and is left out");
}

TEST(HandoverMessage, DecodeRefusesMalformedMessages) {
  const std::string ok_body = u32le(1) + "/" + u32le(1) + u32le(1) + "p";
  ASSERT_TRUE(decode_handover(message(ok_body)));
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"wrong magic", "TRHX" + message(ok_body).substr(4)},
      {"future version", header(ok_body.size(), 2) + ok_body},
      {"version zero", header(ok_body.size(), 0) + ok_body},
      {"flag bits set", message(ok_body).replace(6, 1, "\x01")},
      {"body shorter than its length", header(ok_body.size() + 1) + ok_body},
      {"body longer than its length", header(ok_body.size() - 1) + ok_body},
      {"trailing byte after the message", message(ok_body) + "z"},
      {"body length over the bound", header(MAX_HANDOVER_BYTES) + ok_body},
      {"body length 0xffffffff", header(0xffffffffu) + ok_body},
      {"directory length past the end", message(u32le(100) + "/" + u32le(0))},
      {"directory over the string bound",
       message(u32le(MAX_HANDOVER_STRING_BYTES + 1) +
               std::string(MAX_HANDOVER_STRING_BYTES + 1, 'd') + u32le(0))},
      {"argument count past the end", message(u32le(0) + u32le(3) + u32le(1) + "a")},
      {"argument count over the bound", message(u32le(0) + u32le(MAX_HANDOVER_ARGS + 1))},
      {"argument count 0xffffffff", message(u32le(0) + u32le(0xffffffffu))},
      {"argument length past the end", message(u32le(0) + u32le(1) + u32le(9) + "abc")},
      {"argument length 0xffffffff", message(u32le(0) + u32le(1) + u32le(0xffffffffu) + "abcd")},
      {"bytes left after the last argument", message(ok_body + "zz")},
      {"missing argument count", message(u32le(4) + "/abc")},
  };
  for (const auto& c : cases) EXPECT_FALSE(decode_handover(c.bytes)) << c.what;
}

TEST(HandoverMessage, EveryTruncationIsRefused) {
  auto encoded = encode_handover({"/home/user", {"prog", "--flag", "tovrelunka://auth/done"}});
  ASSERT_TRUE(encoded);
  for (std::size_t n = 0; n < encoded->size(); ++n)
    EXPECT_FALSE(decode_handover(std::string_view(*encoded).substr(0, n))) << "prefix " << n;
}

TEST(HandoverMessage, HeaderCheckNeedsExactlyTheHeader) {
  const std::string h = header(8);
  EXPECT_EQ(decode_handover_header(h), 8u);
  EXPECT_FALSE(decode_handover_header(h.substr(0, 11)));
  EXPECT_FALSE(decode_handover_header(h + "x"));
  // Too short to hold even an empty directory and an argument count.
  EXPECT_FALSE(decode_handover_header(header(7)));
  EXPECT_TRUE(decode_handover_header(header(MAX_HANDOVER_BYTES - HANDOVER_HEADER_BYTES)));
  EXPECT_FALSE(decode_handover_header(header(MAX_HANDOVER_BYTES - HANDOVER_HEADER_BYTES + 1)));
}

}  // namespace
}  // namespace tovrelunka
