/*
 * Parses URL strings into Url objects following the URL Standard's basic URL parser, and
 * serializes them back. The UrlParser constructor decodes the input to code points and trims it,
 * then run() walks a state machine one code point at a time; a shared buffer collects the scheme,
 * authority, host, port or path segment until a delimiter ends it. Host text goes to parse_host,
 * which picks the IPv6 parser, an opaque-host encoder, or the domain parser (which calls
 * uts46_to_ascii) followed by the IPv4 parser when the domain ends in a number. Each component is
 * percent-encoded with its own encode set, and Url's path, href and origin rebuild strings from
 * the stored fields.
 */
#include "url.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "idna.h"
#include "utf8.h"

namespace tovrelunka {

namespace {

// ---------------------------------------------------------------------------
// Code points

constexpr char32_t kEof = 0xFFFFFFFF;

bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Adding 32 moves 'A' (0x41) to 'a' (0x61); every other code point is returned unchanged.
char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
// Callers check is_ascii_hex first; anything that is not 0-9 or a-f falls through to the A-F
// formula.
int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return static_cast<int>(c - 'A' + 10);
}

// ---------------------------------------------------------------------------
// Percent-encode sets

enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

// Every code point outside printable ASCII 0x20..0x7E is in every set, so non-ASCII is always
// escaped; the cases below only add the ASCII members of each set.
bool in_set(char32_t c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::kC0Control:
      return false;
    case EncodeSet::kFragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::kQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::kSpecialQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case EncodeSet::kPath:
      // The query percent-encode set and U+003F (?), U+005E (^), U+0060 (`),
      // U+007B ({), and U+007D (}).
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '^' ||
             c == '`' || c == '{' || c == '}';
    case EncodeSet::kUserinfo:
      // The path percent-encode set and U+002F (/), U+003A (:), U+003B (;),
      // U+003D (=), U+0040 (@), U+005B ([) to U+005D (]), and U+007C (|).
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '^' ||
             c == '`' || c == '{' || c == '}' || c == '/' || c == ':' || c == ';' || c == '=' ||
             c == '@' || (c >= '[' && c <= ']') || c == '|';
  }
  return false;
}

// The single-byte push is reached only for code points that in_set rejected, and those are all
// printable ASCII. Otherwise the code point's UTF-8 bytes are each written as %XX in upper case:
// U+00E9 becomes "%C3%A9".
void append_percent_encoded(std::string& out, char32_t c, EncodeSet set) {
  if (!in_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string bytes;
  append_utf8(bytes, c);
  for (unsigned char b : bytes) {
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
}

// A '%' not followed by two hex digits stays literal, so "%4" and "%zz" pass through unchanged
// while "%41" becomes 'A'. The output bytes need not be valid UTF-8; parse_host sanitizes them
// afterwards.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && is_ascii_hex(in[i + 1]) &&
        is_ascii_hex(in[i + 2])) {
      out.push_back(static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2])));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Schemes

int default_port(std::string_view scheme) {
  // -1 means no default port; this includes "file" and every non-special scheme.
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// ---------------------------------------------------------------------------
// Hosts

bool is_forbidden_host_code_point(char32_t c) {
  // These code points end or break a host, so an opaque host containing any of them fails.
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(char32_t c) {
  // Adds C0 controls, '%' and DEL to the host set; domain_parser applies it byte by byte to an
  // ASCII result.
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Splits strictly: "a..b" gives "a", "", "b"; a trailing dot gives a trailing empty part; "" gives
// one empty part. The result is never empty, so callers may call back() on it.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// The IPv4 number parser; nullopt on failure. Values above 2^32 saturate, which is
// enough to reject them later.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
  // An empty part is not a number. "0x" or "0X" selects base 16 and a leading '0' followed by more
  // characters selects base 8, so "0x7f" is 127, "010" is 8 and "09" fails. "0x" alone leaves no
  // digits and yields 0.
  if (in.empty()) return std::nullopt;
  unsigned radix = 10;
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    in.remove_prefix(2);
    radix = 16;
  } else if (in.size() >= 2 && in[0] == '0') {
    in.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char ch : in) {
    unsigned digit;
    if (radix == 16 && is_ascii_hex(ch)) {
      digit = static_cast<unsigned>(hex_value(ch));
    } else if (ch >= '0' && ch < static_cast<char>('0' + std::min(radix, 10u))) {
      digit = static_cast<unsigned>(ch - '0');
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    // Clamping at 2^40 keeps value * radix well inside 64 bits while staying above 2^32, the
    // largest limit parse_ipv4 accepts.
    if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;
  }
  return value;
}

// The ends in a number checker.
bool ends_in_a_number(std::string_view input) {
  // "Let parts be the result of strictly splitting input on U+002E (.)."
  auto parts = split_dots(input);
  // "If the last item in parts is the empty string, then remove the last
  // item from parts."
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  // parts always has an element here, and the trailing empty part is dropped only when others
  // remain, so "1.2.3." gives last "3".
  std::string_view last = parts.back();
  // "If last is not the empty string and contains only ASCII digits, then
  // return true."
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) {
        return c >= '0' && c <= '9';
      })) {
    return true;
  }
  // "If parsing last as an IPv4 number does not return failure, then return
  // true."
  return parse_ipv4_number(last).has_value();
}

// The IPv4 parser.
Result<std::string> parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  // Counted after the trailing empty part is dropped, so "1.2.3.4." still has four parts.
  if (parts.size() > 4) return fail("invalid IPv4 address");
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return fail("invalid IPv4 address");
    numbers.push_back(*n);
  }
  // Every number except the last names a single byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return fail("invalid IPv4 address");
  }
  // The last number fills the bytes that remain: with 4 numbers it must be below 2^8, with 2
  // numbers below 2^24, with 1 number below 2^32.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return fail("invalid IPv4 address");
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) +
         "." + std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// The IPv6 parser; the result is serialized by the host serializer.
Result<std::string> parse_ipv6(std::u32string_view in) {
  // address holds the eight 16-bit pieces, zero-filled; piece is the next index to write; compress
  // is the piece index where "::" stood, or -1 when there is none.
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> char32_t { return i < in.size() ? in[i] : kEof; };
  const auto invalid = [] { return fail("invalid IPv6 address"); };
  // A leading ':' is valid only as "::"; both colons are consumed and compress becomes 1 because
  // piece was advanced past an empty piece.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return invalid();
    p += 2;
    compress = ++piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return invalid();
    // A ':' seen at the start of a piece means the previous piece already ended in ':', so
    // together they form "::"; a second "::" fails.
    if (at(p) == ':') {
      if (compress != -1) return invalid();
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // At most four hex digits are read; a fifth digit then reaches the failure branch below, since
    // it is neither '.', ':' nor the end.
    while (length < 4 && is_ascii_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    // A '.' means the piece was really the start of an embedded IPv4 tail. The hex digits just
    // read are rewound and read again as decimal, and piece must be at most 6 so that two pieces
    // remain for the four bytes.
    if (at(p) == '.') {
      if (length == 0) return invalid();
      p -= static_cast<std::size_t>(length);
      if (piece > 6) return invalid();
      int numbers_seen = 0;
      while (at(p) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return invalid();
          }
        }
        if (!is_ascii_digit(at(p))) return invalid();
        while (is_ascii_digit(at(p))) {
          const int number = static_cast<int>(at(p) - '0');
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return invalid();
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return invalid();
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return invalid();
      // Leaving the loop here skips the store below, because the IPv4 tail already wrote its two
      // pieces.
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single trailing ':' after a piece fails.
      if (at(p) == kEof) return invalid();
    } else if (at(p) != kEof) {
      return invalid();
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // Moves the pieces written after compress to the end of the address. For "1::2", address[0]=1,
  // compress=1, address[1]=2 and piece=2; the one swap moves address[1] into address[7], giving
  // 1:0:0:0:0:0:0:2.
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return invalid();
  }

  // Serialize: the first longest run of two or more zero pieces becomes "::".
  int best_start = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  // Set after "::" is written, so the rest of that zero run is skipped; the first nonzero piece
  // clears it.
  bool ignore0 = false;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (best_start == i) {
      // At index 0 there is no preceding piece, so both colons are written; elsewhere the previous
      // piece already added one. A run that reaches the end leaves "1::" followed by "]".
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string hex;
    unsigned v = address[i];
    // Pieces are written in lower-case hex without leading zeros: 0x00ff becomes "ff" and 0
    // becomes "0".
    do {
      hex.insert(hex.begin(), kHex[v & 0xF]);
      v >>= 4;
    } while (v != 0);
    out += hex;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// The domain parser (URL Standard, IDNA section) with beStrict false. Its
// first two steps only report a validation error and are left out.
Result<std::string> domain_parser(const std::string& domain) {
  std::string result;
  // Only a domain containing non-ASCII bytes goes through uts46_to_ascii; an all-ASCII domain is
  // only lowercased.
  if (std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    // "If domain is an ASCII string, then set result to domain, lowercased."
    result = domain;
    for (char& c : result) c = static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
  } else {
    // "Otherwise: set result to the result of running domain parser ToASCII
    // with domain and false. If result is a failure value, then return
    // failure."
    auto ascii = uts46_to_ascii(decode_utf8(domain));
    // Passes on the error text that uts46_to_ascii produced.
    if (!ascii) return std::unexpected(ascii.error());
    result = std::move(*ascii);
  }
  // "If result is the empty string, then return failure."
  if (result.empty()) return fail("invalid host");
  // "If result contains a forbidden domain code point, then return failure."
  for (unsigned char c : result) {
    // Both branches leave result in ASCII, so checking single bytes covers every code point.
    if (is_forbidden_domain_code_point(c)) return fail("invalid host");
  }
  return result;
}

// The host parser (with the opaque-host parser inline). `input` holds code
// points; the result is the serialized host.
Result<std::string> parse_host(std::u32string_view input, bool is_opaque) {
  // A bracketed host is IPv6; a lone "[" fails the ']' check, and the brackets are stripped before
  // parsing.
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return fail("invalid IPv6 address");
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  // Used for non-special schemes: a forbidden host code point fails, while the rest are kept with
  // C0-control encoding, so "é.x" becomes "%C3%A9.x" and '%' stays literal.
  if (is_opaque) {
    std::string out;
    for (char32_t c : input) {
      if (is_forbidden_host_code_point(c)) return fail("invalid host");
      append_percent_encoded(out, c, EncodeSet::kC0Control);
    }
    return out;
  }
  // "Let domain be the result of running UTF-8 decode without BOM on the
  // percent-decoding of input."
  const std::string domain = utf8_sanitize(percent_decode(encode_utf8(input)));
  // "Let asciiDomain be the result of running domain parser with domain and
  // false. If asciiDomain is failure, then return failure."
  auto ascii = domain_parser(domain);
  // A failure is returned as it is.
  if (!ascii) return ascii;
  // "If asciiDomain ends in a number, then return the result of IPv4
  // parsing asciiDomain."
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// ---------------------------------------------------------------------------
// Paths

bool is_windows_drive_letter(std::u32string_view s) {
  // A drive letter is an ASCII letter followed by ':' or '|'; the normalized form below allows
  // only ':'.
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}
bool starts_with_windows_drive_letter(std::u32string_view s) {
  // True for "C:", "C:/x" or "C|?q", but not "C:x", where the drive letter is followed by more
  // segment text.
  return s.size() >= 2 && is_windows_drive_letter(s.substr(0, 2)) &&
         (s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#');
}

// b must already be lower case; only a is folded.
bool equals_ignore_case(std::u32string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != static_cast<unsigned char>(b[i])) return false;
  }
  return true;
}
bool is_single_dot(std::u32string_view s) {
  // Percent-encoded dots count too, so "%2E" and "%2e" are single-dot segments.
  return s == U"." || equals_ignore_case(s, "%2e");
}
bool is_double_dot(std::u32string_view s) {
  return s == U".." || equals_ignore_case(s, ".%2e") || equals_ignore_case(s, "%2e.") ||
         equals_ignore_case(s, "%2e%2e");
}

}  // namespace

// ---------------------------------------------------------------------------
// The basic URL parser (no encoding override, no state override): one case
// per state, named after it.

class UrlParser {
 public:
  // Strips leading and trailing C0 controls and spaces (code points up to 0x20), then drops every
  // tab, LF and CR inside. base is read during run(), so it must outlive that call.
  UrlParser(std::string_view raw, const Url* base) : base_(base) {
    std::u32string all = decode_utf8(raw);
    std::size_t begin = 0, end = all.size();
    while (begin < end && all[begin] <= 0x20) ++begin;
    while (end > begin && all[end - 1] <= 0x20) --end;
    input_.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
      if (all[i] != 0x09 && all[i] != 0x0A && all[i] != 0x0D) input_.push_back(all[i]);
    }
  }

  Result<Url> run();

 private:
  enum class State {
    kSchemeStart, kScheme, kNoScheme, kSpecialRelativeOrAuthority, kPathOrAuthority, kRelative,
    kRelativeSlash, kSpecialAuthoritySlashes, kSpecialAuthorityIgnoreSlashes, kAuthority, kHost,
    kPort, kFile, kFileSlash, kFileHost, kPathStart, kPath, kOpaquePath, kQuery, kFragment
  };

  // Any index outside the input, including -1, reads as kEof; run() relies on this both for the
  // end of input and for its restarts.
  char32_t at(std::ptrdiff_t i) const {
    return (i >= 0 && static_cast<std::size_t>(i) < input_.size()) ? input_[i] : kEof;
  }
  // Starts at i itself, so the current code point is included.
  std::u32string_view remaining_from(std::ptrdiff_t i) const {
    if (i < 0 || static_cast<std::size_t>(i) >= input_.size()) return {};
    return std::u32string_view(input_).substr(static_cast<std::size_t>(i));
  }
  bool special() const { return is_special_scheme(url_.scheme_); }
  void shorten_path() {
    auto& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
      return;
    }
    if (!path.empty()) path.pop_back();
  }

  std::u32string input_;
  const Url* base_;
  // Built in place by run() and moved out at its end, so run() is called only once per parser.
  Url url_;
};

// Each iteration handles one pointer value. A state that must see the current code point again
// under a new state decrements pointer, and the loop's increment brings it back to the same code
// point. The loop ends after kEof at pointer == input size has been handled.
Result<Url> UrlParser::run() {
  State state = State::kSchemeStart;
  std::u32string buffer;
  // These flags persist across iterations: at_sign_seen and password_token_seen for credentials in
  // the authority state, inside_brackets so that ':' inside an IPv6 literal is not read as a port.
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  const Url* base = base_;
  auto& url = url_;

  for (std::ptrdiff_t pointer = 0;; ++pointer) {
    const char32_t c = at(pointer);
    switch (state) {
      case State::kSchemeStart:  // scheme start state
        if (is_ascii_alpha(c)) {
          buffer.push_back(ascii_lower(c));
          state = State::kScheme;
        } else {
          state = State::kNoScheme;
          --pointer;
        }
        break;

      case State::kScheme:  // scheme state
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(ascii_lower(c));
        } else if (c == ':') {
          url.scheme_ = encode_utf8(buffer);
          buffer.clear();
          if (url.scheme_ == "file") {
            state = State::kFile;
          } else if (special() && base != nullptr && base->scheme_ == url.scheme_) {
            state = State::kSpecialRelativeOrAuthority;
          } else if (special()) {
            state = State::kSpecialAuthoritySlashes;
          } else if (at(pointer + 1) == '/') {
            state = State::kPathOrAuthority;
            // Skips the '/' so that the path-or-authority state looks at the code point after it.
            ++pointer;
          } else {
            // An engaged opaque_path_ is what path() and href() test to use it instead of path_.
            url.opaque_path_ = std::string();
            state = State::kOpaquePath;
          }
        } else {
          buffer.clear();
          state = State::kNoScheme;
          // The loop's increment turns -1 into 0, so the whole input is parsed again from the
          // start as a schemeless reference, for example "ab/c".
          pointer = -1;
        }
        break;

      case State::kNoScheme:  // no scheme state
        if (base == nullptr) return fail("relative URL without a base");
        if (base->has_opaque_path()) {
          // Against a base with an opaque path, only a fragment-only reference such as "#x"
          // resolves.
          if (c != '#') return fail("relative URL with a base that cannot take it");
          url.scheme_ = base->scheme_;
          url.opaque_path_ = base->opaque_path_;
          url.query_ = base->query_;
          url.fragment_ = std::string();
          state = State::kFragment;
        } else if (base->scheme_ != "file") {
          state = State::kRelative;
          --pointer;
        } else {
          state = State::kFile;
          --pointer;
        }
        break;

      case State::kSpecialRelativeOrAuthority:  // special relative or authority state
        if (c == '/' && at(pointer + 1) == '/') {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++pointer;
        } else {
          state = State::kRelative;
          --pointer;
        }
        break;

      case State::kPathOrAuthority:  // path or authority state
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --pointer;
        }
        break;

      case State::kRelative:  // relative state
        url.scheme_ = base->scheme_;
        if (c == '/' || (special() && c == '\\')) {
          state = State::kRelativeSlash;
        } else {
          url.username_ = base->username_;
          url.password_ = base->password_;
          url.host_ = base->host_;
          url.port_ = base->port_;
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            url.query_ = std::string();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment_ = std::string();
            state = State::kFragment;
          } else if (c != kEof) {
            url.query_.reset();
            shorten_path();
            state = State::kPath;
            --pointer;
          }
        }
        break;

      case State::kRelativeSlash:  // relative slash state
        if (special() && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          url.username_ = base->username_;
          url.password_ = base->password_;
          url.host_ = base->host_;
          url.port_ = base->port_;
          state = State::kPath;
          --pointer;
        }
        break;

      case State::kSpecialAuthoritySlashes:  // special authority slashes state
        // Consumes "//" when present and otherwise rereads c, so "http:example.com" still reaches
        // the authority.
        state = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(pointer + 1) == '/') {
          ++pointer;
        } else {
          --pointer;
        }
        break;

      case State::kSpecialAuthorityIgnoreSlashes:  // special authority ignore slashes state
        // Any number of '/' or '\' is skipped here.
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --pointer;
        }
        break;

      case State::kAuthority:  // authority state
        if (c == '@') {
          // A second '@' means the earlier '@' belonged to the credentials; "%40" passes the
          // userinfo set unchanged, so "a@b@c" gives username "a%40b" and host "c".
          if (at_sign_seen) buffer.insert(0, U"%40");
          at_sign_seen = true;
          for (char32_t cp : buffer) {
            // Only the first ':' separates username from password; later colons are encoded into
            // the password.
            if (cp == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_percent_encoded(password_token_seen ? url.password_ : url.username_, cp,
                                   EncodeSet::kUserinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return fail("credentials without a host");
          // Moving back by the buffer length plus one lets the loop's increment land on the
          // buffer's first code point, so the host state reads again everything after the last
          // '@'.
          pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          buffer.push_back(c);
        }
        break;

      case State::kHost:  // host state
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return fail("missing host");
          auto host = parse_host(buffer, !special());
          if (!host) return std::unexpected(host.error());
          url.host_ = std::move(*host);
          buffer.clear();
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          // The delimiter is read again by the path start state.
          --pointer;
          if (special() && buffer.empty()) return fail("missing host");
          auto host = parse_host(buffer, !special());
          if (!host) return std::unexpected(host.error());
          url.host_ = std::move(*host);
          buffer.clear();
          state = State::kPathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(c);
        }
        break;

      case State::kPort:  // port state
        if (is_ascii_digit(c)) {
          buffer.push_back(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char32_t d : buffer) {
              port = port * 10 + (d - '0');
              // Checked after each digit, which both rejects ports above 65535 and keeps the sum
              // from overflowing.
              if (port > 65535) return fail("invalid port");
            }
            if (static_cast<int>(port) == default_port(url.scheme_)) {
              url.port_.reset();
            } else {
              url.port_ = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::kPathStart;
          --pointer;
        } else {
          // Any other code point, as in "h:8a", fails.
          return fail("invalid port");
        }
        break;

      case State::kFile:  // file state
        url.scheme_ = "file";
        // File URLs always have a host, possibly the empty string.
        url.host_ = std::string();
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base != nullptr && base->scheme_ == "file") {
          url.host_ = base->host_;
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            url.query_ = std::string();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment_ = std::string();
            state = State::kFragment;
          } else if (c != kEof) {
            url.query_.reset();
            // "C:/x" against a file base replaces the base path instead of shortening it.
            if (!starts_with_windows_drive_letter(remaining_from(pointer))) {
              shorten_path();
            } else {
              url.path_.clear();
            }
            state = State::kPath;
            --pointer;
          }
        } else {
          state = State::kPath;
          --pointer;
        }
        break;

      case State::kFileSlash:  // file slash state
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base != nullptr && base->scheme_ == "file") {
            url.host_ = base->host_;
            if (!starts_with_windows_drive_letter(remaining_from(pointer)) &&
                !base->path_.empty() && is_normalized_windows_drive_letter(base->path_[0])) {
              url.path_.push_back(base->path_[0]);
            }
          }
          state = State::kPath;
          --pointer;
        }
        break;

      case State::kFileHost:  // file host state
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer;
          if (is_windows_drive_letter(buffer)) {
            state = State::kPath;  // the buffer becomes the first path segment
          } else if (buffer.empty()) {
            url.host_ = std::string();
            state = State::kPathStart;
          } else {
            auto host = parse_host(buffer, !special());
            if (!host) return std::unexpected(host.error());
            if (*host == "localhost") host->clear();
            url.host_ = std::move(*host);
            buffer.clear();
            state = State::kPathStart;
          }
        } else {
          buffer.push_back(c);
        }
        break;

      case State::kPathStart:  // path start state
        if (special()) {
          state = State::kPath;
          // A leading '/' or '\' is consumed; any other code point is read again as the start of a
          // segment.
          if (c != '/' && c != '\\') --pointer;
        } else if (c == '?') {
          url.query_ = std::string();
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment_ = std::string();
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --pointer;
        }
        break;

      case State::kPath: {  // path state
        const bool slash = c == '/' || (special() && c == '\\');
        if (c == kEof || slash || c == '?' || c == '#') {
          // ".." removes the last segment, and at the end of input or before '?' or '#' it adds an
          // empty one, so "/a/b/.." serializes as "/a/".
          if (is_double_dot(buffer)) {
            shorten_path();
            if (!slash) url.path_.emplace_back();
          } else if (is_single_dot(buffer) && !slash) {
            url.path_.emplace_back();
          } else if (!is_single_dot(buffer)) {
            if (url.scheme_ == "file" && url.path_.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            url.path_.push_back(encode_utf8(buffer));
          }
          buffer.clear();
          // At kEof the state stays as it is and the loop ends after this iteration.
          if (c == '?') {
            url.query_ = std::string();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment_ = std::string();
            state = State::kFragment;
          }
        } else {
          // Code points are percent-encoded before entering the buffer, so the buffer holds ASCII
          // only; '%' is not in the path set, which is why typed "%2e" reaches the dot-segment
          // tests unchanged.
          std::string encoded;
          append_percent_encoded(encoded, c, EncodeSet::kPath);
          buffer.append(encoded.begin(), encoded.end());
        }
        break;
      }

      case State::kOpaquePath:  // opaque path state
        if (c == '?') {
          url.query_ = std::string();
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment_ = std::string();
          state = State::kFragment;
        } else if (c == ' ') {
          // "If remaining starts with U+003F (?) or U+0023 (#), then append
          // "%20" to url's path. Otherwise, append U+0020 SPACE."
          const char32_t next = at(pointer + 1);
          *url.opaque_path_ += (next == '?' || next == '#') ? "%20" : " ";
        } else if (c != kEof) {
          append_percent_encoded(*url.opaque_path_, c, EncodeSet::kC0Control);
        }
        break;

      case State::kQuery:  // query state
        if (c == '#') {
          url.fragment_ = std::string();
          state = State::kFragment;
        } else if (c != kEof) {
          // Special schemes also encode the apostrophe in queries.
          append_percent_encoded(*url.query_, c,
                                 special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
        }
        break;

      case State::kFragment:  // fragment state
        if (c != kEof) append_percent_encoded(*url.fragment_, c, EncodeSet::kFragment);
        break;
    }
    // Stops once kEof, at pointer == input size, has been handled.
    if (pointer >= static_cast<std::ptrdiff_t>(input_.size())) break;
  }
  // url_ is moved out, which leaves the parser unusable for another run.
  return std::move(url_);
}

// ---------------------------------------------------------------------------
// Url

bool Url::is_special() const { return is_special_scheme(scheme_); }

// Without an opaque path, each segment is prefixed by '/': no segments give "", and ["a", ""]
// gives "/a/".
std::string Url::path() const {
  if (opaque_path_) return *opaque_path_;
  std::string out;
  for (const auto& segment : path_) {
    out += '/';
    out += segment;
  }
  return out;
}

// Credentials are written only when one of them is non-empty, and ":" only when the password is
// non-empty.
std::string Url::href() const {
  std::string out = scheme_ + ":";
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out += '@';
    }
    out += *host_;
    if (port_) out += ":" + std::to_string(*port_);
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    out += "/.";
  }
  out += path();
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

std::string Url::origin() const {
  // A blob URL takes the origin of the URL in its path, parsed without a base, when that URL is
  // http, https or file; otherwise its origin is "null".
  if (scheme_ == "blob") {
    // "Let pathURL be the result of parsing the result of URL path
    // serializing url. If pathURL's scheme is "http", "https", or "file",
    // then return pathURL's origin." Otherwise a new opaque origin.
    auto inner = parse_url(path());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https" || inner->scheme_ == "file")) {
      return inner->origin();
    }
    return "null";
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" ||
      scheme_ == "ftp") {
    std::string out = scheme_ + "://" + host();
    if (port_) out += ":" + std::to_string(*port_);
    return out;
  }
  return "null";
}

// base may be null; a relative input then fails.
Result<Url> parse_url(std::string_view input, const Url* base) {
  return UrlParser(input, base).run();
}

std::string utf8_sanitize(std::string_view bytes) { return encode_utf8(decode_utf8(bytes)); }

// '+' becomes a space before percent-decoding, so "a+b%2B" gives "a b+"; a '%' without two hex
// digits after it stays literal.
std::string form_urldecode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && is_ascii_hex(text[i + 1]) &&
               is_ascii_hex(text[i + 2])) {
      bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  return utf8_sanitize(bytes);
}

std::optional<std::uint16_t> scheme_default_port(std::string_view scheme) {
  const int port = default_port(scheme);
  // Schemes without a default port, including "file", give nullopt.
  if (port < 0) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

}  // namespace tovrelunka
