// The message a later copy sends to the running copy: its working directory,
// its launch context and its whole argument list, in a small length-prefixed
// binary frame.
//
// Layout (all integers unsigned 32-bit little-endian unless noted):
//   header  "TRHO" | version (1 byte) | 3 zero bytes | body length
//   body    directory length | directory bytes | argument count |
//           for each argument: length | bytes
// Strings are carried as raw bytes, so anything a program can receive on its
// command line arrives unchanged. A reader first takes the fixed header, learns
// the body length (already checked against the size bound) and only then reads
// the body, so a peer can never make it buffer more than MAX_HANDOVER_BYTES.
//
// The launch context (the desktop's activation token and startup id, which
// let the running copy bring its window forward) rides in the directory
// field, after the directory itself: each item is a NUL byte, then
// "key=value" ("\0activation-token=T\0startup-id=S"). A directory path
// never holds a NUL byte, so the directory ends at the first one. The frame
// stays version 1 with its layout, because a running copy of an earlier
// release refuses any other version, flag or trailing byte, and it never
// uses the directory field: such a copy takes a newer copy's message as
// before, context ignored. The arguments stay exactly the user's (an earlier
// running copy takes a link only from a list of exactly two). A message of an
// earlier later copy has no NUL in its directory field: no context. Keys this
// copy does not know, items without "=", a second item of the same key and a
// value over MAX_HANDOVER_CONTEXT_BYTES are ignored, so a later release may
// add keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace tovrelunka {

struct Handover {
  std::string working_directory;  // empty when it is unknown or not valid UTF-8
  std::vector<std::string> args;  // the program path first, in the order received
  // The later copy's launch context, empty when it had none: the Wayland
  // activation token (XDG_ACTIVATION_TOKEN) and the X11 startup id
  // (DESKTOP_STARTUP_ID) its launcher gave it.
  std::string activation_token;
  std::string startup_id;
  bool operator==(const Handover&) const = default;
};

inline constexpr std::uint8_t HANDOVER_FORMAT_VERSION = 1;
inline constexpr std::size_t HANDOVER_HEADER_BYTES = 12;
inline constexpr std::size_t MAX_HANDOVER_BYTES = 1024 * 1024;       // whole message
inline constexpr std::size_t MAX_HANDOVER_STRING_BYTES = 64 * 1024;  // one string
inline constexpr std::size_t MAX_HANDOVER_ARGS = 4096;
// One launch-context value (tokens and startup ids are a few dozen bytes).
inline constexpr std::size_t MAX_HANDOVER_CONTEXT_BYTES = 4096;

// The whole message for `handover`; an error when a bound is exceeded.
Result<std::string> encode_handover(const Handover& handover);

// Makes `handover` fit the bounds, so that encode_handover succeeds: an
// argument longer than MAX_HANDOVER_STRING_BYTES is left out, and so is every
// argument that would take the message past MAX_HANDOVER_BYTES or
// MAX_HANDOVER_ARGS; a launch-context value over MAX_HANDOVER_CONTEXT_BYTES
// or holding a NUL byte is left out; a working directory holding a NUL byte,
// or too long to share the directory field with the context, becomes empty
// text.
// Answers one line per item left out, for the user ("argument 1 (70000
// bytes) is too long to hand over and is left out").
std::vector<std::string> fit_handover(Handover& handover);

// Checks a message's fixed header (exactly HANDOVER_HEADER_BYTES bytes) and
// answers the length of the body that follows it.
Result<std::size_t> decode_handover_header(std::string_view header);

// Decodes one whole message (header and body, nothing after it). Any
// deviation from the layout or the bounds is an error; launch-context items
// that this copy does not take (see above) are not.
Result<Handover> decode_handover(std::string_view message);

}  // namespace tovrelunka
