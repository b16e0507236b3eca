/*
 * String operations on "/"-separated paths, plus the mapping of named base directories from
 * environment variables. The helper normalized does the core work: it drops empty and "." parts
 * and folds ".." into the part before it. The public functions reject NUL bytes first and then
 * work on its output. last_component serves basename, dirname and extname, while joined serves
 * join and resolve. base_directories_from fills a BaseDirectories once from an EnvLookup;
 * resolve_directory then picks one entry and appends a relative path that must stay inside it.
 */
#include "core/path_ops.h"

namespace tovrelunka {
namespace {

// Only a NUL byte is refused; an empty path and any other byte pass.
Status check_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return fail("the path contains a NUL byte");
  return {};
}

// Splits at each "/" and drops empty parts, so "//a///b/" gives {"a","b"}. The views point into
// path, which must outlive the result.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // Using "<=" also takes the text after the last slash, or the whole string when there is no
  // slash; start then becomes size+1 and the loop ends.
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    if (!part.empty()) out.push_back(part);
    start = slash + 1;
  }
  return out;
}

// Examples: "a/./b/../../.." gives ".." and "/../x" gives "/x". An empty path gives ".".
std::string normalized(std::string_view path) {
  const bool absolute = is_absolute_path(path);
  std::vector<std::string_view> kept;
  for (std::string_view part : components(path)) {
    if (part == ".") continue;
    if (part == "..") {
      // A ".." removes a real name but never another "..", so leading ".." parts pile up in a
      // relative path. At the root of an absolute path a ".." is dropped.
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
  // An empty relative result stands for the current directory.
  return out.empty() ? "." : out;
}

// The normalized path split at its last "/", for basename and dirname.
struct LastComponent {
  std::string parent;
  std::string name;
};

// Examples: "/a/b/" gives parent "/a" and name "b"; "/a" gives "/" and "a"; "a" gives "." and "a".
// The paths "/", ".", "a/.." and ".." all fail because they have no name.
Result<LastComponent> last_component(std::string_view path) {
  if (auto ok = check_path(path); !ok) return std::unexpected(ok.error());
  std::string norm = normalized(path);
  auto slash = norm.rfind('/');
  std::string name = slash == std::string::npos ? norm : norm.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return fail("the path has no last component");
  std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : norm.substr(0, slash);
  return LastComponent{parent, name};
}

// An absolute part throws away everything gathered so far, and empty parts are skipped. For
// example, {"a","/b","c"} gives "/b/c".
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

// An unknown base stays unknown. name may hold several parts, such as ".local/share".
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
  // The suffix is removed only from a longer name: ("x.txt", ".txt") gives "x", but ".txt" keeps
  // its own name.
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
  // A name whose only dot is its first character, such as ".profile", has no extension. The result
  // leaves out the dot: "a.tar.gz" gives "gz" and "a." gives "".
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
  // cwd goes first, so relative parts land below it while an absolute part starts over. For
  // example, cwd "/w" with {"x","../y"} gives "/w/y".
  std::vector<std::string_view> views = {cwd};
  for (const auto& part : parts) {
    if (auto ok = check_path(part); !ok) return std::unexpected(ok.error());
    views.push_back(part);
  }
  return joined(views);
}

BaseDirectories base_directories_from(const EnvLookup& env, std::string app_identifier,
                                      std::optional<std::string> resource_dir) {
  // A value counts only if it is set, absolute and free of NUL bytes. A relative value is treated
  // as unset, so the fallback under home applies.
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
  // A usable variable wins; otherwise the fallback is the path under home, or nothing when HOME is
  // unusable.
  auto xdg = [&](std::string_view name, std::string_view under_home) {
    auto value = absolute(name);
    return value ? value : child(d.home, under_home);
  };
  d.config = xdg("XDG_CONFIG_HOME", ".config");
  d.data = xdg("XDG_DATA_HOME", ".local/share");
  d.local_data = d.data;
  d.cache = xdg("XDG_CACHE_HOME", ".cache");
  d.runtime = absolute("XDG_RUNTIME_DIR");
  d.executable = xdg("XDG_BIN_HOME", ".local/bin");
  d.font = child(d.data, "fonts");
  d.temp = absolute("TMPDIR");
  // temp falls back to "/tmp", so unlike the other entries it is always set.
  if (!d.temp) d.temp = "/tmp";
  d.desktop = xdg("XDG_DESKTOP_DIR", "Desktop");
  d.document = xdg("XDG_DOCUMENTS_DIR", "Documents");
  d.download = xdg("XDG_DOWNLOAD_DIR", "Downloads");
  d.audio = xdg("XDG_MUSIC_DIR", "Music");
  d.picture = xdg("XDG_PICTURES_DIR", "Pictures");
  d.public_share = xdg("XDG_PUBLICSHARE_DIR", "Public");
  d.template_dir = xdg("XDG_TEMPLATES_DIR", "Templates");
  d.video = xdg("XDG_VIDEOS_DIR", "Videos");
  // A relative resource_dir is ignored and leaves resource unset.
  if (resource_dir && is_absolute_path(*resource_dir)) d.resource = normalized(*resource_dir);
  return d;
}

// directory is a raw number cast to BaseDirectory; a value outside the listed cases fails, and the
// number appears in the text.
Result<std::string> resolve_directory(const BaseDirectories& dirs, std::uint32_t directory,
                                      std::string_view path) {
  // The application directories need a non-empty identifier; without one they count as unknown.
  auto app = [&](const std::optional<std::string>& base) -> std::optional<std::string> {
    if (dirs.app_identifier.empty()) return std::nullopt;
    return child(base, dirs.app_identifier);
  };
  std::optional<std::string> base;
  const char* name = nullptr;
  switch (static_cast<BaseDirectory>(directory)) {
    case BaseDirectory::Audio: base = dirs.audio, name = "audio"; break;
    case BaseDirectory::Cache: base = dirs.cache, name = "cache"; break;
    case BaseDirectory::Config: base = dirs.config, name = "config"; break;
    case BaseDirectory::Data: base = dirs.data, name = "data"; break;
    case BaseDirectory::LocalData: base = dirs.local_data, name = "local data"; break;
    case BaseDirectory::Document: base = dirs.document, name = "document"; break;
    case BaseDirectory::Download: base = dirs.download, name = "download"; break;
    case BaseDirectory::Picture: base = dirs.picture, name = "picture"; break;
    case BaseDirectory::Public: base = dirs.public_share, name = "public"; break;
    case BaseDirectory::Video: base = dirs.video, name = "video"; break;
    case BaseDirectory::Resource: base = dirs.resource, name = "resource"; break;
    case BaseDirectory::Temp: base = dirs.temp, name = "temporary"; break;
    case BaseDirectory::AppConfig: base = app(dirs.config), name = "application config"; break;
    case BaseDirectory::AppData: base = app(dirs.data), name = "application data"; break;
    case BaseDirectory::AppLocalData:
      base = app(dirs.local_data), name = "application local data";
      break;
    case BaseDirectory::AppCache: base = app(dirs.cache), name = "application cache"; break;
    // child keeps nullopt, so the log directory is unknown whenever application local data is.
    case BaseDirectory::AppLog: base = child(app(dirs.local_data), "logs"), name = "log"; break;
    case BaseDirectory::Desktop: base = dirs.desktop, name = "desktop"; break;
    case BaseDirectory::Executable: base = dirs.executable, name = "executable"; break;
    case BaseDirectory::Font: base = dirs.font, name = "font"; break;
    case BaseDirectory::Home: base = dirs.home, name = "home"; break;
    case BaseDirectory::Runtime: base = dirs.runtime, name = "runtime"; break;
    case BaseDirectory::Template: base = dirs.template_dir, name = "template"; break;
    default: return fail("unknown base directory " + std::to_string(directory));
  }
  if (!base) return fail(std::string("the ") + name + " directory is not known");
  // An empty path returns the base itself.
  if (path.empty()) return *base;
  auto rel = normalize_path(path);
  if (!rel) return std::unexpected(rel.error());
  // Any ".." left at the front after normalizing would climb above the base. "a/../b" passes as
  // "b", but "a/../../b" becomes "../b" and fails.
  if (is_absolute_path(*rel) || *rel == ".." || rel->starts_with("../")) {
    return fail("the path must stay inside the base directory");
  }
  return normalized(*base + "/" + *rel);
}

}  // namespace tovrelunka
