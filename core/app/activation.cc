/*
 * Reads the user's action time out of the X11 startup notification id that the desktop passes to a
 * launch, as a 32-bit value.
 */
#include "activation.h"

namespace tovrelunka {

std::uint32_t startup_id_time(std::string_view startup_id) {
  constexpr std::string_view MARK = "_TIME";
  const std::size_t at = startup_id.rfind(MARK);
  if (at == std::string_view::npos) return 0;
  const std::string_view digits = startup_id.substr(at + MARK.size());
  // More than 10 digits cannot fit in 32 bits (the largest, 4294967295, has 10), and this cap also
  // keeps the 64-bit accumulator from overflowing.
  if (digits.empty() || digits.size() > 10) return 0;
  std::uint64_t time = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    time = time * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return time > 0xffffffffu ? 0 : static_cast<std::uint32_t>(time);
}

}  // namespace tovrelunka
