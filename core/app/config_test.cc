#include "config.h"

#include <gtest/gtest.h>

namespace tovrelunka {
namespace {

TEST(ShellConfig, HoldsTheFixedValues) {
  auto config = build_shell_config();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->product_name, "Tovrelunka Rizi");
  EXPECT_EQ(config->version, "0.5.7");
  EXPECT_EQ(config->semver, (SemVer{0, 5, 7}));
  EXPECT_EQ(config->identifier, APP_IDENTIFIER);
  EXPECT_EQ(config->dev_frontend_url, std::string(SERVICE_BASE_URL) + "/");
  EXPECT_EQ(config->frontend_dir, "../public");
  EXPECT_EQ(config->icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                     "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(config->deep_link_schemes, std::vector<std::string>{"tovrelunka"});
  EXPECT_EQ(config->deep_link_plugin_config, R"({"desktop":{"schemes":["tovrelunka"]}})");
  EXPECT_FALSE(config->content_security_policy);
  EXPECT_TRUE(config->global_script_object);
  EXPECT_EQ(config->package.authors, "Tovrelunka Rizi");
  EXPECT_EQ(config->package.description, "Tovrelunka Rizi desktop shell");
  EXPECT_EQ(config->package.package_name, "tovrelunka-meet");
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
  EXPECT_FALSE(w.max_width);
  EXPECT_FALSE(w.max_height);
  EXPECT_TRUE(w.devtools);
  EXPECT_EQ(w.url, "index.html");
  EXPECT_TRUE(w.resizable);
  EXPECT_TRUE(w.maximizable);
  EXPECT_FALSE(w.zoom_hotkeys_enabled);
}

TEST(ShellConfig, EqualOnEveryCall) { EXPECT_EQ(*build_shell_config(), *build_shell_config()); }

TEST(ShellConfig, UserAgentIsTheFixedText) {
  std::string ua = USER_AGENT;
  EXPECT_EQ(ua.size(), 142u);
  EXPECT_TRUE(ua.ends_with(" TovrelunkaZazaDesktop/0.5.7"));
  EXPECT_TRUE(ua.starts_with("Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15"));
}

}  // namespace
}  // namespace tovrelunka
