// Reading what the desktop gave a launch to bring a window forward.
#pragma once

#include <cstdint>
#include <string_view>

namespace tovrelunka {

// The time of the user's action in an X11 startup notification id: the
// decimal number after its last "_TIME" ("launcher-12-host-prog-0_TIME4242"
// gives 4242). 0 when the id has none, or it is not a 32-bit X timestamp.
std::uint32_t startup_id_time(std::string_view startup_id);

}  // namespace tovrelunka
