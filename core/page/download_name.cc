/*
 * Turns a suggested download name into a single file name that Windows accepts. The path is cut
 * off, control bytes dropped and reserved characters replaced. Dots and spaces are trimmed from
 * both ends, the length is capped with the extension kept, and device names are prefixed.
 * unique_file_name then adds " (n)" before the extension until the caller's `taken` answers false.
 */
#include "download_name.h"

#include <array>
#include <cctype>

#include "url.h"

namespace tovrelunka {
namespace {

// Only `text` is lowered, so `prefix` must already be lower case, as the compound extensions are.
bool starts_with_no_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// Cuts `text` to at most `max` bytes without splitting a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, size_t max) {
  if (text.size() <= max) return text;
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Splits "name.ext" into stem and extension (with its dot). A leading dot
// starts no extension; ".tar.gz" and its kin stay whole.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
  // Tried before the last dot, so "a.tar.gz" splits into "a" and ".tar.gz", not "a.tar" and ".gz".
  // The name must be longer than the extension, so ".tar.gz" alone is all stem.
  static constexpr std::array<std::string_view, 5> compound = {".tar.gz", ".tar.bz2", ".tar.xz",
                                                               ".tar.zst", ".tar.lz"};
  for (auto ext : compound) {
    if (name.size() > ext.size() &&
        starts_with_no_case(name.substr(name.size() - ext.size()), ext)) {
      return {name.substr(0, name.size() - ext.size()), name.substr(name.size() - ext.size())};
    }
  }
  const size_t dot = name.rfind('.');
  // ".profile" is all stem, and "notes" has no extension.
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

// Compared in upper case: CON, PRN, AUX, NUL, and COM1..COM9 and LPT1..LPT9. Only the stem is
// passed, so "con.txt" is caught too.
bool is_reserved_device_name(std::string_view stem) {
  std::string upper;
  for (char c : stem) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
}

}  // namespace

std::string download_file_name(std::string_view suggested) {
  // "a/b\\c.txt" keeps only "c.txt".
  const size_t slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (char c : utf8_sanitize(suggested)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) continue;
    // Characters Windows forbids in names become '_'; bytes below 0x20 and DEL were dropped just
    // above.
    if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos) {
      name += '_';
    } else {
      name += c;
    }
  }
  // "...x " becomes "x"; a name of only dots and spaces becomes "download".
  const size_t first = name.find_first_not_of(". ");
  name = first == std::string::npos ? std::string() : name.substr(first);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  if (name.empty()) return "download";

  auto [stem, ext] = split_extension(name);
  constexpr size_t MAX_NAME_BYTES = 200;
  constexpr size_t MAX_EXTENSION_BYTES = 32;
  // An extension over 32 bytes is not kept apart: the whole name is then treated as stem and cut
  // like one.
  if (ext.size() > MAX_EXTENSION_BYTES) {
    stem = name;
    ext = {};
  }
  // The stem is cut so that stem and extension fit in 200 bytes: a 250-byte stem with ".pdf" keeps
  // 196 bytes.
  std::string out(utf8_prefix(stem, MAX_NAME_BYTES - ext.size()));
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  if (out.empty()) out = "download";
  // "CON.txt" becomes "_CON.txt".
  if (is_reserved_device_name(out)) out.insert(0, "_");
  return out + std::string(ext);
}

std::string unique_file_name(std::string_view name,
                             const std::function<bool(const std::string&)>& taken) {
  std::string candidate(name);
  if (!taken(candidate)) return candidate;
  // Numbers go before the extension: "a.tar.gz" gives "a (1).tar.gz", then "a (2).tar.gz". The
  // loop ends only when `taken` answers false.
  const auto [stem, ext] = split_extension(name);
  for (unsigned long n = 1;; ++n) {
    candidate = std::string(stem) + " (" + std::to_string(n) + ")" + std::string(ext);
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace tovrelunka
