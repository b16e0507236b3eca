/*
 * Checks how the engine-switch helpers split a QTWEBENGINE_CHROMIUM_FLAGS value, join a list so
 * that it splits back the same, and merge the user's switches with the program's. Each table row
 * is one traced case, and the merge rows spell out the program's two switches rather than reading
 * ENGINE_SWITCHES.
 */
#include "engine_switches.h"

#include <gtest/gtest.h>

namespace tovrelunka {
namespace {

using Switches = std::vector<std::string>;

TEST(EngineSwitches, SplitsAsTheEngineReadsTheVariable) {
  struct Case {
    const char* text;
    Switches want;
  };
  // Leading, trailing and repeated spaces start no argument. A quoted empty string still makes an
  // empty argument, and an unclosed quote groups everything up to the end of the text.
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"--a", {"--a"}},
      {"  --a   --b=1 ", {"--a", "--b=1"}},
      {"--user-agent=\"A B\" --c", {"--user-agent=A B", "--c"}},
      {"\"--x=a b\"", {"--x=a b"}},
      {"--a \"\" --b", {"--a", "", "--b"}},
      {"--a=\"unclosed b", {"--a=unclosed b"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_engine_switches(c.text), c.want) << c.text;
    // Joined again, the engine reads the same list.
    EXPECT_EQ(split_engine_switches(join_engine_switches(c.want)), c.want) << c.text;
  }
}

TEST(EngineSwitches, TheUsersAreKeptAndTheProgramsWin) {
  const Switches program = {"--site-per-process",
                            "--disable-features=SpareRendererForSitePerProcess"};
  struct Case {
    const char* what;
    Switches user;
    Switches want;
  };
  // For "--disable-features=A,B", the program's feature joins the end of the user's list. The
  // joined list stands where the user's first feature list stood, ahead of --x, and the program's
  // own --disable-features then writes nothing more.
  const Case cases[] = {
      {"nothing of the user's", {}, program},
      {"the user's others first, in their order",
       {"--use-fake-device-for-media-stream", "--enable-logging", "--v=1"},
       {"--use-fake-device-for-media-stream", "--enable-logging", "--v=1", "--site-per-process",
        "--disable-features=SpareRendererForSitePerProcess"}},
      {"the same switch is given once",
       {"--site-per-process", "--x"},
       {"--x", "--site-per-process", "--disable-features=SpareRendererForSitePerProcess"}},
      {"the user's disabled features stay, the program's join them",
       {"--disable-features=A,B", "--x"},
       {"--disable-features=A,B,SpareRendererForSitePerProcess", "--x", "--site-per-process"}},
      {"a feature the user enables and the program disables is disabled",
       {"--enable-features=SpareRendererForSitePerProcess,C"},
       {"--enable-features=C", "--site-per-process",
        "--disable-features=SpareRendererForSitePerProcess"}},
      {"an enabled list left empty goes",
       {"--enable-features=*SpareRendererForSitePerProcess<Trial", "--y"},
       {"--y", "--site-per-process", "--disable-features=SpareRendererForSitePerProcess"}},
      {"of repeated lists the last one counts, as in the engine",
       {"--disable-features=A", "--disable-features=B"},
       {"--disable-features=B,SpareRendererForSitePerProcess", "--site-per-process"}},
      {"a feature already in the user's list is not doubled",
       {"--disable-features=SpareRendererForSitePerProcess,A"},
       {"--disable-features=A,SpareRendererForSitePerProcess", "--site-per-process"}},
      {"arguments that are not switches stay",
       {"about:blank", "--site-per-process"},
       {"about:blank", "--site-per-process", "--disable-features=SpareRendererForSitePerProcess"}},
  };
  // In the emptied-list row, "*SpareRendererForSitePerProcess<Trial" names the same feature as the
  // program's entry, so it leaves the enable list; that list, now empty, is written nowhere.
  for (const auto& c : cases) {
    EXPECT_EQ(merge_engine_switches(c.user, program), c.want) << c.what;
  }
}

TEST(EngineSwitches, TheProgramsValueWinsOverTheUsers) {
  // Switches compare by the part before "=", so the user's value 9 is dropped and the program's 2
  // stands after the user's --a.
  EXPECT_EQ(
      merge_engine_switches({"--renderer-process-limit=9", "--a"}, {"--renderer-process-limit=2"}),
      (Switches{"--a", "--renderer-process-limit=2"}));
}

TEST(EngineSwitches, TheProgramRunsWithItsList) {
  const auto mine = program_engine_switches();
  ASSERT_FALSE(mine.empty());
  // With no user switches, the merge must give back the program's list unchanged, order included.
  EXPECT_EQ(merge_engine_switches({}, mine), mine);
}

}  // namespace
}  // namespace tovrelunka
