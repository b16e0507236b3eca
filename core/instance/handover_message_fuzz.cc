// Decoding arbitrary bytes must never crash, and whatever decodes must encode
// back to the very same bytes (the format has one spelling per value).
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
  if (decoded) {
    auto encoded = tovrelunka::encode_handover(*decoded);
    if (!encoded || *encoded != input) std::abort();
  }
  return 0;
}
