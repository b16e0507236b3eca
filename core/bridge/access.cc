/*
 * Decides whether a bridge call may run. judge_call first checks that the key names a known
 * command or plugin group. It then hands the key to decide_access, which consults the table's
 * denied and allowed maps and walks the key's grants in order. grant_matches tests each grant: it
 * compares the caller's page with the program's own origin or with the grant's remote
 * AddressPattern, then matches the window or webview label by glob. The first matching grant
 * yields pointers into the table, so the table must outlive the result. parse_address_pattern
 * produces the lower-cased, port-normalised form that address_matches compares.
 */
#include "access.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "bridge_operations.h"
#include "config.h"
#include "url.h"

namespace tovrelunka {
namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
// Only ASCII A to Z are lowered; every other byte, including bytes of UTF-8 sequences, passes
// through unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

bool any_glob_matches(const std::vector<std::string>& patterns, std::string_view text) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return glob_matches(p, text); });
}

// Context comes first and the labels second. Example: windows {"main"} with no webview patterns
// admits window "main" under any webview label, but refuses "Main", because globs are
// case-sensitive.
bool grant_matches(const AccessGrant& grant, const Caller& caller) {
  if (grant.is_local()) {
    if (!is_app_origin(caller.page)) return false;
  } else if (!address_matches(*grant.remote, caller.page)) {
    return false;
  }
  // An empty pattern list never matches, so a grant that lists only webview patterns is decided by
  // the webview label alone.
  return any_glob_matches(grant.windows, caller.window_label) ||
         any_glob_matches(grant.webviews, caller.webview_label);
}

}  // namespace

PageAddress app_origin_address() {
  return PageAddress{APP_ORIGIN_SCHEME, APP_ORIGIN_HOST, std::nullopt, std::nullopt};
}

bool is_app_origin(const PageAddress& page) {
  // Any explicit port, even the scheme's default one, makes the page something other than the own
  // origin.
  return page.scheme == APP_ORIGIN_SCHEME && page.host == APP_ORIGIN_HOST && !page.port;
}

Result<AddressPattern> parse_address_pattern(std::string_view text) {
  AddressPattern out;
  auto sep = text.find("://");
  // sep == 0 rejects "://host"; together with the npos test it guarantees that scheme[0] exists
  // for the next check.
  if (sep == std::string_view::npos || sep == 0) return fail("address pattern needs a scheme");
  std::string_view scheme = text.substr(0, sep);
  if (!is_ascii_alpha(scheme[0])) return fail("address pattern has an invalid scheme");
  for (char c : scheme) {
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') {
      return fail("address pattern has an invalid scheme");
    }
  }
  out.scheme = lower(scheme);
  std::string_view rest = text.substr(sep + 3);
  auto path_start = rest.find('/');
  std::string_view authority = rest.substr(0, path_start);
  std::string_view path = path_start == std::string_view::npos ? "/" : rest.substr(path_start);

  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority[0] == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return fail("address pattern has an invalid host");
    // The host keeps its brackets. Example: "[::1]:80" gives host "[::1]" and port text "80".
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return fail("address pattern has an invalid host");
      port = after.substr(1);
      if (port.empty()) return fail("address pattern has an invalid port");
    }
    for (char c : host.substr(1, host.size() - 2)) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') {
        return fail("address pattern has an invalid host");
      }
    }
    // Rejects "[]", which has nothing between the brackets.
    if (host.size() < 3) return fail("address pattern has an invalid host");
  } else {
    // Only the first ':' splits the text, so "host:80:1" leaves "80:1" as the port, and the
    // full-consumption check below refuses it.
    auto colon = authority.find(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      if (port.empty()) return fail("address pattern has an invalid port");
    }
    if (host.empty()) return fail("address pattern has no host");
    // The character set excludes '@' and '*', so credentials and wildcard hosts are refused here.
    for (char c : host) {
      if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '-' && c != '.' && c != '_') {
        return fail("address pattern has an invalid host");
      }
    }
  }
  out.host = lower(host);
  if (!port.empty()) {
    unsigned value = 0;
    // With an unsigned target, from_chars refuses a leading '-' and reports values past its range;
    // values above 65535 are refused explicitly. Example: "8443" on https is kept, while "443" on
    // https leaves port empty.
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || end != port.data() + port.size() || value > 65535) {
      return fail("address pattern has an invalid port");
    }
    // A port equal to the scheme's default is the same as none.
    if (scheme_default_port(out.scheme) != value) out.port = static_cast<std::uint16_t>(value);
  }
  // Only the path part is searched, because the authority already ended at the first '/'.
  if (path.find_first_of("?#") != std::string_view::npos) {
    return fail("address pattern has a query or fragment");
  }
  out.path_glob = std::string(path);
  return out;
}

bool glob_matches(std::string_view pattern, std::string_view text) {
  // Greedy match with one backtrack point: the last "*" seen. Linear in
  // practice and never recursive.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool address_matches(const AddressPattern& pattern, const PageAddress& address) {
  if (address.scheme != pattern.scheme || address.host != pattern.host) return false;
  auto effective = [&](std::optional<std::uint16_t> port) {
    // Compares effective ports. Example: a pattern without a port and a page reporting 443 on
    // https both resolve to 443. When the scheme has no default, two absent ports compare equal.
    return port ? port : scheme_default_port(pattern.scheme);
  };
  if (effective(address.port) != effective(pattern.port)) return false;
  // An origin-only address can match only a pattern that admits every path.
  if (!address.path) return pattern.path_glob == "/*" || pattern.path_glob == "*";
  return glob_matches(pattern.path_glob, *address.path);
}

std::string not_allowed_text(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

Result<AccessAllowed> decide_access(const AccessTable& table, std::string_view key,
                                    const Caller& caller) {
  // A denied key is refused before any grant is examined, whatever the context of the grants.
  if (table.denied.contains(key)) return fail(not_allowed_text(key));
  auto it = table.allowed.find(key);
  if (it == table.allowed.end()) return fail(not_allowed_text(key));
  // Grants are tried in table order, and the first match wins. A later grant is never consulted,
  // even if it would carry a different scope.
  for (const AccessGrant& grant : it->second) {
    if (!grant_matches(grant, caller)) continue;
    AccessAllowed allowed{&grant, nullptr, nullptr};
    // Bare program commands have an empty group, so they are looked up under the empty name.
    if (auto global = table.global_scopes.find(key_group(key));
        global != table.global_scopes.end()) {
      allowed.global_scope = &global->second;
    }
    if (grant.scope) {
      auto scope = table.scopes.find(*grant.scope);
      // A grant naming a scope the table lacks is refused rather than run
      // without its limits.
      if (scope == table.scopes.end()) return fail(not_allowed_text(key));
      allowed.scope = &scope->second;
    }
    // The returned pointers refer to elements inside `table`.
    return allowed;
  }
  return fail(not_allowed_text(key));
}

std::string_view key_group(std::string_view key) {
  constexpr std::string_view plugin_prefix = "plugin:";
  if (!key.starts_with(plugin_prefix)) return {};
  std::string_view rest = key.substr(plugin_prefix.size());
  // Without a '|' the rest of the key is taken whole. Example: "plugin:window" gives "window", and
  // "plugin:window|title" also gives "window".
  return rest.substr(0, rest.find('|'));
}

Status lookup_key(std::string_view key) {
  // A "plugin:" key whose group is known passes here even if the operation is unknown;
  // decide_access refuses it later.
  if (key.starts_with("plugin:")) {
    std::string_view group = key_group(key);
    if (!bridge_knows_group(group)) {
      return fail("plugin " + std::string(group) + " not found");
    }
    return {};
  }
  if (!bridge_knows_command(key)) {
    return fail("Command " + std::string(key) + " not found");
  }
  return {};
}

Result<AccessAllowed> judge_call(const AccessTable& table, std::string_view key,
                                 const Caller& caller) {
  // An unknown key reports "not found" and never reaches the ACL text.
  if (auto found = lookup_key(key); !found) return std::unexpected(found.error());
  return decide_access(table, key, caller);
}

}  // namespace tovrelunka
