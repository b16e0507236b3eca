/*
 * Implements the lexical path operations and the base-directory table. Each public path operation
 * first refuses NUL bytes through check_path, then rewrites the path with normalized, which splits
 * it on "/" through components and folds "." and "..". Basename, dirname and extname share
 * last_component; join and resolve share joined. base_directories_from fills a BaseDirectories
 * once from an environment lookup, and resolve_directory later maps a number to one of its fields
 * through base_directory and appends a relative path that may not climb out of it.
 */
#include "path_ops.h"

namespace tovrelunka {
namespace {

Status check_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return fail("the path contains a NUL byte");
  return {};
}

// Views into `path`, so `path` must outlive the result. The loop runs while start <= size so the
// text after the last "/" is taken too; empty parts from leading, trailing or doubled slashes are
// skipped. "/a//b/" gives {"a", "b"}, and "" gives no parts.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    if (!part.empty()) out.push_back(part);
    start = slash + 1;
  }
  return out;
}

// A ".." removes the previous kept part unless that part is itself ".." (a leading run of a
// relative path). With nothing to remove, it is kept for a relative path and dropped for an
// absolute one. For example "a/../../b" keeps "a", pops it, then keeps ".." and "b", giving
// "../b"; "/.." keeps nothing and gives "/".
std::string normalized(std::string_view path) {
  const bool absolute = is_absolute_path(path);
  std::vector<std::string_view> kept;
  for (std::string_view part : components(path)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(part);
      }
      continue;
    }
    kept.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out += '/';
    out += kept[i];
  }
  return out.empty() ? "." : out;
}

// The normalized path split at its last "/", for basename and dirname.
struct LastComponent {
  std::string parent;
  std::string name;
};

// The name is empty only for "/", and "." or ".." only for "." or paths whose normal form ends in
// "..", so those three cases are errors. The parent is "." when there is no slash and "/" when the
// only slash is the first character: "/a" gives parent "/" and name "a".
Result<LastComponent> last_component(std::string_view path) {
  if (auto ok = check_path(path); !ok) return std::unexpected(ok.error());
  std::string norm = normalized(path);
  auto slash = norm.rfind('/');
  std::string name = slash == std::string::npos ? norm : norm.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return fail("the path has no last component");
  std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : norm.substr(0, slash);
  return LastComponent{parent, name};
}

// An absolute part, or the first non-empty one, replaces everything joined so far. {"a/", "/b",
// "c"} builds "/b" then "/b/c". With no non-empty parts `out` stays empty, and normalized turns
// that into ".".
std::string joined(const std::vector<std::string_view>& parts) {
  std::string out;
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    if (is_absolute_path(part) || out.empty()) {
      out = part;
    } else {
      out += '/';
      out += part;
    }
  }
  return normalized(out);
}

// An absent base stays absent. `name` may hold several components (".local/share"), since the
// whole result is normalized again.
std::optional<std::string> child(const std::optional<std::string>& base, std::string_view name) {
  if (!base) return std::nullopt;
  return normalized(*base + "/" + std::string(name));
}

}  // namespace

Result<std::string> normalize_path(std::string_view path) {
  if (auto ok = check_path(path); !ok) return std::unexpected(ok.error());
  return normalized(path);
}

bool is_absolute_path(std::string_view path) { return path.starts_with('/'); }

Result<std::string> path_basename(std::string_view path, std::optional<std::string_view> ext) {
  auto last = last_component(path);
  if (!last) return std::unexpected(last.error());
  std::string name = std::move(last->name);
  // The ending is removed only when the name is strictly longer than it, so ".txt" with ext ".txt"
  // stays whole; an empty ext is ignored.
  if (ext && !ext->empty() && name.size() > ext->size() && name.ends_with(*ext)) {
    name.resize(name.size() - ext->size());
  }
  return name;
}

Result<std::string> path_dirname(std::string_view path) {
  auto last = last_component(path);
  if (!last) return std::unexpected(last.error());
  return last->parent;
}

Result<std::string> path_extname(std::string_view path) {
  auto last = last_component(path);
  if (!last) return std::unexpected(last.error());
  auto dot = last->name.rfind('.');
  // A dot at index 0 marks a hidden name, not an extension (".profile" gives ""). "a." gives ""
  // from the empty text after the dot, and "..a" finds its last dot at 1 and gives "a".
  if (dot == std::string::npos || dot == 0) return std::string();
  return last->name.substr(dot + 1);
}

Result<std::string> path_join(const std::vector<std::string>& parts) {
  std::vector<std::string_view> views;
  for (const auto& part : parts) {
    if (auto ok = check_path(part); !ok) return std::unexpected(ok.error());
    views.push_back(part);
  }
  return joined(views);
}

Result<std::string> path_resolve(const std::vector<std::string>& parts, std::string_view cwd) {
  if (auto ok = check_path(cwd); !ok) return std::unexpected(ok.error());
  if (!is_absolute_path(cwd)) return fail("the working directory must be an absolute path");
  // The absolute cwd goes first, so the joined result is absolute unless a later absolute part
  // restarts it; either way ".." cannot climb above "/". {"../../../../x"} against "/home/u" gives
  // "/x".
  std::vector<std::string_view> views = {cwd};
  for (const auto& part : parts) {
    if (auto ok = check_path(part); !ok) return std::unexpected(ok.error());
    views.push_back(part);
  }
  return joined(views);
}

BaseDirectories base_directories_from(const EnvLookup& env, std::string app_identifier,
                                      std::optional<std::string> resource_dir) {
  // Unset, relative or NUL-containing values count as absent; kept values are normalized, so HOME
  // "/home/u/" becomes "/home/u".
  auto absolute = [&](std::string_view name) -> std::optional<std::string> {
    auto value = env(name);
    if (!value || !is_absolute_path(*value) || value->find('\0') != std::string::npos) {
      return std::nullopt;
    }
    return normalized(*value);
  };
  BaseDirectories d;
  d.app_identifier = std::move(app_identifier);
  d.home = absolute("HOME");
  // An absolute environment value wins; otherwise the folder under home, which is absent when HOME
  // is.
  auto xdg = [&](std::string_view name, std::string_view under_home) {
    auto value = absolute(name);
    return value ? value : child(d.home, under_home);
  };
  d.config = xdg("XDG_CONFIG_HOME", ".config");
  d.data = xdg("XDG_DATA_HOME", ".local/share");
  // Local data is a copy of data; font is derived from data below, so data must be filled first.
  d.local_data = d.data;
  d.cache = xdg("XDG_CACHE_HOME", ".cache");
  d.runtime = absolute("XDG_RUNTIME_DIR");
  d.executable = xdg("XDG_BIN_HOME", ".local/bin");
  d.font = child(d.data, "fonts");
  d.temp = absolute("TMPDIR");
  // The temporary folder is the one entry with a fixed fallback, so it is known even without HOME.
  if (!d.temp) d.temp = "/tmp";
  d.desktop = xdg("XDG_DESKTOP_DIR", "Desktop");
  d.document = xdg("XDG_DOCUMENTS_DIR", "Documents");
  d.download = xdg("XDG_DOWNLOAD_DIR", "Downloads");
  d.audio = xdg("XDG_MUSIC_DIR", "Music");
  d.picture = xdg("XDG_PICTURES_DIR", "Pictures");
  d.public_share = xdg("XDG_PUBLICSHARE_DIR", "Public");
  d.template_dir = xdg("XDG_TEMPLATES_DIR", "Templates");
  d.video = xdg("XDG_VIDEOS_DIR", "Videos");
  // A relative or absent resource directory leaves `resource` absent.
  if (resource_dir && is_absolute_path(*resource_dir)) d.resource = normalized(*resource_dir);
  return d;
}

namespace {

// A base directory and the word its "not known" error uses.
struct NamedDirectory {
  std::optional<std::string> path;
  const char* name;
};

// Numbers outside the enum's cases fall out of the switch and give nullopt (for example 0 or 24),
// which resolve_directory reports as an unknown number.
std::optional<NamedDirectory> base_directory(const BaseDirectories& dirs, std::uint32_t number) {
  // With an empty identifier the application folders are absent rather than equal to their base
  // folder.
  auto app = [&](const std::optional<std::string>& base) -> std::optional<std::string> {
    if (dirs.app_identifier.empty()) return std::nullopt;
    return child(base, dirs.app_identifier);
  };
  switch (static_cast<BaseDirectory>(number)) {
    case BaseDirectory::Audio:
      return NamedDirectory{dirs.audio, "audio"};
    case BaseDirectory::Cache:
      return NamedDirectory{dirs.cache, "cache"};
    case BaseDirectory::Config:
      return NamedDirectory{dirs.config, "config"};
    case BaseDirectory::Data:
      return NamedDirectory{dirs.data, "data"};
    case BaseDirectory::LocalData:
      return NamedDirectory{dirs.local_data, "local data"};
    case BaseDirectory::Document:
      return NamedDirectory{dirs.document, "document"};
    case BaseDirectory::Download:
      return NamedDirectory{dirs.download, "download"};
    case BaseDirectory::Picture:
      return NamedDirectory{dirs.picture, "picture"};
    case BaseDirectory::Public:
      return NamedDirectory{dirs.public_share, "public"};
    case BaseDirectory::Video:
      return NamedDirectory{dirs.video, "video"};
    case BaseDirectory::Resource:
      return NamedDirectory{dirs.resource, "resource"};
    case BaseDirectory::Temp:
      return NamedDirectory{dirs.temp, "temporary"};
    case BaseDirectory::AppConfig:
      return NamedDirectory{app(dirs.config), "application config"};
    case BaseDirectory::AppData:
      return NamedDirectory{app(dirs.data), "application data"};
    case BaseDirectory::AppLocalData:
      return NamedDirectory{app(dirs.local_data), "application local data"};
    case BaseDirectory::AppCache:
      return NamedDirectory{app(dirs.cache), "application cache"};
    case BaseDirectory::AppLog:
      // The log folder is "logs" under the application local data folder, and absent whenever that
      // folder is.
      return NamedDirectory{child(app(dirs.local_data), "logs"), "log"};
    case BaseDirectory::Desktop:
      return NamedDirectory{dirs.desktop, "desktop"};
    case BaseDirectory::Executable:
      return NamedDirectory{dirs.executable, "executable"};
    case BaseDirectory::Font:
      return NamedDirectory{dirs.font, "font"};
    case BaseDirectory::Home:
      return NamedDirectory{dirs.home, "home"};
    case BaseDirectory::Runtime:
      return NamedDirectory{dirs.runtime, "runtime"};
    case BaseDirectory::Template:
      return NamedDirectory{dirs.template_dir, "template"};
  }
  return std::nullopt;
}

}  // namespace

// An unknown number and a known but absent folder give different errors. An empty `path` returns
// the base itself.
Result<std::string> resolve_directory(const BaseDirectories& dirs, std::uint32_t directory,
                                      std::string_view path) {
  auto named = base_directory(dirs, directory);
  if (!named) return fail("unknown base directory " + std::to_string(directory));
  const std::optional<std::string>& base = named->path;
  if (!base) return fail(std::string("the ") + named->name + " directory is not known");
  if (path.empty()) return *base;
  // After normalization any upward escape shows as a leading "..": "a/../../etc" becomes "../etc"
  // and is refused, while "." joins to "base/." and normalizes back to the base.
  auto rel = normalize_path(path);
  if (!rel) return std::unexpected(rel.error());
  if (is_absolute_path(*rel) || *rel == ".." || rel->starts_with("../")) {
    return fail("the path must stay inside the base directory");
  }
  return normalized(*base + "/" + *rel);
}

}  // namespace tovrelunka
