/*
 * Builds fake device folders inside temporary folders and checks which layouts count as a graphics
 * device.
 */
#include "graphics.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "test_helpers.h"

namespace tovrelunka {
namespace {

using testing::TempDir;

TEST(GraphicsDevice, ARenderNodeOrTheNvidiaControlNodeMeansHardware) {
  struct Case {
    std::vector<std::string> nodes;
    bool hardware;
  };
  const Case cases[] = {
      {{}, false},
      {{"dri/"}, false},
      // Display-only drivers: a card node without a render node.
      {{"dri/card0"}, false},
      {{"dri/card0", "dri/by-path/"}, false},
      {{"dri/card0", "dri/renderD128"}, true},
      {{"dri/renderD129"}, true},
      {{"nvidiactl", "nvidia0"}, true},
      {{"renderD128"}, false},  // only inside dri/
  };
  // Each case gets a fresh folder, so the nodes of one case never leak into the next.
  for (const auto& c : cases) {
    TempDir dev;
    for (const auto& node : c.nodes) {
      auto path = std::filesystem::path(dev / node);
      // A trailing '/' marks a folder to create. Any other name becomes a one-byte file, with its
      // parent folders made first.
      if (node.ends_with('/')) {
        std::filesystem::create_directories(path);
      } else {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path).put('\0');
      }
    }
    EXPECT_EQ(has_graphics_device_in(dev.path()), c.hardware) << ::testing::PrintToString(c.nodes);
  }
}

TEST(GraphicsDevice, AMissingDeviceFolderMeansNoHardware) {
  TempDir dev;
  // This folder is never created, so reading its "dri" folder fails and the answer is false.
  EXPECT_FALSE(has_graphics_device_in(dev / "absent"));
}

}  // namespace
}  // namespace tovrelunka
