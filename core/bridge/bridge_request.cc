/*
 * Turns a page's request text into a BridgeRequest in one pass of nlohmann::json, with a parse
 * callback that counts nesting and catches repeated member names, and then checks the top-level
 * members one at a time. The size bound is checked before any parsing, so oversized text is never
 * read. Depth is enforced during parsing, so the callback stops a deep document early rather than
 * after it is built. Every failure goes through reject, so all error texts share one prefix.
 */
#include "bridge_request.h"

#include <set>
#include <vector>

namespace tovrelunka {
namespace {

using nlohmann::json;

std::unexpected<Error> reject(std::string_view why) {
  return fail("invalid bridge request: " + std::string(why));
}

}  // namespace

Result<BridgeRequest> parse_bridge_request(std::string_view text) {
  if (text.size() > MAX_BRIDGE_REQUEST_BYTES) {
    return reject("larger than " + std::to_string(MAX_BRIDGE_REQUEST_BYTES) + " bytes");
  }
  // The parser reports each object, array and member name as it reads them:
  // count the nesting and keep the member names of every open object.
  std::vector<std::optional<std::set<std::string>>> open;
  bool too_deep = false, duplicate = false;
  // Returning false from the callback on the depth check makes the parser stop and hand back a
  // discarded value.
  auto watch = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        if (event == json::parse_event_t::object_start) {
          open.emplace_back(std::set<std::string>());
        } else {
          // Arrays push an empty slot so they count toward depth without collecting names. Key
          // events only arrive inside objects, so open.back() then holds that object's set.
          open.emplace_back(std::nullopt);
        }
        if (open.size() > MAX_BRIDGE_NESTING) {
          too_deep = true;
          return false;
        }
        return true;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        if (!open.empty()) open.pop_back();
        return true;
      case json::parse_event_t::key:
        // Each open object has its own set, and it is popped on object_end. So
        // {"a":{"y":1},"b":{"y":2}} is accepted, while {"y":1,"y":2} marks a duplicate.
        if (!open.empty() && open.back() &&
            !open.back()->insert(parsed.get<std::string>()).second) {
          duplicate = true;
        }
        return true;
      default:
        return true;
    }
  };
  // With allow_exceptions false, malformed text gives a discarded value instead of throwing.
  json doc = json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  // This is checked before is_discarded because a depth stop also discards the document; the order
  // makes the depth message win over "not valid JSON".
  if (too_deep) {
    return reject("nested deeper than " + std::to_string(MAX_BRIDGE_NESTING) + " levels");
  }
  if (doc.is_discarded()) return reject("not valid JSON");
  if (duplicate) return reject("a member appears twice");
  if (!doc.is_object()) return reject("not a JSON object");

  BridgeRequest request;
  for (const auto& [name, value] : doc.items()) {
    if (name == "key") {
      if (!value.is_string()) return reject("\"key\" must be a string");
      request.key = value.get<std::string>();
      if (request.key.empty() || request.key.size() > MAX_BRIDGE_KEY_BYTES) {
        return reject("\"key\" must be 1 to " + std::to_string(MAX_BRIDGE_KEY_BYTES) + " bytes");
      }
    } else if (name == "args") {
      if (!value.is_object()) return reject("\"args\" must be an object");
      request.args = value;
    } else if (name == "id") {
      // is_number_unsigned is false for -1 and 1.5. For 9007199254740992 (2^53) it is true, but
      // the value is above the bound, so it is rejected.
      if (!value.is_number_unsigned() || value.get<std::uint64_t>() > MAX_BRIDGE_REQUEST_ID) {
        return reject("\"id\" must be a whole number from 0 to 2^53-1");
      }
      request.id = value.get<std::uint64_t>();
    } else {
      return reject("unexpected member");
    }
  }
  // Presence is checked after the loop because members may come in any order.
  if (!doc.contains("key")) return reject("missing \"key\"");
  if (!doc.contains("args")) return reject("missing \"args\"");
  return request;
}

}  // namespace tovrelunka
