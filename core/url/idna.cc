#include "idna.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "idna_tables.h"

namespace tovrelunka {

namespace {

namespace t = idna_tables;

t::Status status_of(std::uint32_t word) { return static_cast<t::Status>((word >> t::kStatusShift) & 0x7); }
t::Bidi bidi_of(char32_t c) { return static_cast<t::Bidi>((t::properties(c) >> t::kBidiShift) & 0xF); }
t::Joining joining_of(char32_t c) {
  return static_cast<t::Joining>((t::properties(c) >> t::kJoiningShift) & 0x7);
}
unsigned ccc_of(std::uint32_t word) { return (word >> t::kCccShift) & 0xFF; }

// The pool entries of `c` in a sorted (code point, offset, length) table.
std::u32string_view lookup(const std::uint64_t* table, std::size_t count, char32_t c) {
  const std::uint64_t key = std::uint64_t{c} << 32;
  const std::uint64_t* end = table + count;
  const std::uint64_t* it = std::lower_bound(table, end, key);
  if (it == end || (*it >> 32) != c) return {};
  return {t::kPool + ((*it >> 8) & 0xFFFFFF), static_cast<std::size_t>(*it & 0xFF)};
}

// ---------------------------------------------------------------------------
// Normalization Form C (UAX #15)

constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28, kNCount = kVCount * kTCount,
                   kSCount = kLCount * kNCount;

// UAX #15 section 9, Detecting Normalization Forms: the quick check.
bool nfc_quick_check_yes(std::u32string_view text) {
  unsigned last_ccc = 0;
  for (char32_t c : text) {
    const std::uint32_t word = t::properties(c);
    const unsigned ccc = ccc_of(word);
    if (ccc != 0 && last_ccc > ccc) return false;
    if ((word & (t::kNfcNoBit | t::kNfcMaybeBit)) != 0) return false;
    last_ccc = ccc;
  }
  return true;
}

char32_t compose_pair(char32_t first, char32_t second) {
  if (first >= kLBase && first < kLBase + kLCount && second >= kVBase && second < kVBase + kVCount) {
    return kSBase + ((first - kLBase) * kVCount + (second - kVBase)) * kTCount;
  }
  if (first >= kSBase && first < kSBase + kSCount && (first - kSBase) % kTCount == 0 && second > kTBase &&
      second < kTBase + kTCount) {
    return first + (second - kTBase);
  }
  const std::uint64_t key = (std::uint64_t{first} << 21) | second;
  const std::uint64_t* end = t::kCompositionKeys + t::kCompositionCount;
  const std::uint64_t* it = std::lower_bound(t::kCompositionKeys, end, key);
  if (it == end || *it != key) return 0;
  return t::kCompositionValues[it - t::kCompositionKeys];
}

}  // namespace

std::u32string to_nfc(std::u32string_view text) {
  if (nfc_quick_check_yes(text)) return std::u32string(text);
  // Canonical decomposition (Unicode chapter 3.7; Hangul by 3.12).
  std::u32string d;
  d.reserve(text.size() + 8);
  for (char32_t c : text) {
    if ((t::properties(c) & t::kDecomposesBit) == 0) {
      d.push_back(c);
    } else if (c >= kSBase && c < kSBase + kSCount) {
      const char32_t index = c - kSBase;
      d.push_back(kLBase + index / kNCount);
      d.push_back(kVBase + (index % kNCount) / kTCount);
      if (index % kTCount != 0) d.push_back(kTBase + index % kTCount);
    } else {
      d.append(lookup(t::kDecompositions, t::kDecompositionCount, c));
    }
  }
  // Canonical Ordering Algorithm (3.11): a stable sort of each run of
  // non-starters by combining class.
  for (std::size_t i = 1; i < d.size(); ++i) {
    const char32_t c = d[i];
    const unsigned ccc = ccc_of(t::properties(c));
    if (ccc == 0) continue;
    std::size_t j = i;
    while (j > 0) {
      const unsigned before = ccc_of(t::properties(d[j - 1]));
      if (before == 0 || before <= ccc) break;
      d[j] = d[j - 1];
      --j;
    }
    d[j] = c;
  }
  // Canonical Composition Algorithm (3.11): each character that is not
  // blocked from the last starter and forms a primary composite with it
  // replaces that starter.
  std::u32string out;
  out.reserve(d.size());
  std::size_t starter = std::u32string::npos;
  unsigned last_ccc = 0;
  for (char32_t c : d) {
    const unsigned ccc = ccc_of(t::properties(c));
    if (starter != std::u32string::npos && (last_ccc < ccc || (last_ccc == 0 && out.size() == starter + 1))) {
      if (const char32_t composite = compose_pair(out[starter], c); composite != 0) {
        out[starter] = composite;
        continue;
      }
    }
    if (ccc == 0) starter = out.size();
    last_ccc = ccc;
    out.push_back(c);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Punycode (RFC 3492)

namespace {

constexpr std::uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700, kInitialBias = 72,
                        kInitialN = 128;
constexpr std::uint32_t kMaxInt = std::numeric_limits<std::uint32_t>::max();

// RFC 3492 section 6.1, Bias adaptation function.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t num_points, bool first_time) {
  delta = first_time ? delta / kDamp : delta / 2;
  delta += delta / num_points;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
  if (k <= bias) return kTMin;
  if (k >= bias + kTMax) return kTMax;
  return k - bias;
}

char encode_digit(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

std::uint32_t decode_digit(char32_t c) {
  if (c >= '0' && c <= '9') return c - '0' + 26;
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a';
  return kBase;
}

}  // namespace

// RFC 3492 section 6.3, Encoding procedure.
Result<std::string> punycode_encode(std::u32string_view input) {
  std::string output;
  for (char32_t c : input) {
    if (c < 0x80) output.push_back(static_cast<char>(c));
  }
  const std::uint32_t b = static_cast<std::uint32_t>(output.size());
  std::uint32_t h = b;
  if (b > 0) output.push_back('-');
  std::uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
  while (h < input.size()) {
    char32_t m = std::numeric_limits<char32_t>::max();
    for (char32_t c : input) {
      if (c >= n && c < m) m = c;
    }
    if (m - n > (kMaxInt - delta) / (h + 1)) return fail("invalid host");
    delta += (m - n) * (h + 1);
    n = m;
    for (char32_t c : input) {
      if (c < n && ++delta == 0) return fail("invalid host");
      if (c == n) {
        std::uint32_t q = delta;
        for (std::uint32_t k = kBase;; k += kBase) {
          const std::uint32_t th = threshold(k, bias);
          if (q < th) break;
          output.push_back(encode_digit(th + (q - th) % (kBase - th)));
          q = (q - th) / (kBase - th);
        }
        output.push_back(encode_digit(q));
        bias = adapt(delta, h + 1, h == b);
        delta = 0;
        ++h;
      }
    }
    ++delta;
    ++n;
  }
  return output;
}

// RFC 3492 section 6.2, Decoding procedure.
Result<std::u32string> punycode_decode(std::u32string_view input) {
  std::u32string output;
  std::size_t in = 0;
  if (const std::size_t last_delimiter = input.rfind(U'-'); last_delimiter != std::u32string_view::npos) {
    for (std::size_t j = 0; j < last_delimiter; ++j) {
      if (input[j] >= 0x80) return fail("invalid host");
      output.push_back(input[j]);
    }
    if (last_delimiter > 0) in = last_delimiter + 1;
  }
  std::uint32_t n = kInitialN, i = 0, bias = kInitialBias;
  while (in < input.size()) {
    const std::uint32_t old_i = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (in >= input.size()) return fail("invalid host");
      const std::uint32_t digit = decode_digit(input[in++]);
      if (digit >= kBase) return fail("invalid host");
      if (digit > (kMaxInt - i) / w) return fail("invalid host");
      i += digit * w;
      const std::uint32_t th = threshold(k, bias);
      if (digit < th) break;
      if (w > kMaxInt / (kBase - th)) return fail("invalid host");
      w *= kBase - th;
    }
    const std::uint32_t length = static_cast<std::uint32_t>(output.size()) + 1;
    bias = adapt(i - old_i, length, old_i == 0);
    if (i / length > kMaxInt - n) return fail("invalid host");
    n += i / length;
    i %= length;
    if (n > 0x10FFFF) return fail("invalid host");
    output.insert(output.begin() + i, static_cast<char32_t>(n));
    ++i;
  }
  return output;
}

// ---------------------------------------------------------------------------
// UTS #46

namespace {

constexpr char32_t kZwnj = 0x200C, kZwj = 0x200D;
constexpr unsigned kVirama = 9;

bool is_ascii(std::u32string_view s) {
  return std::all_of(s.begin(), s.end(), [](char32_t c) { return c < 0x80; });
}

bool starts_with_xn(std::u32string_view label) {
  return label.size() >= 4 && label[0] == 'x' && label[1] == 'n' && label[2] == '-' && label[3] == '-';
}

// RFC 5892 Appendix A.1 (ZERO WIDTH NON-JOINER) and A.2 (ZERO WIDTH JOINER).
bool satisfies_contextj(std::u32string_view label) {
  for (std::size_t i = 0; i < label.size(); ++i) {
    const char32_t c = label[i];
    if (c != kZwnj && c != kZwj) continue;
    // If Canonical_Combining_Class(Before(cp)) .eq. Virama Then True;
    if (i > 0 && ccc_of(t::properties(label[i - 1])) == kVirama) continue;
    if (c == kZwj) return false;
    // If RegExpMatch((Joining_Type:{L,D})(Joining_Type:T)*\u200C
    //    (Joining_Type:T)*(Joining_Type:{R,D})) Then True;
    std::size_t before = i;
    while (before > 0 && joining_of(label[before - 1]) == t::Joining::kTransparent) --before;
    if (before == 0) return false;
    const t::Joining left = joining_of(label[before - 1]);
    if (left != t::Joining::kLeft && left != t::Joining::kDual) return false;
    std::size_t after = i + 1;
    while (after < label.size() && joining_of(label[after]) == t::Joining::kTransparent) ++after;
    if (after == label.size()) return false;
    const t::Joining right = joining_of(label[after]);
    if (right != t::Joining::kRight && right != t::Joining::kDual) return false;
  }
  return true;
}

bool has_rtl_character(std::u32string_view label) {
  return std::any_of(label.begin(), label.end(), [](char32_t c) {
    const t::Bidi b = bidi_of(c);
    return b == t::Bidi::kR || b == t::Bidi::kAL || b == t::Bidi::kAN;
  });
}

// RFC 5893 section 2, The Bidi Rule: its six conditions, for a non-empty
// label of a Bidi domain name.
bool satisfies_bidi_rule(std::u32string_view label) {
  using B = t::Bidi;
  const B first = bidi_of(label.front());
  // 1. The first character must be a character with Bidi property L, R, or AL.
  if (first != B::kL && first != B::kR && first != B::kAL) return false;
  std::size_t end = label.size();
  while (end > 0 && bidi_of(label[end - 1]) == B::kNSM) --end;
  if (end == 0) return false;
  const B last = bidi_of(label[end - 1]);
  if (first == B::kL) {
    // 5. In an LTR label, only characters with the Bidi properties L, EN,
    //    ES, CS, ET, ON, BN, or NSM are allowed.
    for (char32_t c : label) {
      const B b = bidi_of(c);
      if (b != B::kL && b != B::kEN && b != B::kES && b != B::kCS && b != B::kET && b != B::kON &&
          b != B::kBN && b != B::kNSM) {
        return false;
      }
    }
    // 6. In an LTR label, the end of the label must be a character with
    //    Bidi property L or EN, followed by zero or more characters with
    //    Bidi property NSM.
    return last == B::kL || last == B::kEN;
  }
  // 2. In an RTL label, only characters with the Bidi properties R, AL, AN,
  //    EN, ES, CS, ET, ON, BN, or NSM are allowed.
  bool en = false, an = false;
  for (char32_t c : label) {
    const B b = bidi_of(c);
    if (b == B::kEN) en = true;
    if (b == B::kAN) an = true;
    if (b != B::kR && b != B::kAL && b != B::kAN && b != B::kEN && b != B::kES && b != B::kCS &&
        b != B::kET && b != B::kON && b != B::kBN && b != B::kNSM) {
      return false;
    }
  }
  // 3. In an RTL label, the end of the label must be a character with Bidi
  //    property R, AL, EN, or AN, followed by zero or more characters with
  //    Bidi property NSM.
  if (last != B::kR && last != B::kAL && last != B::kEN && last != B::kAN) return false;
  // 4. In an RTL label, if an EN is present, no AN may be present, and
  //    vice versa.
  return !(en && an);
}

// UTS #46 section 4.1, Validity Criteria, for Nontransitional Processing
// with CheckHyphens false and CheckJoiners true (CheckBidi, step 9, needs
// the whole domain name and is applied by the caller).
bool meets_validity_criteria(std::u32string_view label, bool check_nfc) {
  if (label.empty()) return true;
  // Step 1: The label must be in Unicode Normalization Form NFC.
  if (check_nfc && to_nfc(label) != label) return false;
  // Steps 2 and 3 apply with CheckHyphens only.
  // Step 4: If not CheckHyphens, the label must not begin with "xn--".
  if (starts_with_xn(label)) return false;
  for (char32_t c : label) {
    // Step 5: The label must not contain a U+002E ( . ) FULL STOP.
    if (c == '.') return false;
    // Step 7: Each code point in the label must only have certain Status
    // values: for Nontransitional Processing, valid or deviation.
    const t::Status status = status_of(t::properties(c));
    if (status != t::Status::kValid && status != t::Status::kDeviation) return false;
  }
  // Step 6: The label must not begin with a combining mark.
  if ((t::properties(label.front()) & t::kMarkBit) != 0) return false;
  // Step 8: If CheckJoiners, the label must satisfy the ContextJ rules.
  return satisfies_contextj(label);
}

}  // namespace

std::string_view idna_unicode_version() { return t::kUnicodeVersion; }

Result<std::string> uts46_to_ascii(std::u32string_view domain) {
  const auto invalid = [] { return fail("invalid host"); };

  // Section 4, Processing, step 1. Map: each code point by its status.
  std::u32string mapped;
  mapped.reserve(domain.size());
  for (char32_t c : domain) {
    const std::uint32_t word = t::properties(c);
    switch (status_of(word)) {
      case t::Status::kMapped:
        mapped.append(lookup(t::kMappings, t::kMappingCount, c));
        break;
      case t::Status::kIgnored:
        break;
      case t::Status::kValid:
      case t::Status::kDeviation:    // Nontransitional: left unchanged
      case t::Status::kDisallowed:   // left unchanged; step 4 records the error
        mapped.push_back(c);
        break;
    }
  }

  // Step 2. Normalize the domain_name string to Unicode Normalization Form C.
  const std::u32string normalized = to_nfc(mapped);

  // Step 3. Break the string into labels at U+002E ( . ) FULL STOP.
  std::vector<std::u32string> labels;
  for (std::size_t start = 0;;) {
    const std::size_t dot = normalized.find(U'.', start);
    labels.emplace_back(normalized.substr(start, dot - start));
    if (dot == std::u32string::npos) break;
    start = dot + 1;
  }

  // Step 4. Convert/Validate the labels.
  bool bidi_domain = false;
  for (std::u32string& label : labels) {
    if (starts_with_xn(label)) {
      // 4.1. If the label contains any non-ASCII code point, record an error.
      if (!is_ascii(label)) return invalid();
      // 4.2. Attempt to convert the rest of the label to Unicode according
      // to Punycode; a failure is an error (IgnoreInvalidPunycode is false).
      auto decoded = punycode_decode(std::u32string_view(label).substr(4));
      if (!decoded) return invalid();
      // 4.3. If the label is empty, or if the label contains only ASCII
      // code points, record an error.
      if (decoded->empty() || is_ascii(*decoded)) return invalid();
      // 4.4. Verify the label meets the validity criteria for
      // Nontransitional Processing.
      if (!meets_validity_criteria(*decoded, true)) return invalid();
      label = std::move(*decoded);
    } else if (!meets_validity_criteria(label, false)) {
      // 4.5. Otherwise verify the label meets the validity criteria (it is
      // NFC already: step 2 normalized the whole string).
      return invalid();
    }
    if (has_rtl_character(label)) bidi_domain = true;
  }
  // Section 4.1, Validity Criteria, step 9: If CheckBidi, and if the domain
  // name is a Bidi domain name, then the label must satisfy all six of the
  // numbered conditions in RFC 5893, Section 2.
  if (bidi_domain) {
    for (const std::u32string& label : labels) {
      if (!label.empty() && !satisfies_bidi_rule(label)) return invalid();
    }
  }

  // Section 4.2, ToASCII, step 3: Convert each label with non-ASCII
  // characters into Punycode, and prefix by "xn--". Step 4
  // (VerifyDnsLength) does not apply.
  std::string out;
  out.reserve(normalized.size() + 8);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out.push_back('.');
    const std::u32string& label = labels[i];
    if (is_ascii(label)) {
      for (char32_t c : label) out.push_back(static_cast<char>(c));
      continue;
    }
    auto encoded = punycode_encode(label);
    if (!encoded) return invalid();
    out += "xn--";
    out += *encoded;
  }
  return out;
}

}  // namespace tovrelunka
