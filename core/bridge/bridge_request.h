// The request format between the script injected into pages and the native
// side of the bridge: one JSON object
//   {"key": "<operation key>", "args": {...}}
// with an optional "id" (a non-negative integer the page uses to pair the
// answer with its call). Parsed strictly: nothing else may appear, no member
// twice, and the whole request is bounded in size and nesting, so that a page
// cannot make the native side do unbounded work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace tovrelunka {

inline constexpr std::size_t MAX_BRIDGE_REQUEST_BYTES = 64 * 1024;
inline constexpr std::size_t MAX_BRIDGE_KEY_BYTES = 256;
inline constexpr std::size_t MAX_BRIDGE_NESTING = 32;  // objects and arrays, the request included
// The largest integer a page script holds exactly.
inline constexpr std::uint64_t MAX_BRIDGE_REQUEST_ID = (std::uint64_t{1} << 53) - 1;

struct BridgeRequest {
  std::string key;
  nlohmann::json args;  // always an object
  std::optional<std::uint64_t> id;
};

// Every rejection text begins with "invalid bridge request: ".
Result<BridgeRequest> parse_bridge_request(std::string_view text);

}  // namespace tovrelunka
