// Runs UTS #46 ToASCII on arbitrary code points and checks what must hold
// for any input: a result is ASCII and maps to itself, and Punycode decoding
// of an encoded label gives the label back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "idna.h"

namespace {

[[noreturn]] void fault(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Three bytes per code point, folded into the code space, so that every
  // plane (surrogates and unassigned code points included) is reachable.
  std::u32string input;
  for (std::size_t i = 0; i + 2 < size; i += 3) {
    const char32_t c = (char32_t{data[i]} << 16 | char32_t{data[i + 1]} << 8 | data[i + 2]) % 0x110000;
    input.push_back(c);
  }
  if (auto ascii = tovrelunka::uts46_to_ascii(input)) {
    for (char c : *ascii) {
      if (static_cast<unsigned char>(c) >= 0x80) fault("non-ASCII result", *ascii);
    }
    const std::u32string again_input(ascii->begin(), ascii->end());
    auto again = tovrelunka::uts46_to_ascii(again_input);
    if (!again || *again != *ascii) fault("result does not map to itself", *ascii);
  }
  if (auto encoded = tovrelunka::punycode_encode(input)) {
    const std::u32string text(encoded->begin(), encoded->end());
    auto decoded = tovrelunka::punycode_decode(text);
    if (!decoded || *decoded != input) fault("Punycode does not round-trip", *encoded);
  }
  const std::u32string nfc = tovrelunka::to_nfc(input);
  if (tovrelunka::to_nfc(nfc) != nfc) fault("NFC is not idempotent", "");
  return 0;
}
