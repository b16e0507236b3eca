/*
 * Implements the checks behind the open operation. matches_open_pattern evaluates the header's
 * regular expression by hand, and split_address breaks an address into scheme, host, port and path
 * under strict character rules. check_shell_open runs the pattern check first and, when a Scope is
 * given, compares the split address with its allow and deny entries. shell_open_address only
 * extracts the address argument from the call's JSON, and check_shell_open returns the address
 * unchanged once every check passes.
 */
#include "shell_open.h"

#include <algorithm>
#include <charconv>

#include "url.h"

namespace tovrelunka {
namespace {

bool is_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether the character starting at `s[i]` is a line terminator.
bool is_line_terminator_at(std::string_view s, std::size_t i) {
  // The caller keeps i below the size, and substr clamps the three-byte read at the end of the
  // string.
  if (s[i] == '\n' || s[i] == '\r') return true;
  // U+2028 and U+2029 in UTF-8: E2 80 A8, E2 80 A9.
  return s.substr(i, 3) == "\xE2\x80\xA8" || s.substr(i, 3) == "\xE2\x80\xA9";
}

// Only ASCII letters change, whatever the locale.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

bool is_dot_segment(std::string_view seg) {
  std::string s = lower(seg);
  // Lower-casing first makes "%2E" and "%2e" both count, so ".%2E" is a dot segment too.
  return s == "." || s == "%2e" || s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// Entries that are not objects, lack a string "url", or hold a pattern that fails to parse never
// match.
bool url_pattern_matches(const nlohmann::json& entry, const SplitAddress& split) {
  if (!entry.is_object()) return false;
  auto url = entry.find("url");
  if (url == entry.end() || !url->is_string()) return false;
  auto pattern = parse_address_pattern(url->get_ref<const std::string&>());
  return pattern && address_matches(*pattern, split.address);
}

}  // namespace

bool matches_open_pattern(std::string_view address) {
  // After one of the prefixes, \w+ then .+ : the first character must be a
  // word character, and the one after it any character but a line
  // terminator (a longer \w run only ends in more word characters, which
  // are never line terminators).
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
    if (!address.starts_with(prefix)) continue;
    std::size_t p = prefix.size();
    if (p + 1 < address.size() && is_word(address[p]) && !is_line_terminator_at(address, p + 1)) {
      return true;
    }
  }
  return false;
}

Result<SplitAddress> split_address(std::string_view address) {
  for (unsigned char c : address) {
    // As unsigned bytes this refuses space and control characters, DEL, every non-ASCII byte and
    // backslash.
    if (c <= 0x20 || c >= 0x7f || c == '\\') return fail("the address cannot be read");
  }
  auto colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0) return fail("the address has no scheme");
  SplitAddress out;
  std::string_view scheme = address.substr(0, colon);
  if (!((scheme[0] >= 'a' && scheme[0] <= 'z') || (scheme[0] >= 'A' && scheme[0] <= 'Z'))) {
    return fail("the address has no scheme");
  }
  // is_word admits '_', which a scheme may not contain, hence the second test.
  for (char c : scheme) {
    if (!is_word(c) && c != '+' && c != '-' && c != '.') return fail("the address has no scheme");
    if (c == '_') return fail("the address has no scheme");
  }
  out.address.scheme = lower(scheme);
  std::string_view rest = address.substr(colon + 1);
  // Schemes with a default port must have a host, have an empty path read as "/", and have their
  // path checked for dot segments.
  const bool special = scheme_default_port(out.address.scheme).has_value();
  std::string_view path;
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    std::size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    path = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    // Everything up to the last "@" is taken as credentials, so an "@" inside a user name or
    // password is removed as well.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      out.has_credentials = true;
      authority.remove_prefix(at + 1);
    }
    std::string_view host = authority, port;
    // A bracketed host keeps its brackets, and after the "]" only ":" and a port may follow.
    if (authority.starts_with("[")) {
      auto close = authority.find(']');
      if (close == std::string_view::npos) return fail("the address has an invalid host");
      host = authority.substr(0, close + 1);
      std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') return fail("the address has an invalid host");
        port = after.substr(1);
      }
    } else if (auto c = authority.find(':'); c != std::string_view::npos) {
      host = authority.substr(0, c);
      port = authority.substr(c + 1);
    }
    // Host characters beyond these (percent-escapes, other punctuation) are
    // read differently by different parsers; such an address is refused.
    std::string_view host_chars = host;
    std::string_view allowed = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._";
    if (host.starts_with("[")) {
      // Inside the brackets only hex digits, colons and dots are allowed, and "[]" is refused.
      host_chars = host.substr(1, host.size() - 2);
      allowed = "0123456789abcdefABCDEF:.";
      if (host_chars.empty()) return fail("the address has an invalid host");
    }
    if (host_chars.find_first_not_of(allowed) != std::string_view::npos) {
      return fail("the address has an invalid host");
    }
    if (host.empty() && special) return fail("the address has no host");
    out.address.host = lower(host);
    if (!port.empty()) {
      unsigned value = 0;
      auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
      if (ec != std::errc() || ptr != port.data() + port.size() || value > 65535) {
        return fail("the address has an invalid port");
      }
      if (scheme_default_port(out.address.scheme) != value) {
        out.address.port = static_cast<std::uint16_t>(value);
      }
    }
  } else {
    if (special) return fail("the address has no host");
    path = rest;
  }
  // Query and fragment play no part in the comparison.
  path = path.substr(0, path.find_first_of("?#"));
  if (special && path.empty()) path = "/";
  if (special) {
    // Segments start after the path's leading "/", and the loop runs until start passes the end,
    // so the last segment is checked too: "/a/%2E/b" is refused at "%2E".
    for (std::size_t start = 1; start <= path.size();) {
      std::size_t slash = std::min(path.find('/', start), path.size());
      if (is_dot_segment(path.substr(start, slash - start))) {
        return fail("the address has dot segments in its path");
      }
      start = slash + 1;
    }
  }
  out.address.path = std::string(path);
  return out;
}

Result<std::string> shell_open_address(const nlohmann::json& args) {
  if (!args.is_object()) return fail("the arguments must be an object");
  auto path = args.find("path");
  if (path == args.end() || !path->is_string())
    return fail("missing the address argument \"path\"");
  // A "with" key is accepted only when it is absent or null.
  if (auto with = args.find("with"); with != args.end() && !with->is_null()) {
    return fail("choosing the program that opens an address is not supported");
  }
  return path->get<std::string>();
}

Result<std::string> check_shell_open(std::string_view address, const Scope* scope) {
  if (!matches_open_pattern(address)) {
    return fail("the address must begin with mailto:, tel:, http:// or https://");
  }
  if (scope) {
    auto split = split_address(address);
    // A failed split or an address with credentials matches no entry, so the allow check then
    // refuses it.
    auto matches = [&](const nlohmann::json& entry) {
      return split && !split->has_credentials && url_pattern_matches(entry, *split);
    };
    // With a scope present, an empty allow list refuses every address.
    if (std::none_of(scope->allow.begin(), scope->allow.end(), matches) ||
        std::any_of(scope->deny.begin(), scope->deny.end(), matches)) {
      return fail("the address is outside the addresses this page may open");
    }
  }
  return std::string(address);
}

}  // namespace tovrelunka
