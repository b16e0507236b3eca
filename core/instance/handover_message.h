// The message a later copy sends to the running copy: its working directory
// and its whole argument list, in a small length-prefixed binary frame.
//
// Layout (all integers unsigned 32-bit little-endian unless noted):
//   header  "TRHO" | version (1 byte) | 3 zero bytes | body length
//   body    directory length | directory bytes | argument count |
//           for each argument: length | bytes
// Strings are carried as raw bytes, so anything a program can receive on its
// command line arrives unchanged. A reader first takes the fixed header, learns
// the body length (already checked against the size bound) and only then reads
// the body, so a peer can never make it buffer more than MAX_HANDOVER_BYTES.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace tovrelunka {

struct HandOver {
  std::string working_directory;  // empty when it is unknown or not valid UTF-8
  std::vector<std::string> args;  // the program path first, in the order received
  bool operator==(const HandOver&) const = default;
};

inline constexpr std::uint8_t HANDOVER_FORMAT_VERSION = 1;
inline constexpr std::size_t HANDOVER_HEADER_BYTES = 12;
inline constexpr std::size_t MAX_HANDOVER_BYTES = 1024 * 1024;       // whole message
inline constexpr std::size_t MAX_HANDOVER_STRING_BYTES = 64 * 1024;  // one string
inline constexpr std::size_t MAX_HANDOVER_ARGS = 4096;

// The whole message for `handover`; an error when a bound is exceeded.
Result<std::string> encode_handover(const HandOver& handover);

// Makes `handover` fit the bounds, so that encode_handover succeeds: an
// argument longer than MAX_HANDOVER_STRING_BYTES is left out, and so is every
// argument that would take the message past MAX_HANDOVER_BYTES or
// MAX_HANDOVER_ARGS; a working directory over the bound becomes empty text.
// Answers one line per item left out, for the user ("argument 1 (70000
// bytes) is too long to hand over and is left out").
std::vector<std::string> fit_handover(HandOver& handover);

// Checks a message's fixed header (exactly HANDOVER_HEADER_BYTES bytes) and
// answers the length of the body that follows it.
Result<std::size_t> decode_handover_header(std::string_view header);

// Decodes one whole message (header and body, nothing after it). Any
// deviation from the layout or the bounds is an error.
Result<HandOver> decode_handover(std::string_view message);

}  // namespace tovrelunka
