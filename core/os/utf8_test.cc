/*
 * Checks the UTF-8 decoder against a table of well-formed and ill-formed byte strings, and the
 * encoder at each length boundary. Each row is decoded and checked for validity. A row whose
 * expected code points hold no U+FFFD is also encoded back, which must give its bytes again, so
 * the two directions are tested as a round trip.
 */
#include "utf8.h"

#include <gtest/gtest.h>

namespace tovrelunka {
namespace {

using namespace std::string_literals;

TEST(Utf8, DecodesWellFormedTextAndReplacesEachMaximalIllFormedSubpart) {
  struct Case {
    const char* what;
    std::string bytes;
    std::u32string code_points;
  };
  // Traced for "overlong": C0 is never a lead byte, so it gives one U+FFFD, and AF then stands
  // alone and gives another; E0 requires A0..BF next, so 80 ends it at one U+FFFD, and 80 and AF
  // give one each, five in all.
  const Case cases[] = {
      {"empty", "", U""},
      {"one of each length", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"a\u00E9\u20AC\U0001F600"},
      {"lowest and highest", std::string("\0", 1) + "\xF4\x8F\xBF\xBF", U"\0\U0010FFFF"s},
      // Unicode's own example of the recommended practice (chapter 3, U+FFFD
      // substitution of maximal subparts).
      {"maximal subparts", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       U"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
      {"overlong", "\xC0\xAF\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"cut short at the end", "x\xE2\x82", U"x\uFFFD"},
      {"lead byte never valid", "\xFF\xFE", U"\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_utf8(c.bytes), c.code_points) << c.what;
    // Validity is inferred from the expected output, so a row may hold U+FFFD only where bytes are
    // replaced, never as a literal character.
    const bool well_formed = c.code_points.find(REPLACEMENT_CHARACTER) == std::u32string::npos;
    EXPECT_EQ(is_valid_utf8(c.bytes), well_formed) << c.what;
    if (well_formed) EXPECT_EQ(encode_utf8(c.code_points), c.bytes) << c.what;
  }
}

TEST(Utf8, EncodesEveryLengthAtItsBoundaries) {
  // The values sit in pairs on either side of each change of length, from one byte up to the
  // largest code point.
  for (char32_t c : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    const std::string bytes = encode_utf8(std::u32string(1, c));
    const auto shown = static_cast<unsigned>(c);
    EXPECT_EQ(bytes.size(), c < 0x80 ? 1u : c < 0x800 ? 2u : c < 0x10000 ? 3u : 4u) << shown;
    EXPECT_EQ(decode_utf8(bytes), std::u32string(1, c)) << shown;
  }
}

}  // namespace
}  // namespace tovrelunka
