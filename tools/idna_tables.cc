// Generates the Unicode tables of the IDNA code (core/url/idna.cc) from the
// Unicode data files kept in core/url/idna_data/:
//   IdnaMappingTable.txt       UTS #46 status and mapping of every code point
//   UnicodeData.txt            general category (marks; characters without a
//                              visible form), combining class, bidi class,
//                              canonical decompositions
//   CompositionExclusions.txt  decompositions that NFC does not recompose
//   DerivedJoiningType.txt     joining type (for the CONTEXTJ rule of U+200C)
//
//   idna_tables <data folder> <unicode version> <output .cc>
//
// The output defines the tables declared in core/url/idna_tables.h: a two-stage
// lookup from code point to a packed property word, and sorted lists for
// the mappings, the full canonical decompositions and the canonical
// compositions.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "idna_tables.h"

namespace {

using tovrelunka::idna_tables::Bidi;
using tovrelunka::idna_tables::Joining;
using tovrelunka::idna_tables::Status;
namespace bits = tovrelunka::idna_tables;

// One past the largest Unicode code point. Every per-code-point vector has this size, and hex()
// refuses any value at or above it, so indexing cps, full or words with a parsed code point stays
// in range.
constexpr char32_t kCodePoints = 0x110000;

// Every error path comes here: one line on standard error, then exit status 1.
[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "idna_tables: %s\n", message.c_str());
  std::exit(1);
}

// Trims spaces and tabs at both ends, and a trailing carriage return. A blank string gives an
// empty one.
std::string trim(std::string s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

std::vector<std::string> split(const std::string& s, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, separator)) parts.push_back(trim(part));
  // std::getline drops a final empty field, so it is added back: "a;b;" gives {"a", "b", ""}. This
  // keeps field positions stable for UCD lines that end in an empty field.
  if (!s.empty() && s.back() == separator) parts.emplace_back();
  return parts;
}

// The whole field must be hexadecimal. Trailing characters, or a value outside the code space,
// stop generation.
char32_t hex(const std::string& s) {
  std::size_t used = 0;
  const unsigned long value = std::stoul(s, &used, 16);
  if (used != s.size() || value >= kCodePoints) die("bad code point '" + s + "'");
  return static_cast<char32_t>(value);
}

// Space-separated code points, as in mapping and decomposition fields: "0061 0301" gives {0x61,
// 0x301}, and an empty field gives an empty list.
std::vector<char32_t> hex_list(const std::string& s) {
  std::vector<char32_t> out;
  std::istringstream in(s);
  std::string item;
  while (in >> item) out.push_back(hex(item));
  return out;
}

// "0041..005A" or "0041".
std::pair<char32_t, char32_t> range(const std::string& s) {
  // A single code point becomes a one-element range, so callers always loop from first to last.
  const auto dots = s.find("..");
  if (dots == std::string::npos) return {hex(s), hex(s)};
  return {hex(s.substr(0, dots)), hex(s.substr(dots + 2))};
}

// Data lines of a UCD file: comments removed, fields split on ';'.
std::vector<std::vector<std::string>> read_fields(const std::string& path) {
  std::ifstream file(path);
  if (!file) die("cannot read " + path);
  std::vector<std::vector<std::string>> lines;
  std::string line;
  while (std::getline(file, line)) {
    // Everything from '#' on is a comment, and lines left blank after that are skipped.
    if (const auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    if (trim(line).empty()) continue;
    lines.push_back(split(line, ';'));
  }
  return lines;
}

Bidi bidi_from(const std::string& name) {
  // Classes the IDNA code does not tell apart (B, S, WS and the embedding and isolate controls)
  // all fold into kOther. An abbreviation missing here stops generation rather than defaulting.
  static const std::map<std::string, Bidi> names = {
      {"L", Bidi::kL},     {"R", Bidi::kR},     {"AL", Bidi::kAL},   {"EN", Bidi::kEN},
      {"ES", Bidi::kES},   {"ET", Bidi::kET},   {"AN", Bidi::kAN},   {"CS", Bidi::kCS},
      {"NSM", Bidi::kNSM}, {"BN", Bidi::kBN},   {"B", Bidi::kOther}, {"S", Bidi::kOther},
      {"WS", Bidi::kOther}, {"ON", Bidi::kON},  {"LRE", Bidi::kOther}, {"LRO", Bidi::kOther},
      {"RLE", Bidi::kOther}, {"RLO", Bidi::kOther}, {"PDF", Bidi::kOther}, {"LRI", Bidi::kOther},
      {"RLI", Bidi::kOther}, {"FSI", Bidi::kOther}, {"PDI", Bidi::kOther}};
  const auto it = names.find(name);
  if (it == names.end()) die("unknown bidi class " + name);
  return it->second;
}

Joining joining_from(const std::string& name) {
  if (name == "D") return Joining::kDual;
  if (name == "L") return Joining::kLeft;
  if (name == "R") return Joining::kRight;
  if (name == "T") return Joining::kTransparent;
  if (name == "C") return Joining::kCausing;
  if (name == "U") return Joining::kNone;
  // die is [[noreturn]], so no return is needed after an unknown type.
  die("unknown joining type " + name);
}

constexpr char32_t kHangulFirst = 0xAC00, kHangulLast = 0xD7A3;

// The defaults describe a code point no file mentions: disallowed, bidi other, non-joining, unseen
// and class 0.
struct CodePoint {
  Status status = Status::kDisallowed;
  std::vector<char32_t> mapping;
  Bidi bidi = Bidi::kOther;
  Joining joining = Joining::kNone;
  bool mark = false;
  bool unseen = true;  // unassigned code points are General_Category Cn
  std::uint8_t ccc = 0;
  std::vector<char32_t> decomposition;  // canonical, one level
  bool excluded = false;                // CompositionExclusions.txt
};

// Values are widened to 64 bits so one writer serves the 16-, 32- and 64-bit arrays. They are
// printed in decimal, sixteen to a line, with the element count in the declaration.
void write_array(std::FILE* out, const char* type, const char* name, const std::vector<std::uint64_t>& values) {
  std::fprintf(out, "const %s %s[%zu] = {", type, name, values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::fprintf(out, "%s%llu,", i % 16 == 0 ? "\n" : "", static_cast<unsigned long long>(values[i]));
  }
  std::fprintf(out, "\n};\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) die("usage: idna_tables <data folder> <unicode version> <output .cc>");
  const std::string dir = argv[1];
  const std::string version = argv[2];
  std::vector<CodePoint> cps(kCodePoints);

  {  // The mapping table must be the named version: it is the pin.
    std::ifstream file(dir + "/IdnaMappingTable.txt");
    std::string line;
    bool found = false;
    // Only the leading comment block is searched for the version line, because the loop ends at
    // the first line not starting with '#'.
    while (std::getline(file, line) && line.starts_with("#")) {
      if (line.starts_with("# Version: ") && trim(line.substr(11)) == version) found = true;
    }
    if (!found) die("IdnaMappingTable.txt is not version " + version);
  }
  // Statuses are applied range by range. Only mapped entries keep their third field as the
  // mapping; other statuses store no sequence.
  for (const auto& f : read_fields(dir + "/IdnaMappingTable.txt")) {
    const auto [first, last] = range(f.at(0));
    Status status;
    if (f.at(1) == "valid") {
      status = Status::kValid;
    } else if (f.at(1) == "mapped") {
      status = Status::kMapped;
    } else if (f.at(1) == "deviation") {
      status = Status::kDeviation;
    } else if (f.at(1) == "ignored") {
      status = Status::kIgnored;
    } else if (f.at(1) == "disallowed") {
      status = Status::kDisallowed;
    } else {
      die("unknown status " + f.at(1));
    }
    for (char32_t c = first; c <= last; ++c) {
      cps[c].status = status;
      if (status == Status::kMapped) cps[c].mapping = hex_list(f.at(2));
    }
  }

  {
    // UnicodeData.txt gives large blocks as a "<..., First>" line and a "<..., Last>" line. The
    // First line only records its code point, and the Last line's properties are then applied to
    // the whole span.
    char32_t range_first = 0;
    for (const auto& f : read_fields(dir + "/UnicodeData.txt")) {
      const char32_t c = hex(f.at(0));
      const std::string& name = f.at(1);
      char32_t first = c;
      if (name.ends_with(", First>")) {
        range_first = c;
        continue;
      }
      if (name.ends_with(", Last>")) first = range_first;
      for (char32_t d = first; d <= c; ++d) {
        CodePoint& cp = cps[d];
        const std::string& category = f.at(2);
        cp.mark = category.starts_with("M");
        // Assigned code points overwrite the default. Other (C*) categories and the line,
        // paragraph and space separators count as having no visible form.
        cp.unseen = category.starts_with("C") || category == "Zl" || category == "Zp" || category == "Zs";
        cp.ccc = static_cast<std::uint8_t>(std::stoi(f.at(3)));
        cp.bidi = bidi_from(f.at(4));
        // Compatibility decompositions begin with a tag in angle brackets and are skipped, so only
        // canonical ones are kept, one level deep as the file gives them.
        if (!f.at(5).empty() && f.at(5)[0] != '<') cp.decomposition = hex_list(f.at(5));
      }
    }
  }
  for (const auto& f : read_fields(dir + "/CompositionExclusions.txt")) cps[hex(f.at(0))].excluded = true;
  for (const auto& f : read_fields(dir + "/DerivedJoiningType.txt")) {
    const auto [first, last] = range(f.at(0));
    // Code points missing from this file keep the default Joining::kNone.
    for (char32_t c = first; c <= last; ++c) cps[c].joining = joining_from(f.at(1));
  }

  // Full canonical decompositions and the canonical compositions (primary
  // composites: two-code-point decompositions that are neither excluded nor
  // start with a non-starter, and whose own combining class is 0).
  std::vector<std::vector<char32_t>> full(kCodePoints);
  std::map<std::pair<char32_t, char32_t>, char32_t> compositions;
  std::set<char32_t> second_of_pair;
  std::vector<bool> quick_check_no(kCodePoints, false);
  // Each pass replaces every element that has a decomposition with its parts, until a pass changes
  // nothing. If c decomposes to {a, m2} and a to {b, m1}, the passes give {a, m2}, then {b, m1,
  // m2}.
  for (char32_t c = 0; c < kCodePoints; ++c) {
    const auto& d = cps[c].decomposition;
    if (d.empty()) continue;
    std::vector<char32_t> expanded = {c};
    bool changed = true;
    while (changed) {
      changed = false;
      std::vector<char32_t> next;
      for (char32_t x : expanded) {
        if (!cps[x].decomposition.empty()) {
          next.insert(next.end(), cps[x].decomposition.begin(), cps[x].decomposition.end());
          changed = true;
        } else {
          next.push_back(x);
        }
      }
      expanded = std::move(next);
    }
    full[c] = expanded;
    // A code point is marked NFC "no" instead of becoming a composition pair when it decomposes to
    // one code point, when it or its first part has a nonzero combining class, or when it is
    // excluded.
    const bool singleton = d.size() == 1;
    const bool non_starter = cps[c].ccc != 0 || cps[d[0]].ccc != 0;
    if (singleton || non_starter || cps[c].excluded) {
      quick_check_no[c] = true;  // never appears in NFC text
    } else {
      compositions[{d[0], d[1]}] = c;
      second_of_pair.insert(d[1]);
    }
  }

  // Property words and the two-stage table.
  std::vector<std::uint32_t> words(kCodePoints);
  for (char32_t c = 0; c < kCodePoints; ++c) {
    const CodePoint& cp = cps[c];
    // Shifts and bits come from idna_tables.h, so the packed layout is whatever that header
    // declares for the reader as well.
    std::uint32_t w = static_cast<std::uint32_t>(cp.status) << bits::kStatusShift;
    w |= static_cast<std::uint32_t>(cp.bidi) << bits::kBidiShift;
    w |= static_cast<std::uint32_t>(cp.joining) << bits::kJoiningShift;
    w |= static_cast<std::uint32_t>(cp.ccc) << bits::kCccShift;
    if (cp.mark) w |= bits::kMarkBit;
    if (cp.unseen) w |= bits::kUnseenBit;
    const bool hangul_syllable = c >= kHangulFirst && c <= kHangulLast;
    // Hangul syllables carry no decomposition field in UnicodeData.txt (they lie in a First/Last
    // range), so their decomposing bit is set from the range instead.
    if (!full[c].empty() || hangul_syllable) w |= bits::kDecomposesBit;
    // NFC quick check: "no" for code points NFC never keeps, "maybe" for
    // those that may combine with what precedes them (Hangul vowels and
    // trailing consonants included).
    if (quick_check_no[c]) w |= bits::kNfcNoBit;
    const bool hangul_v_or_t = (c >= 0x1161 && c <= 0x1175) || (c >= 0x11A8 && c <= 0x11C2);
    if (second_of_pair.contains(c) || hangul_v_or_t) w |= bits::kNfcMaybeBit;
    words[c] = w;
  }
  // Identical words share one record. Each block of kBlock code points becomes a list of record
  // indexes, identical blocks are stored once in stage2, and stage1 holds each block's number in
  // stage2. A code point's record is therefore kRecords[kStage2[kStage1[c >> kBlockShift] * kBlock
  // + c % kBlock]].
  std::vector<std::uint32_t> records;
  std::map<std::uint32_t, std::uint16_t> record_index;
  std::vector<std::uint64_t> stage1, stage2;
  std::map<std::vector<std::uint16_t>, std::uint32_t> block_index;
  constexpr char32_t kBlock = char32_t{1} << bits::kBlockShift;
  for (char32_t start = 0; start < kCodePoints; start += kBlock) {
    std::vector<std::uint16_t> block;
    for (char32_t c = start; c < start + kBlock; ++c) {
      auto [it, inserted] = record_index.try_emplace(words[c], static_cast<std::uint16_t>(records.size()));
      if (inserted) records.push_back(words[c]);
      block.push_back(it->second);
    }
    auto [it, inserted] = block_index.try_emplace(block, static_cast<std::uint32_t>(stage2.size() / kBlock));
    if (inserted) stage2.insert(stage2.end(), block.begin(), block.end());
    stage1.push_back(it->second);
  }
  // Checked once all blocks are built: both index kinds are written into 16-bit arrays.
  if (records.size() > 0xFFFF || stage2.size() / kBlock > 0xFFFF) die("tables too large for 16-bit indexes");

  // Mappings and decompositions: sorted (code point, offset, length) entries
  // into one shared pool of code points.
  std::vector<std::uint64_t> pool;
  // Each entry packs the code point into the high 32 bits, the pool offset into bits 8 to 31 and
  // the length into the low 8 bits. The check keeps the offset within 24 bits and the length
  // within 8. For example, 0x41 mapped to {0x61} with 10 code points already pooled gives (0x41 <<
  // 32) | (10 << 8) | 1. Entries come out in increasing code point order.
  auto add_entries = [&](auto&& sequence_of) {
    std::vector<std::uint64_t> entries;
    for (char32_t c = 0; c < kCodePoints; ++c) {
      const std::vector<char32_t>* seq = sequence_of(c);
      if (seq == nullptr) continue;
      if (seq->size() > 0xFF || pool.size() > 0xFFFFFF) die("pool entry too large");
      entries.push_back((std::uint64_t{c} << 32) | (pool.size() << 8) | seq->size());
      pool.insert(pool.end(), seq->begin(), seq->end());
    }
    return entries;
  };
  // Mappings are pooled first and decompositions after them, in the same pool, so their offsets
  // never overlap.
  const auto mappings = add_entries([&](char32_t c) -> const std::vector<char32_t>* {
    return cps[c].status == Status::kMapped ? &cps[c].mapping : nullptr;
  });
  const auto decompositions =
      add_entries([&](char32_t c) -> const std::vector<char32_t>* { return full[c].empty() ? nullptr : &full[c]; });
  std::vector<std::uint64_t> composition_keys, composition_values;
  for (const auto& [pair, composite] : compositions) {
    // A code point fits in 21 bits, so the two halves of the key never overlap. Because the map
    // iterates pairs in (first, second) order, the keys come out in increasing numeric order, and
    // values line up index for index.
    composition_keys.push_back((std::uint64_t{pair.first} << 21) | pair.second);
    composition_values.push_back(composite);
  }

  std::FILE* out = std::fopen(argv[3], "w");
  if (out == nullptr) die(std::string("cannot write ") + argv[3]);
  // The Unicode version goes into the generated file's header comment and into kUnicodeVersion.
  std::fprintf(out, "// Generated by tools/idna_tables.cc from the Unicode %s data in core/url/idna_data/.\n",
               version.c_str());
  std::fprintf(out, "#include \"idna_tables.h\"\n\nnamespace tovrelunka::idna_tables {\n\n");
  std::fprintf(out, "const char kUnicodeVersion[] = \"%s\";\n", version.c_str());
  write_array(out, "std::uint16_t", "kStage1", stage1);
  write_array(out, "std::uint16_t", "kStage2", stage2);
  // The records are widened to fit write_array's 64-bit input; the declared element type stays
  // 32-bit.
  write_array(out, "std::uint32_t", "kRecords", std::vector<std::uint64_t>(records.begin(), records.end()));
  write_array(out, "char32_t", "kPool", pool);
  write_array(out, "std::uint64_t", "kMappings", mappings);
  std::fprintf(out, "const std::size_t kMappingCount = %zu;\n", mappings.size());
  write_array(out, "std::uint64_t", "kDecompositions", decompositions);
  std::fprintf(out, "const std::size_t kDecompositionCount = %zu;\n", decompositions.size());
  write_array(out, "std::uint64_t", "kCompositionKeys", composition_keys);
  write_array(out, "char32_t", "kCompositionValues", composition_values);
  std::fprintf(out, "const std::size_t kCompositionCount = %zu;\n", composition_keys.size());
  std::fprintf(out, "\n}  // namespace tovrelunka::idna_tables\n");
  // A failure flushing or closing the output also counts as an error.
  if (std::fclose(out) != 0) die("write failed");
  // The summary goes to standard error, so standard output stays empty.
  std::fprintf(stderr, "idna_tables: %zu records, %zu blocks, %zu mappings, %zu decompositions, %zu compositions\n",
               records.size(), stage2.size() / kBlock, mappings.size(), decompositions.size(),
               composition_keys.size());
  return 0;
}
