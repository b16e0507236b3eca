/*
 * Converts a ShellConfig to the C structures of window_shell_abi.h and back. The constructor
 * builds the C view from pointers into the config's strings plus two arrays it owns.
 * shell_config_from_plain copies such a view into a fresh ShellConfig, refusing null texts and
 * lists that are null while their count says they have entries. Each optional bound crosses as a
 * value with a separate 0/1 flag.
 */
#include "plain_config.h"

#include <optional>

namespace tovrelunka {
namespace {

// An unset bound becomes value 0 with flag 0, while a set 800 becomes 800 with flag 1, so a bound
// set to 0 stays distinct from no bound.
void set_bound(const std::optional<double>& value, double& plain, int& has) {
  has = value ? 1 : 0;
  plain = value.value_or(0);
}

std::optional<double> bound(double value, int has) {
  return has ? std::optional<double>(value) : std::nullopt;
}

// A text field, refused when missing.
Result<std::string> text(const char* value, const char* what) {
  // Only null is refused; an empty text crosses as an empty string.
  if (value == nullptr) return fail(std::string("the configuration has no ") + what);
  return std::string(value);
}

}  // namespace

PlainShellConfig::PlainShellConfig(const ShellConfig& config) {
  for (const auto& w : config.windows) {
    // Zero-initialized, so any field of the C struct not set below holds zero.
    tovrelunka_window_settings plain{};
    plain.label = w.label.c_str();
    plain.title = w.title.c_str();
    plain.user_agent = w.user_agent.c_str();
    plain.url = w.url.c_str();
    plain.width = w.width;
    plain.height = w.height;
    set_bound(w.min_width, plain.min_width, plain.has_min_width);
    set_bound(w.min_height, plain.min_height, plain.has_min_height);
    set_bound(w.max_width, plain.max_width, plain.has_max_width);
    set_bound(w.max_height, plain.max_height, plain.has_max_height);
    plain.devtools = w.devtools ? 1 : 0;
    plain.create = w.create ? 1 : 0;
    plain.visible = w.visible ? 1 : 0;
    windows_.push_back(plain);
  }
  for (const auto& scheme : config.deep_link_schemes) schemes_.push_back(scheme.c_str());
  plain_.product_name = config.product_name.c_str();
  plain_.version = config.version.c_str();
  plain_.identifier = config.identifier.c_str();
  plain_.service_home = config.service_home.c_str();
  // These pointers are taken only after both vectors are filled, because pushing into the vectors
  // afterwards could move their storage out from under the pointers.
  plain_.windows = windows_.data();
  plain_.window_count = windows_.size();
  plain_.deep_link_schemes = schemes_.data();
  plain_.deep_link_scheme_count = schemes_.size();
}

Result<ShellConfig> shell_config_from_plain(const tovrelunka_shell_config& plain) {
  ShellConfig config;
  auto product_name = text(plain.product_name, "product name");
  if (!product_name) return std::unexpected(product_name.error());
  auto version = text(plain.version, "version");
  if (!version) return std::unexpected(version.error());
  auto identifier = text(plain.identifier, "identifier");
  if (!identifier) return std::unexpected(identifier.error());
  auto home = text(plain.service_home, "service home");
  if (!home) return std::unexpected(home.error());
  config.product_name = *product_name;
  config.version = *version;
  config.identifier = *identifier;
  config.service_home = *home;
  // A null list is refused only when its count is nonzero. A count of zero passes here and is
  // refused at the end.
  if (plain.window_count > 0 && plain.windows == nullptr) return fail("the configuration has no windows");
  for (std::size_t i = 0; i < plain.window_count; ++i) {
    // window_count is taken as the number of entries behind `windows`.
    const tovrelunka_window_settings& p = plain.windows[i];
    MainWindowSettings w;
    auto label = text(p.label, "window label");
    if (!label) return std::unexpected(label.error());
    auto title = text(p.title, "window title");
    if (!title) return std::unexpected(title.error());
    auto user_agent = text(p.user_agent, "User-Agent");
    if (!user_agent) return std::unexpected(user_agent.error());
    auto url = text(p.url, "first page");
    if (!url) return std::unexpected(url.error());
    w.label = *label;
    w.title = *title;
    w.user_agent = *user_agent;
    w.url = *url;
    w.width = p.width;
    w.height = p.height;
    w.min_width = bound(p.min_width, p.has_min_width);
    w.min_height = bound(p.min_height, p.has_min_height);
    w.max_width = bound(p.max_width, p.has_max_width);
    w.max_height = bound(p.max_height, p.has_max_height);
    w.devtools = p.devtools != 0;
    w.create = p.create != 0;
    w.visible = p.visible != 0;
    config.windows.push_back(std::move(w));
  }
  if (plain.deep_link_scheme_count > 0 && plain.deep_link_schemes == nullptr) {
    return fail("the configuration has no link schemes");
  }
  for (std::size_t i = 0; i < plain.deep_link_scheme_count; ++i) {
    auto scheme = text(plain.deep_link_schemes[i], "link scheme");
    if (!scheme) return std::unexpected(scheme.error());
    config.deep_link_schemes.push_back(*scheme);
  }
  // Texts are checked in field order and the first missing one is reported, so this check only
  // speaks when every text is present.
  if (config.windows.empty()) return fail("the configuration has no windows");
  return config;
}

}  // namespace tovrelunka
