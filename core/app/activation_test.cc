/*
 * A table test of startup_id_time: each id is paired with the time it must yield, covering the
 * last mark, the 32-bit limit, missing or non-digit digits and a lowercase mark.
 */
#include "activation.h"

#include <gtest/gtest.h>

namespace tovrelunka {
namespace {

TEST(StartupIdTime, TheUsersTimeIsTheNumberAfterTheLastTimeMark) {
  struct Case {
    const char* id;
    std::uint32_t time;
  } cases[] = {
      {"launcher-12-host-prog-0_TIME4242", 4242},
      {"gnome-shell/tovrelunka-rizi/1234-0-host_TIME987654", 987654},
      {"a_TIME1_TIME77", 77},           // the last mark counts
      {"id_TIME4294967295", 4294967295u},
      {"id_TIME4294967296", 0},         // past a 32-bit X timestamp
      {"id_TIME99999999999", 0},
      {"id_TIME", 0},
      {"id_TIME12x", 0},
      {"id_TIME-5", 0},
      {"id_time42", 0},
      {"no-time-at-all", 0},
      {"", 0},
  };
  // The id is streamed into a failure, so a failing row names itself.
  for (const auto& c : cases) EXPECT_EQ(startup_id_time(c.id), c.time) << c.id;
}

}  // namespace
}  // namespace tovrelunka
