// Which page may call which bridge operation.
//
// The rules live in core/bridge/capabilities/ as data and are resolved while the
// program is built (tools/resolve_capabilities) into one fixed AccessTable;
// compiled_access_table() returns it. The running program holds no rule text
// and no permission names, and nothing changes the table at run time.
//
// Operation keys: the program's own commands by their bare name
// ("open_oauth_signin"); operations of the shell's groups and plugins as
// "plugin:" + group + "|" + operation ("plugin:window|inner_size").
//
// Glob patterns (window labels, webview labels, the path part of address
// patterns): "*" matches any run of bytes, "/" included, the empty run too;
// every other byte matches only itself (case matters). There is no "?" or
// bracket class. So the window pattern "main" matches only the label "main".
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace tovrelunka {

// The address of a page, or an address to open, split into the parts that
// access checks compare. Scheme and host are lower case; `port` is absent
// when the address names none (the scheme's default port applies).
struct PageAddress {
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
  // The path ("/" at least for http and https). Absent when only the
  // origin of the page is known: then only a pattern whose path glob
  // matches every path ("/*" or "*") can match it.
  std::optional<std::string> path;
  bool operator==(const PageAddress&) const = default;
};

// The program's own origin (APP_ORIGIN): pages served from the asset store.
PageAddress app_origin_address();
bool is_app_origin(const PageAddress& page);

// "scheme://host[:port]/path-glob". Scheme, host and port are compared
// exactly (the port after applying the scheme's default), the path by glob.
// Query and fragment of a page never take part.
struct AddressPattern {
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
  std::string path_glob;
  bool operator==(const AddressPattern&) const = default;
};

// Parses a pattern. Accepted: a lower- or upper-case scheme of letters,
// digits, "+", "-", "."; "://"; a host of letters, digits, "-", "." and "_"
// or a bracketed IPv6 address, without credentials and without wildcards;
// an optional decimal port; a path glob starting with "/" (absent means
// "/"). No query or fragment. Errors carry a short display text.
Result<AddressPattern> parse_address_pattern(std::string_view text);

bool glob_matches(std::string_view pattern, std::string_view text);
bool address_matches(const AddressPattern& pattern, const PageAddress& address);

struct Scope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
  bool operator==(const Scope&) const = default;
};

using ScopeId = std::uint64_t;
using ScopeTable = std::map<ScopeId, Scope>;

struct AccessGrant {
  // Absent: local, the program's own pages. Present: remote, pages whose
  // address matches the pattern.
  std::optional<AddressPattern> remote;
  std::vector<std::string> windows;   // glob patterns on the window label
  std::vector<std::string> webviews;  // glob patterns on the webview label
  std::optional<ScopeId> scope;
  bool is_local() const { return !remote.has_value(); }
  bool operator==(const AccessGrant&) const = default;
};

struct AccessTable {
  std::map<std::string, std::vector<AccessGrant>, std::less<>> allowed;
  std::map<std::string, std::vector<AccessGrant>, std::less<>> denied;
  ScopeTable scopes;
  std::map<std::string, Scope, std::less<>> global_scopes;  // by group name
};

// The table resolved at build time (library tovrelunka_access_table).
const AccessTable& compiled_access_table();

// Who makes a bridge call: the labels of the calling window and web view as
// the shell knows them, the address of the calling document as the engine
// reports it for that call, and a name for that document (for its events).
struct Caller {
  std::string window_label;
  std::string webview_label;
  PageAddress page;
  // Stable while the document lives, different for every document; empty
  // where no document is meant (an access decision alone).
  std::string document;
};

struct AccessAllowed {
  const AccessGrant* grant = nullptr;   // the first grant that matched
  const Scope* scope = nullptr;         // its scope, or nullptr
  const Scope* global_scope = nullptr;  // the scope of the key's group, or nullptr
};

// The group a key belongs to: "window" for "plugin:window|title"; empty for
// the program's own commands.
std::string_view key_group(std::string_view key);

// The access decision: refused when the key is denied, when it has no entry
// in the allowed map, or when no grant of it matches the caller (context
// first, then a window pattern on the window label or a webview pattern on
// the webview label). A refusal carries "Command <key> not allowed by ACL".
Result<AccessAllowed> decide_access(const AccessTable& table, std::string_view key,
                                    const Caller& caller);

std::string not_allowed_text(std::string_view key);

// Checks that a key names something the bridge knows (its operation table,
// bridge_operations.h): a bare key must be a program command ("Command
// <name> not found"), a "plugin:" key must name a known group ("plugin
// <group> not found"). The operation inside a known
// group is not checked here: keys the table does not hold are refused by the
// access decision.
Status lookup_key(std::string_view key);

// What the bridge runs before every call: lookup_key, then decide_access.
Result<AccessAllowed> judge_call(const AccessTable& table, std::string_view key,
                                 const Caller& caller);

}  // namespace tovrelunka
