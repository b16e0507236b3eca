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
inline constexpr char MAIN_WINDOW_LABEL[] = "main";
inline constexpr char URL_SCHEME[] = "tovrelunka";
inline constexpr char OPEN_URL_EVENT[] = "deep-link://new-url";
inline constexpr std::size_t CONFIG_THREAD_STACK_BYTES = 8 * 1024 * 1024;

// The program's own origin: its pages are served from the compiled-in asset
// store under this scheme and host, never from the network.
inline constexpr char APP_ORIGIN_SCHEME[] = "tovrelunka-app";
inline constexpr char APP_ORIGIN_HOST[] = "localhost";
inline constexpr char APP_ORIGIN[] = "tovrelunka-app://localhost";

std::string service_url_pattern();    // SERVICE_BASE_URL + "/*"

struct MainWindowSettings {
  std::string label;
  std::string title;
  std::string user_agent;
  double width = 0, height = 0;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool devtools = false;
  // The first page: an app path, resolved against the program's own origin.
  std::string url = "index.html";
  bool create = true;   // made at start-up
  bool visible = true;  // shown once made
  bool operator==(const MainWindowSettings&) const = default;
};

struct ShellConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<MainWindowSettings> windows;
  // The service's home page, SERVICE_BASE_URL + "/" as the URL parser
  // writes it: where the start page forwards the window. Never the base of
  // the program's own pages, which come from the asset store.
  std::string service_home;
  std::vector<std::string> deep_link_schemes;
  bool operator==(const ShellConfig&) const = default;
};

// Pure construction from constants; two calls give equal records.
Result<ShellConfig> build_shell_config();

// The first window of the configuration, which is the main window.
const MainWindowSettings& main_window_settings(const ShellConfig& config);

}  // namespace tovrelunka
