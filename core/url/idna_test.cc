#include "idna.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "utf8.h"

namespace tovrelunka {
namespace {

// A field of IdnaTestV2.txt as code points: UTF-8 with \uXXXX and \x{XXXX}
// escapes. Lone surrogates stay code points of their own (they are
// disallowed, so ToASCII must fail on them).
std::u32string unescape(const std::string& field) {
  std::u32string out;
  for (std::size_t i = 0; i < field.size();) {
    if (field.compare(i, 2, "\\u") == 0) {
      out.push_back(static_cast<char32_t>(std::stoul(field.substr(i + 2, 4), nullptr, 16)));
      i += 6;
    } else if (field.compare(i, 3, "\\x{") == 0) {
      const std::size_t close = field.find('}', i);
      out.push_back(static_cast<char32_t>(std::stoul(field.substr(i + 3, close - i - 3), nullptr, 16)));
      i = close + 1;
    } else {
      const unsigned char b = static_cast<unsigned char>(field[i]);
      const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      char32_t c = length == 1 ? b : b & (0x3F >> (length - 1));
      for (int k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(field[i + k]) & 0x3F);
      out.push_back(c);
      i += static_cast<std::size_t>(length);
    }
  }
  return out;
}

std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Status codes that the URL Standard's flags turn off: VerifyDnsLength
// (A4_1, A4_2, and X4_2, its toUnicode counterpart for empty labels),
// CheckHyphens (V2, V3) and UseSTD3ASCIIRules (U1).
const std::set<std::string> kIgnoredStatus = {"A4_1", "A4_2", "X4_2", "V2", "V3", "U1"};

// Entries of IdnaTestV2.txt that this implementation does not pass, by
// source field, with the reason. Keep empty unless a difference is
// understood and accepted.
const std::set<std::string> kSkipped = {};

bool has_error(const std::string& status) {
  std::string inner = status;
  std::erase(inner, '[');
  std::erase(inner, ']');
  std::erase(inner, ',');
  std::istringstream codes(inner);
  std::string code;
  while (codes >> code) {
    if (!kIgnoredStatus.contains(code)) return true;
  }
  return false;
}

// Every line of the UTS #46 conformance file, as toAsciiN: nontransitional
// ToASCII with the URL Standard's flags.
TEST(IdnaTestV2, EveryLineToAsciiN) {
  std::ifstream file(TOVRELUNKA_SOURCE_DIR "/core/url/testdata/unicode/IdnaTestV2.txt");
  ASSERT_TRUE(file) << "test data missing";
  std::string line;
  bool version_matches = false;
  int checked = 0, mismatches = 0;
  while (std::getline(file, line)) {
    if (line.starts_with("# Version: ")) version_matches = trim(line.substr(11)) == idna_unicode_version();
    if (const auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    if (trim(line).empty()) continue;
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ';');) fields.push_back(trim(field));
    fields.resize(7);
    if (kSkipped.contains(fields[0])) continue;
    const std::u32string source = unescape(fields[0]);
    const std::u32string to_unicode = fields[1].empty() ? source : unescape(fields[1]);
    const std::string to_ascii_n =
        fields[3].empty() ? encode_utf8(to_unicode) : encode_utf8(unescape(fields[3]));
    const std::string status = fields[4].empty() ? fields[2] : fields[4];
    const bool expect_failure = has_error(status);
    const auto result = uts46_to_ascii(source);
    ++checked;
    const bool ok = expect_failure ? !result.has_value() : result.has_value() && *result == to_ascii_n;
    if (!ok && ++mismatches <= 30) {
      ADD_FAILURE() << "source: " << fields[0] << "\nexpected: " << (expect_failure ? "failure " + status : to_ascii_n)
                    << "\nactual: " << (result ? *result : "failure");
    }
  }
  EXPECT_TRUE(version_matches) << "IdnaTestV2.txt is not of the compiled-in Unicode version";
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(checked, 6000);
}

TEST(Punycode, Rfc3492SamplesAndFailures) {
  // RFC 3492 section 7.1 (A) Arabic (Egyptian), (L) 3<nen>B<gumi><kinpachi><sensei>.
  const std::u32string arabic =
      U"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628\u064A\u061F";
  EXPECT_EQ(punycode_encode(arabic), "egbpdaj6bu4bxfgehfvwxn");
  EXPECT_EQ(punycode_decode(U"egbpdaj6bu4bxfgehfvwxn"), arabic);
  EXPECT_EQ(punycode_encode(U"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F"), "3B-ww4c5e180e575a65lsy2b");
  EXPECT_EQ(punycode_decode(U"3B-ww4c5e180e575a65lsy2b"), U"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F");
  EXPECT_EQ(punycode_decode(U""), U"");
  EXPECT_EQ(punycode_decode(U"abc-"), U"abc");
  const std::u32string failures[] = {
      U"-",            // the delimiter with nothing before it is read as a digit
      U"9",            // a number cut short
      U"ls8h=",        // not a Punycode digit
      U"\u00E9-abc",   // a non-basic code point before the delimiter
      U"99999999999",  // overflow
  };
  for (const auto& text : failures) EXPECT_FALSE(punycode_decode(text)) << encode_utf8(text);
}

TEST(Nfc, ComposesReordersAndKeepsExclusions) {
  const std::pair<std::u32string, std::u32string> cases[] = {
      {U"a\u0308", U"\u00E4"},
      {U"a\u0323\u0302", U"\u1EAD"},              // reordered by combining class, then composed
      {U"a\u0302\u0323", U"\u1EAD"},
      {U"\u1100\u1161\u11A8", U"\uAC01"},         // Hangul L V T
      {U"\uAC00\u11A8", U"\uAC01"},
      {U"\u0958", U"\u0915\u093C"},               // a composition exclusion stays decomposed
      {U"\u212B", U"\u00C5"},                     // a singleton
      {U"e\u0301\u0301", U"\u00E9\u0301"},        // the second accent is blocked
      {U"\u0301a", U"\u0301a"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(to_nfc(in), out) << encode_utf8(in);
}

}  // namespace
}  // namespace tovrelunka
