// What the bridge's operation table (bridge.cc) holds: the one list of the
// operations pages can reach. The access decision asks it which groups and
// commands exist; the build step that resolves the capability files checks
// the table against them.
//
// Keys as in access.h. "plugin:<group>|*" stands for every operation of a
// group that this program answers as not supported.
#pragma once

#include <string_view>
#include <vector>

namespace tovrelunka {

// The keys of the table, in its order.
std::vector<std::string_view> bridge_operation_keys();

// Whether the table answers `key`: by its own entry or its group's "*".
bool bridge_has_operation(std::string_view key);

// Whether the table holds an operation of `group` ("window").
bool bridge_knows_group(std::string_view group);

// Whether `name` is one of the program's own commands ("open_oauth_signin").
bool bridge_knows_command(std::string_view name);

}  // namespace tovrelunka
