// The Unicode tables the IDNA code needs, generated at build time by
// tools/idna_tables.cc from the Unicode data files in core/url/idna_data/ (one
// pinned Unicode version; see core/url/idna_data/SOURCE.txt).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovrelunka::idna_tables {

// UTS #46 status of a code point (IdnaMappingTable.txt).
enum class Status : std::uint8_t { kValid, kMapped, kDeviation, kIgnored, kDisallowed };

// The bidi classes the RFC 5893 rules tell apart; every other class is kOther.
enum class Bidi : std::uint8_t { kOther, kL, kR, kAL, kEN, kES, kET, kAN, kCS, kNSM, kBN, kON };

// Joining_Type (DerivedJoiningType.txt); unlisted code points are kNone.
enum class Joining : std::uint8_t { kNone, kCausing, kDual, kLeft, kRight, kTransparent };

// A code point's property word: the fields below, packed.
inline constexpr unsigned kStatusShift = 0;    // 3 bits
inline constexpr unsigned kBidiShift = 3;      // 4 bits
inline constexpr unsigned kJoiningShift = 7;   // 3 bits
inline constexpr unsigned kCccShift = 16;      // 8 bits: Canonical_Combining_Class
inline constexpr std::uint32_t kMarkBit = 1u << 10;        // General_Category is M*
inline constexpr std::uint32_t kDecomposesBit = 1u << 11;  // has a canonical decomposition
inline constexpr std::uint32_t kNfcNoBit = 1u << 12;       // NFC_Quick_Check = No
inline constexpr std::uint32_t kNfcMaybeBit = 1u << 13;    // NFC_Quick_Check = Maybe
// General_Category is C* (control, format, surrogate, private use,
// unassigned), Zl, Zp or Zs: no visible form of its own, or one a reader
// takes for a plain space. Not used by IDNA; the sign-in diagnostics escape
// these (core/signin/signin_diagnostics.cc).
inline constexpr std::uint32_t kUnseenBit = 1u << 14;

// Two-stage lookup: kRecords[kStage2[(kStage1[c >> kBlockShift] << kBlockShift) + (c & mask)]].
inline constexpr unsigned kBlockShift = 6;

extern const char kUnicodeVersion[];
extern const std::uint16_t kStage1[];
extern const std::uint16_t kStage2[];
extern const std::uint32_t kRecords[];

// Sorted by code point; each entry is (code point << 32) | (offset into
// kPool << 8) | length.
extern const char32_t kPool[];
extern const std::uint64_t kMappings[];  // "mapped" code points and their mapping
extern const std::size_t kMappingCount;
extern const std::uint64_t kDecompositions[];  // full canonical decompositions (Hangul excluded)
extern const std::size_t kDecompositionCount;

// Canonical compositions, sorted by key (first << 21) | second.
extern const std::uint64_t kCompositionKeys[];
extern const char32_t kCompositionValues[];
extern const std::size_t kCompositionCount;

inline std::uint32_t properties(char32_t c) {
  if (c >= 0x110000) c = 0xFFFF;  // a noncharacter: disallowed, no properties
  return kRecords[kStage2[(static_cast<std::uint32_t>(kStage1[c >> kBlockShift]) << kBlockShift) +
                          (c & ((1u << kBlockShift) - 1))]];
}

}  // namespace tovrelunka::idna_tables
