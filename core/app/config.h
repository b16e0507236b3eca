// The program's fixed configuration. Everything is compiled in: the program
// reads no settings file and no environment variable to configure itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "build_settings.h"
#include "result.h"

namespace tovrelunka {

inline constexpr char PRODUCT_NAME[] = "Tovrelunka Rizi";
inline constexpr char VERSION[] = "0.5.7";
inline constexpr char MAIN_WINDOW_LABEL[] = "main";
inline constexpr char URL_SCHEME[] = "tovrelunka";
inline constexpr char OPEN_URL_EVENT[] = "deep-link://new-url";
inline constexpr char FRONTEND_DIR[] = "../public";
inline constexpr char USER_AGENT[] =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 "
    "(KHTML, like Gecko) Version/17.0 Safari/605.1.15 TovrelunkaZazaDesktop/0.5.7";
inline constexpr std::size_t CONFIG_THREAD_STACK_BYTES = 8 * 1024 * 1024;

// The program's own origin: its pages are served from the compiled-in asset
// store under this scheme and host, never from the network.
inline constexpr char APP_ORIGIN_SCHEME[] = "tovrelunka-app";
inline constexpr char APP_ORIGIN_HOST[] = "localhost";
inline constexpr char APP_ORIGIN[] = "tovrelunka-app://localhost";

std::string dev_frontend_url();       // SERVICE_BASE_URL + "/"
std::string service_url_pattern();    // SERVICE_BASE_URL + "/*"

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  bool operator==(const SemVer&) const = default;
};

struct MainWindowSettings {
  std::string label;
  std::string title;
  std::string user_agent;
  double width = 0, height = 0;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool devtools = false;
  // Values of the window shell's own defaults that a user can notice.
  std::string url = "index.html";
  bool create = true, visible = true, focus = true, resizable = true,
       maximizable = true, minimizable = true, closable = true,
       decorations = true, fullscreen = false, maximized = false,
       always_on_top = false, zoom_hotkeys_enabled = false;
  bool operator==(const MainWindowSettings&) const = default;
};

struct PackageMetadata {
  std::string authors, description, package_name;
  bool operator==(const PackageMetadata&) const = default;
};

struct ShellConfig {
  std::string product_name;
  std::string version;
  SemVer semver;
  std::string identifier;
  std::vector<MainWindowSettings> windows;
  std::string dev_frontend_url;  // parsed and kept, never used as a base
  std::string frontend_dir;
  std::vector<std::string> icons;
  std::string deep_link_plugin_config;  // JSON text under the key "deep-link"
  std::vector<std::string> deep_link_schemes;
  std::optional<std::string> content_security_policy;
  bool global_script_object = true;
  PackageMetadata package;
  bool operator==(const ShellConfig&) const = default;
};

// Pure construction from constants; two calls give equal records.
Result<ShellConfig> build_shell_config();

// The first window of the configuration, which is the main window.
const MainWindowSettings& main_window_settings(const ShellConfig& config);

}  // namespace tovrelunka
