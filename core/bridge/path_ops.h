// The pure operations of the "plugin:path|" group on POSIX paths. All of
// them are lexical: they never touch the file system and never follow
// symbolic links. Paths with a NUL byte are refused.
//
// Normal form (normalize): repeated "/" collapse to one, "." components
// drop, ".." removes the component before it; ".." directly under the root
// drops ("/.." is "/"), leading ".." of a relative path stay ("../a"); no
// trailing "/" except for the root itself; the empty path becomes ".".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace tovrelunka {

Result<std::string> normalize_path(std::string_view path);

// Starts with "/".
bool is_absolute_path(std::string_view path);

// The last component of the normalized path ("/a/b/" -> "b", "a/b/.." ->
// "a"); an error for "/", "." and paths ending in "..". With `ext`, a name
// that ends in `ext` and is longer than it loses that ending
// ("a.txt", ".txt" -> "a").
Result<std::string> path_basename(std::string_view path,
                                  std::optional<std::string_view> ext = std::nullopt);

// The normalized path without its last component ("/a/b" -> "/a", "/a" ->
// "/", "a" -> "."); an error for "/", "." and paths ending in "..".
Result<std::string> path_dirname(std::string_view path);

// The extension of the base name, without its dot: what follows the last
// "." when that dot is not the name's first character ("a.tar.gz" -> "gz",
// ".profile" -> "", "a." -> "", "a" -> ""). An error where path_basename
// gives one.
Result<std::string> path_extname(std::string_view path);

// Joins the parts with "/" and normalizes; an absolute part starts over from
// itself; empty parts are skipped; no parts give ".".
Result<std::string> path_join(const std::vector<std::string>& parts);

// path_join of `cwd` and the parts: always absolute. `cwd` must be absolute.
Result<std::string> path_resolve(const std::vector<std::string>& parts, std::string_view cwd);

// The base directories that resolve_directory knows, by number.
enum class BaseDirectory : std::uint32_t {
  Audio = 1,
  Cache = 2,
  Config = 3,
  Data = 4,
  LocalData = 5,
  Document = 6,
  Download = 7,
  Picture = 8,
  Public = 9,
  Video = 10,
  Resource = 11,
  Temp = 12,
  AppConfig = 13,     // Config + "/" + the application identifier
  AppData = 14,       // Data + "/" + the application identifier
  AppLocalData = 15,  // LocalData + "/" + the application identifier
  AppCache = 16,      // Cache + "/" + the application identifier
  AppLog = 17,        // AppLocalData + "/logs"
  Desktop = 18,
  Executable = 19,
  Font = 20,
  Home = 21,
  Runtime = 22,
  Template = 23,
};

// The folders behind the numbers, each absolute or absent (unknown here).
// The application folders derive from these and `app_identifier`.
struct BaseDirectories {
  std::string app_identifier;
  std::optional<std::string> home, audio, cache, config, data, local_data, document, download,
      picture, public_share, video, resource, temp, desktop, executable, font, runtime,
      template_dir;
};

// Fills BaseDirectories from environment values looked up through `env`
// (absent or relative values count as unset), following the XDG base
// directory rules on top of HOME:
//   config XDG_CONFIG_HOME or ~/.config; data and local data XDG_DATA_HOME or
//   ~/.local/share; cache XDG_CACHE_HOME or ~/.cache; runtime XDG_RUNTIME_DIR
//   (no fallback); executable XDG_BIN_HOME or ~/.local/bin; font data/fonts;
//   temp TMPDIR or /tmp; the user folders XDG_DESKTOP_DIR, XDG_DOCUMENTS_DIR,
//   XDG_DOWNLOAD_DIR, XDG_MUSIC_DIR, XDG_PICTURES_DIR, XDG_PUBLICSHARE_DIR,
//   XDG_TEMPLATES_DIR, XDG_VIDEOS_DIR or ~/Desktop, ~/Documents, ~/Downloads,
//   ~/Music, ~/Pictures, ~/Public, ~/Templates, ~/Videos.
// The resource folder is the caller's (where the program keeps its files).
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
BaseDirectories base_directories_from(const EnvLookup& env, std::string app_identifier,
                                      std::optional<std::string> resource_dir);

// The base directory numbered `directory`, with `path` (relative, and not
// climbing above the base) appended when not empty.
Result<std::string> resolve_directory(const BaseDirectories& dirs, std::uint32_t directory,
                                      std::string_view path = "");

}  // namespace tovrelunka
