/*
 * Pins what build_shell_config builds: the product's fixed texts, the settings of its one main
 * window, and that two builds compare equal. The expected values come from the same constants the
 * configuration uses, so these tests follow those constants.
 */
#include "config.h"

#include <gtest/gtest.h>

namespace tovrelunka {
namespace {

TEST(ShellConfig, HoldsTheFixedValues) {
  auto config = build_shell_config();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->product_name, "Tovrelunka Rizi");
  EXPECT_EQ(config->version, VERSION);
  EXPECT_EQ(config->identifier, APP_IDENTIFIER);
  // The service home is the base address followed by a single "/".
  EXPECT_EQ(config->service_home, std::string(SERVICE_BASE_URL) + "/");
  EXPECT_EQ(config->deep_link_schemes, std::vector<std::string>{"tovrelunka"});
}

TEST(ShellConfig, MainWindowSettings) {
  auto config = build_shell_config();
  ASSERT_TRUE(config);
  ASSERT_EQ(config->windows.size(), 1u);
  const auto& w = main_window_settings(*config);
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Tovrelunka Rizi");
  EXPECT_EQ(w.user_agent, USER_AGENT);
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.min_width, 800);
  EXPECT_EQ(w.min_height, 600);
  // Minimum sizes are set but maximum ones are left unset, so the window has no upper size bound.
  EXPECT_FALSE(w.max_width);
  EXPECT_FALSE(w.max_height);
  EXPECT_TRUE(w.devtools);
  EXPECT_EQ(w.url, "index.html");
  EXPECT_TRUE(w.create);
  EXPECT_TRUE(w.visible);
}

TEST(ShellConfig, EqualOnEveryCall) { EXPECT_EQ(*build_shell_config(), *build_shell_config()); }

TEST(ShellConfig, UserAgentIsTheFixedText) {
  std::string ua = USER_AGENT;
  // Only the two ends of the User-Agent are fixed here, and the product token with the version
  // closes it.
  EXPECT_TRUE(ua.ends_with(std::string(" TovrelunkaZazaDesktop/") + VERSION));
  EXPECT_TRUE(ua.starts_with("Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15"));
}

}  // namespace
}  // namespace tovrelunka
