// UTF-8, the program's text encoding: the one decoder and the one encoder
// that every part reading or writing it uses.
#pragma once

#include <string>
#include <string_view>

namespace tovrelunka {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Appends code point `c` (at most U+10FFFF) as UTF-8. A surrogate is written
// like any other code point; whether one may occur is the caller's concern.
inline void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

inline std::string encode_utf8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t c : code_points) append_utf8(out, c);
  return out;
}

// Calls `each(code_point)` for every character of `bytes`, with one U+FFFD
// for every maximal ill-formed subpart (Unicode's recommended practice, which
// browsers follow), so the result never depends on how a decoder
// resynchronizes. Answers whether all of `bytes` was well-formed.
template <typename Each>
bool decode_utf8(std::string_view bytes, Each&& each) {
  bool valid = true;
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned b = static_cast<unsigned char>(bytes[i]);
    if (b <= 0x7F) {
      each(static_cast<char32_t>(b));
      ++i;
      continue;
    }
    // The lead byte fixes the length and the range of the first
    // continuation byte (no overlong forms, surrogates or values above
    // U+10FFFF); every later continuation byte is 0x80..0xBF.
    int needed;
    unsigned lower = 0x80, upper = 0xBF;
    char32_t cp;
    if (b >= 0xC2 && b <= 0xDF) {
      needed = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
      needed = 2;
      cp = b & 0xF;
    } else if (b >= 0xF0 && b <= 0xF4) {
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
      needed = 3;
      cp = b & 0x7;
    } else {
      valid = false;
      each(REPLACEMENT_CHARACTER);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    for (; needed > 0 && j < n; ++j, --needed) {
      const unsigned c = static_cast<unsigned char>(bytes[j]);
      if (c < lower || c > upper) break;  // this byte starts the next sequence
      lower = 0x80;
      upper = 0xBF;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (needed == 0) {
      each(cp);
    } else {
      valid = false;
      each(REPLACEMENT_CHARACTER);
    }
    i = j;
  }
  return valid;
}

// `bytes` as code points, each maximal ill-formed subpart as one U+FFFD.
inline std::u32string decode_utf8(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  decode_utf8(bytes, [&out](char32_t c) { out.push_back(c); });
  return out;
}

inline bool is_valid_utf8(std::string_view bytes) {
  return decode_utf8(bytes, [](char32_t) {});
}

}  // namespace tovrelunka
