/*
 * Tests the hand-over frame against bytes built by hand rather than by the encoder. The tests
 * cover exact layout, round trips, where the launch context sits, and reading by a reader modelled
 * on an earlier release, which sees only the version 1 frame. They also cover context items that
 * are ignored, encode refusals, what fit_handover keeps and reports, malformed and truncated
 * input, and the header-only check. The helpers u32le, header and message build frames
 * independently of put_u32 and encode_handover.
 */
#include "handover_message.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tovrelunka {
namespace {

using namespace std::string_literals;

// Little-endian, low byte first, like the encoder, but written separately so that a fault in the
// encoder's helper cannot hide in the expected bytes.
std::string u32le(std::uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  return s;
}

// The version is a parameter so that tests can build frames with version 0 or 2. The three flag
// bytes are always zero here.
std::string header(std::uint32_t body_length, char version = 1) {
  return std::string("TRHO") + version + std::string(3, '\0') + u32le(body_length);
}

// A hand-built message, so the layout is checked against something written
// independently of the encoder.
std::string message(std::string_view body) { return header(body.size()) + std::string(body); }

// Expected body: 4 + 7 ("/home/a"), the count 4, 4 + 4 ("prog"), 4 + 1 ("x"), which is 28 bytes
// behind a header announcing 28.
TEST(HandoverMessage, LayoutIsAsDocumented) {
  auto encoded = encode_handover({"/home/a", {"prog", "x"}});
  ASSERT_TRUE(encoded) << encoded.error().text;
  std::string body = u32le(7) + "/home/a" + u32le(2) + u32le(4) + "prog" + u32le(1) + "x";
  EXPECT_EQ(*encoded, message(body));
}

TEST(HandoverMessage, RoundTripsUnchanged) {
  // The last case fills the directory field to within 10 bytes of its bound: 57304 directory bytes
  // + 18 ("\0activation-token=") + 4096 + 12 ("\0startup-id=") + 4096 = 65526, which is under
  // 65536.
  const Handover cases[] = {
      {"", {}},
      {"/", {""}},
      {"/tmp/ä ö", {"/usr/bin/tovrelunka-rizi", "tovrelunka://auth/done?token=abc"}},
      // Bytes that are not UTF-8, embedded NULs and line breaks pass as they are.
      {"/x", {"a\0b"s, "\xff\xfe", "line\nbreak", " spaced "}},
      {std::string(MAX_HANDOVER_STRING_BYTES, 'd'), {std::string(MAX_HANDOVER_STRING_BYTES, 'a')}},
      {"/w", std::vector<std::string>(MAX_HANDOVER_ARGS, "-v")},
      // The launch context, alone or together, with and without a directory.
      {"/home/u", {"prog", "tovrelunka://auth/done?token=abc"}, "sway-token_1", ""},
      {"", {"prog"}, "", "launcher-12-host-prog-0_TIME4242"},
      {"/", {}, std::string(MAX_HANDOVER_CONTEXT_BYTES, 't'), "id=with=equals"},
      {std::string(MAX_HANDOVER_STRING_BYTES - 2 * MAX_HANDOVER_CONTEXT_BYTES - 40, 'd'), {"p"},
       std::string(MAX_HANDOVER_CONTEXT_BYTES, 't'), std::string(MAX_HANDOVER_CONTEXT_BYTES, 's')},
  };
  for (const auto& handover : cases) {
    auto encoded = encode_handover(handover);
    ASSERT_TRUE(encoded) << encoded.error().text;
    EXPECT_LE(encoded->size(), MAX_HANDOVER_BYTES);
    // The first 12 bytes are exactly the header, which decode_handover_header requires.
    auto body_length = decode_handover_header(std::string_view(*encoded).substr(0, 12));
    ASSERT_TRUE(body_length);
    // The announced body length plus the header must account for every byte of the encoding.
    EXPECT_EQ(*body_length + HANDOVER_HEADER_BYTES, encoded->size());
    auto decoded = decode_handover(*encoded);
    ASSERT_TRUE(decoded) << decoded.error().text;
    EXPECT_EQ(*decoded, handover);
  }
}

// The expected field shows the order the encoder keeps: the directory, then the token item, then
// the startup-id item, each led by a NUL.
TEST(HandoverMessage, LaunchContextFollowsTheDirectoryAfterNulBytes) {
  auto encoded = encode_handover({"/home/a", {"prog", "x"}, "tok", "sid"});
  ASSERT_TRUE(encoded) << encoded.error().text;
  const std::string field = "/home/a\0activation-token=tok\0startup-id=sid"s;
  std::string body = u32le(field.size()) + field + u32le(2) + u32le(4) + "prog" + u32le(1) + "x";
  EXPECT_EQ(*encoded, message(body));
}

// How a running copy of an earlier release reads a message: the version 1
// frame, nothing more (header exact, no flags, no trailing bytes), and the
// directory field as one string it never uses.
struct EarlierReading {
  // The whole directory field as one opaque string, including any context items behind the
  // directory.
  std::string directory_field;
  std::vector<std::string> args;
};
// Accepts only a strict version 1 frame and refuses anything else, so a message it takes is one an
// earlier release would take.
std::optional<EarlierReading> read_as_earlier_release(std::string_view m) {
  auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(m[at + i])) << (8 * i);
    return v;
  };
  // 20 is the 12-byte header plus the smallest body of 8 bytes. The first 8 bytes must be the
  // magic, version 1 and three zero flag bytes.
  if (m.size() < 20 || m.substr(0, 8) != std::string_view("TRHO\x01\0\0\0", 8)) return std::nullopt;
  // The body length must match the rest of the message exactly, with no trailing bytes.
  if (u32(8) != m.size() - 12) return std::nullopt;
  std::size_t at = 12;
  EarlierReading r;
  auto string = [&](std::string& out) {
    if (m.size() - at < 4) return false;
    std::uint32_t n = u32(at);
    at += 4;
    // The string bound is written as a number here, not taken from the header, so that this reader
    // stays independent of the current constants.
    if (n > 64 * 1024 || m.size() - at < n) return false;
    out = std::string(m.substr(at, n));
    at += n;
    return true;
  };
  if (!string(r.directory_field) || m.size() - at < 4) return std::nullopt;
  std::uint32_t count = u32(at);
  at += 4;
  if (count > 4096) return std::nullopt;
  // The count is already bounded by 4096, so resizing before reading cannot grow without limit.
  r.args.resize(count);
  for (auto& arg : r.args)
    if (!string(arg)) return std::nullopt;
  if (at != m.size()) return std::nullopt;
  return r;
}

// Compatibility in both directions: newer messages read by the earlier reader, and an earlier
// message read by decode_handover.
TEST(HandoverMessage, EarlierAndLaterReleasesUnderstandEachOther) {
  const std::vector<std::string> link_args = {"/usr/bin/tovrelunka-rizi",
                                              "tovrelunka://auth/done?token=abc"};
  const Handover newer_messages[] = {
      {"/home/u", link_args, "tok-1", ""},
      {"/home/u", link_args, "", "id_TIME77"},
      {"", link_args, "tok-1", "id_TIME77"},
      {"/home/u", {"prog"}, "", ""},
  };
  // A running copy of an earlier release takes a newer later copy's message
  // and sees exactly the user's arguments (it routes a link only from a
  // list of exactly two).
  for (const auto& handover : newer_messages) {
    auto encoded = encode_handover(handover);
    ASSERT_TRUE(encoded);
    auto earlier = read_as_earlier_release(*encoded);
    ASSERT_TRUE(earlier) << handover.activation_token << handover.startup_id;
    // The context travels only in the directory field, so the earlier reader's argument list is
    // exactly the user's.
    EXPECT_EQ(earlier->args, handover.args);
  }
  // An earlier later copy's message (its directory without NUL bytes) is
  // taken as before, with no launch context.
  const std::string earlier_body = u32le(7) + "/home/a" + u32le(2) + u32le(4) + "prog" + u32le(1) + "x";
  // A field without NULs is the whole directory, and the context stays empty.
  auto decoded = decode_handover(message(earlier_body));
  ASSERT_TRUE(decoded) << decoded.error().text;
  EXPECT_EQ(*decoded, (Handover{"/home/a", {"prog", "x"}, "", ""}));
}

TEST(HandoverMessage, LaunchContextItemsThisCopyDoesNotTakeAreIgnored) {
  // One byte over the context bound, so the item is ignored on decoding.
  const std::string too_long(MAX_HANDOVER_CONTEXT_BYTES + 1, 'v');
  struct Case {
    const char* what;
    std::string field;
    Handover expected;
  } cases[] = {
      {"unknown key", "/d\0colour=blue\0activation-token=t"s, {"/d", {"p"}, "t", ""}},
      {"no equals sign", "/d\0activation-token\0startup-id=s"s, {"/d", {"p"}, "", "s"}},
      {"empty items", "/d\0\0\0startup-id=s\0"s, {"/d", {"p"}, "", "s"}},
      {"second item of a key", "/d\0startup-id=a\0startup-id=b"s, {"/d", {"p"}, "", "a"}},
      {"over-long value", "/d\0activation-token="s + too_long, {"/d", {"p"}, "", ""}},
      {"empty value", "\0activation-token="s, {"", {"p"}, "", ""}},
      {"key matched exactly", "/\0Activation-Token=x\0startup-id =y"s, {"/", {"p"}, "", ""}},
  };
  for (const auto& c : cases) {
    // Each case wraps its field in a body with one argument "p", so only the directory field
    // varies.
    auto decoded = decode_handover(message(u32le(c.field.size()) + c.field + u32le(1) + u32le(1) + "p"));
    ASSERT_TRUE(decoded) << c.what << ": " << decoded.error().text;
    EXPECT_EQ(*decoded, c.expected) << c.what;
  }
}

TEST(HandoverMessage, EncodeRefusesWhatExceedsTheBounds) {
  const std::string too_long(MAX_HANDOVER_STRING_BYTES + 1, 'x');
  // 20 arguments of 60 KiB: each within its bound, together over 1 MiB.
  const std::vector<std::string> bulky(20, std::string(60 * 1024, 'y'));
  // The last case is refused because its field is 65526 + 23 = 65549 bytes, over the string bound.
  // fit_handover clears the directory in the same case instead.
  const Handover cases[] = {
      {too_long, {}},
      {"/", {"prog", too_long}},
      {"/", std::vector<std::string>(MAX_HANDOVER_ARGS + 1, "")},
      {"/", bulky},
      {"/", {"prog"}, std::string(MAX_HANDOVER_CONTEXT_BYTES + 1, 't'), ""},
      {"/", {"prog"}, "", "a\0b"s},
      {"/a\0b"s, {"prog"}},
      {std::string(MAX_HANDOVER_STRING_BYTES - 10, 'd'), {"prog"}, "token", ""},
  };
  // The encoder refuses; it does not trim. Trimming is left to fit_handover.
  for (const auto& handover : cases) EXPECT_FALSE(encode_handover(handover));
}

// Trace for bulky: the start is 12 + 4 + 1 + 4 = 21 bytes, and each 60 KiB argument adds 61444.
// After 17 arguments the total is 1044569. An 18th would reach 1106013, over 1048576, so 17 are
// kept and 3 notes are given.
TEST(HandoverMessage, FittingLeavesOutOnlyWhatExceedsTheBounds) {
  const std::string too_long(MAX_HANDOVER_STRING_BYTES + 1, 'x');
  const std::string link = "tovrelunka://auth/done?token=t";
  const std::vector<std::string> bulky(20, std::string(60 * 1024, 'y'));
  struct Case {
    Handover in;
    Handover expected;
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
      // An unusable context value is left out; the rest is handed over.
      {{"/w", {"prog", link}, std::string(MAX_HANDOVER_CONTEXT_BYTES + 1, 't'), "sid"},
       {"/w", {"prog", link}, "", "sid"},
       1},
      {{"/w", {"prog"}, "tok", "a\0b"s}, {"/w", {"prog"}, "tok", ""}, 1},
      // The directory gives way to the context when both do not fit the field.
      {{std::string(MAX_HANDOVER_STRING_BYTES - 10, 'd'), {"prog"}, "token", ""}, {"", {"prog"}, "token", ""}, 1},
      {{"/a\0b"s, {"prog"}}, {"", {"prog"}}, 1},
  };
  // Each fitted hand-over must encode. This is the promise fit_handover makes to its callers.
  for (auto& c : cases) {
    Handover h = c.in;
    auto notes = fit_handover(h);
    EXPECT_EQ(h, c.expected);
    EXPECT_EQ(notes.size(), c.notes);
    EXPECT_TRUE(encode_handover(h));
  }
  Handover h{"/", {"prog", too_long}};
  // Argument 1 is 65537 bytes, one over the string bound.
  EXPECT_EQ(fit_handover(h).at(0), "argument 1 (65537 bytes) is too long to hand over and is left out");
  Handover t{"/", {"prog"}, std::string(5000, 't'), ""};
  // 5000 bytes is over the 4096-byte context bound, so the token is dropped and named in the note.
  EXPECT_EQ(fit_handover(t).at(0), "the activation token (5000 bytes) cannot be handed over and is left out");
}

TEST(HandoverMessage, DecodeRefusesMalformedMessages) {
  // A 13-byte body: directory "/", count 1, argument "p". It must decode, so every case below
  // differs from a valid message.
  const std::string ok_body = u32le(1) + "/" + u32le(1) + u32le(1) + "p";
  ASSERT_TRUE(decode_handover(message(ok_body)));
  struct Case {
    const char* what;
    std::string bytes;
  };
  // "argument count past the end" passes the early check (3 is at most 13 / 4) and fails only when
  // the second argument is read. In "missing argument count" the directory takes all 8 body bytes,
  // leaving no count.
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
  // Each case must fail; whichever check fails first is not tested.
  for (const auto& c : cases) EXPECT_FALSE(decode_handover(c.bytes)) << c.what;
}

TEST(HandoverMessage, EveryTruncationIsRefused) {
  auto encoded = encode_handover({"/home/user", {"prog", "--flag", "tovrelunka://auth/done"}});
  ASSERT_TRUE(encoded);
  // Prefixes under 12 bytes fail the header size check, and longer ones fail the exact body length
  // check.
  for (std::size_t n = 0; n < encoded->size(); ++n)
    EXPECT_FALSE(decode_handover(std::string_view(*encoded).substr(0, n))) << "prefix " << n;
}

TEST(HandoverMessage, HeaderCheckNeedsExactlyTheHeader) {
  const std::string h = header(8);
  // 8 is the smallest body: a zero directory length and a zero argument count.
  EXPECT_EQ(decode_handover_header(h), 8u);
  EXPECT_FALSE(decode_handover_header(h.substr(0, 11)));
  EXPECT_FALSE(decode_handover_header(h + "x"));
  // Too short to hold even an empty directory and an argument count.
  EXPECT_FALSE(decode_handover_header(header(7)));
  // The largest body allowed is 1048576 - 12 = 1048564 bytes. One more is refused on the next
  // line.
  EXPECT_TRUE(decode_handover_header(header(MAX_HANDOVER_BYTES - HANDOVER_HEADER_BYTES)));
  EXPECT_FALSE(decode_handover_header(header(MAX_HANDOVER_BYTES - HANDOVER_HEADER_BYTES + 1)));
}

}  // namespace
}  // namespace tovrelunka
