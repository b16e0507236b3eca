// The checks of the open operation ("plugin:shell|open"), which hands an
// address to the system's default handler (browser, mail or telephone
// program). The operation itself lives in the shell; this is its pure part.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "access.h"
#include "result.h"

namespace tovrelunka {

// True when `address` matches the regular expression
//   ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+
// as a page script would evaluate it (\w is [A-Za-z0-9_]; "." is any
// character but a line terminator: LF, CR, U+2028, U+2029). Written out by
// hand: it runs in constant time and cannot exhaust the stack on long input.
bool matches_open_pattern(std::string_view address);

// An address split into the parts a scope compares.
struct SplitAddress {
  PageAddress address;
  bool has_credentials = false;  // a user name or password before the host
};

// Splits an absolute address. This splitter is deliberately strict: it
// refuses what it cannot split the way a browser would (spaces, control
// characters, backslashes, non-ASCII bytes, percent-escapes in the host, dot
// segments in the path, http(s) without "//"). A refused address never
// passes a scope. Scheme and host come back in lower case, a port equal to
// the scheme's default as none, an empty http(s) path as "/".
Result<SplitAddress> split_address(std::string_view address);

// The address argument of an open call: args {"path": string} with an
// optional "with" that must be absent or null (choosing the program that
// opens the address is not offered).
Result<std::string> shell_open_address(const nlohmann::json& args);

// The open operation's checks, in order: the regular expression above; then,
// when the call carries a scope, the address must match the "url" pattern
// of at least one allow entry and of no deny entry (patterns as in
// parse_address_pattern, compared structurally: scheme, host and port
// exactly, the path by glob; an address with credentials never matches).
// Answers the address to hand to the system.
Result<std::string> check_shell_open(std::string_view address, const Scope* scope);

}  // namespace tovrelunka
