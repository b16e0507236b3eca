// Decoding arbitrary bytes must never crash, and whatever decodes must keep
// its value through encoding: the re-encoded message decodes to the same
// hand-over, launch context included, and is its own canonical spelling.
// A message without launch context re-encodes to the very bytes it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "handover_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (size >= tovrelunka::HANDOVER_HEADER_BYTES)
    (void)tovrelunka::decode_handover_header(input.substr(0, tovrelunka::HANDOVER_HEADER_BYTES));
  auto decoded = tovrelunka::decode_handover(input);
  if (!decoded) return 0;
  auto encoded = tovrelunka::encode_handover(*decoded);
  if (!encoded) std::abort();
  auto again = tovrelunka::decode_handover(*encoded);
  if (!again || *again != *decoded) std::abort();
  auto twice = tovrelunka::encode_handover(*again);
  if (!twice || *twice != *encoded) std::abort();
  // Without launch-context items (no NUL byte in the directory field) the
  // format has one spelling per value.
  const std::size_t at = tovrelunka::HANDOVER_HEADER_BYTES;
  std::size_t field = 0;
  for (int i = 0; i < 4; ++i) field |= std::size_t(static_cast<unsigned char>(input[at + i])) << (8 * i);
  if (input.substr(at + 4, field).find('\0') == std::string_view::npos && *encoded != input)
    std::abort();
  return 0;
}
