/*
 * Table tests for the path operations and the base-directory table. value_or_error turns a failed
 * Result into the marker kError, so expected successes and expected failures sit in the same
 * column of each case table. The environment tests feed base_directories_from a lookup over a
 * fixed map and then check every BaseDirectory number through resolve_directory, so they cover
 * both how the folders are derived and how numbers map onto them.
 */
#include "path_ops.h"

#include <gtest/gtest.h>

#include <map>

namespace tovrelunka {
namespace {

// A marker that none of the expected path values in these tables uses.
constexpr const char* kError = "<error>";

std::string value_or_error(const Result<std::string>& r) { return r ? *r : kError; }

TEST(PathOps, LastComponentOperations) {
  struct Case {
    std::string path;
    const char* normalized;
    const char* basename;
    const char* dirname;
    const char* extname;
  };
  // Columns are path, normal form, basename, dirname and extname. Rows whose normal form is "/",
  // "." or ends in ".." fail for all three last-component operations, and the NUL row fails
  // everywhere. "a/./b/../../c" drops ".", then "b" and "a", leaving "c" with dirname ".".
  const Case cases[] = {
      {"/a/b/c.txt", "/a/b/c.txt", "c.txt", "/a/b", "txt"},
      {"/a/b/", "/a/b", "b", "/a", ""},
      {"//a//b//", "/a/b", "b", "/a", ""},
      {"/a", "/a", "a", "/", ""},
      {"/", "/", kError, kError, kError},
      {"", ".", kError, kError, kError},
      {".", ".", kError, kError, kError},
      {"./", ".", kError, kError, kError},
      {"a", "a", "a", ".", ""},
      {"a/b/..", "a", "a", ".", ""},
      {"a/./b/../../c", "c", "c", ".", ""},
      {"/a/../..", "/", kError, kError, kError},
      {"/..", "/", kError, kError, kError},
      {"..", "..", kError, kError, kError},
      {"../..", "../..", kError, kError, kError},
      {"../a", "../a", "a", "..", ""},
      {"a/../../b", "../b", "b", "..", ""},
      {"archive.tar.gz", "archive.tar.gz", "archive.tar.gz", ".", "gz"},
      {"/home/u/.profile", "/home/u/.profile", ".profile", "/home/u", ""},
      {"name.", "name.", "name.", ".", ""},
      {"..a", "..a", "..a", ".", "a"},
      {"/a b/c", "/a b/c", "c", "/a b", ""},
      {std::string("/a\0b", 4), kError, kError, kError, kError},
  };
  // Each row runs all four operations, and the trace names the failing input.
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.path + "'");
    EXPECT_EQ(value_or_error(normalize_path(c.path)), c.normalized);
    EXPECT_EQ(value_or_error(path_basename(c.path)), c.basename);
    EXPECT_EQ(value_or_error(path_dirname(c.path)), c.dirname);
    EXPECT_EQ(value_or_error(path_extname(c.path)), c.extname);
  }
}

TEST(PathOps, BasenameDropsAGivenExtension) {
  EXPECT_EQ(*path_basename("/a/b.txt", ".txt"), "b");
  // The given ending is removed as written, so without its dot the dot stays.
  EXPECT_EQ(*path_basename("/a/b.txt", "txt"), "b.");
  EXPECT_EQ(*path_basename("/a/.txt", ".txt"), ".txt");  // the whole name stays
  EXPECT_EQ(*path_basename("/a/b.txt", ".md"), "b.txt");
  EXPECT_EQ(*path_basename("/a/b.txt", ""), "b.txt");
}

// Absolute means only a leading "/": no tilde expansion and no drive letters.
TEST(PathOps, IsAbsolute) {
  EXPECT_TRUE(is_absolute_path("/"));
  EXPECT_TRUE(is_absolute_path("//x"));
  EXPECT_FALSE(is_absolute_path(""));
  EXPECT_FALSE(is_absolute_path("a/b"));
  EXPECT_FALSE(is_absolute_path("~/a"));
  EXPECT_FALSE(is_absolute_path("C:\\a"));
}

TEST(PathOps, JoinAndResolve) {
  struct Case {
    std::vector<std::string> parts;
    const char* joined;
    const char* resolved;  // against /home/u
  };
  // The resolved column joins the parts after "/home/u". {"a", "..", "..", "b"} joins to "../b"
  // alone but resolves through "/home/u/a/../../b" to "/home/b".
  const Case cases[] = {
      {{}, ".", "/home/u"},
      {{"a", "b"}, "a/b", "/home/u/a/b"},
      {{"a/", "/b", "c"}, "/b/c", "/b/c"},  // an absolute part starts over
      {{"", "a", ""}, "a", "/home/u/a"},
      {{"a", "..", "..", "b"}, "../b", "/home/b"},
      {{"../../../../x"}, "../../../../x", "/x"},
      {{"/a/./b/", "../c"}, "/a/c", "/a/c"},
      {{"a", std::string("b\0", 2)}, kError, kError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.parts));
    EXPECT_EQ(value_or_error(path_join(c.parts)), c.joined);
    EXPECT_EQ(value_or_error(path_resolve(c.parts, "/home/u")), c.resolved);
  }
  // A relative or empty working directory is refused, and an absolute one is itself normalized.
  EXPECT_FALSE(path_resolve({"a"}, "home/u"));
  EXPECT_FALSE(path_resolve({"a"}, ""));
  EXPECT_EQ(*path_resolve({}, "/home/u/../v/"), "/home/v");
}

TEST(PathOps, BaseDirectoriesFromTheEnvironment) {
  // std::less<> lets the lookup find a std::string key from a std::string_view name without
  // building a string.
  const std::map<std::string, std::string, std::less<>> env = {
      {"HOME", "/home/u/"},
      {"XDG_CONFIG_HOME", "/cfg"},
      {"XDG_CACHE_HOME", "relative/cache"},  // relative: ignored
      {"XDG_RUNTIME_DIR", "/run/user/1000"},
      {"XDG_DOWNLOAD_DIR", "/data/dl"},
  };
  auto lookup = [&](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional(it->second);
  };
  // The relative XDG_CACHE_HOME is ignored, so the cache falls back under HOME, while the absolute
  // config and download values are used as given.
  BaseDirectories d = base_directories_from(lookup, "com.example.meet", "/opt/tovrelunka");
  const std::map<BaseDirectory, const char*> expected = {
      {BaseDirectory::Audio, "/home/u/Music"},
      {BaseDirectory::Cache, "/home/u/.cache"},
      {BaseDirectory::Config, "/cfg"},
      {BaseDirectory::Data, "/home/u/.local/share"},
      {BaseDirectory::LocalData, "/home/u/.local/share"},
      {BaseDirectory::Document, "/home/u/Documents"},
      {BaseDirectory::Download, "/data/dl"},
      {BaseDirectory::Picture, "/home/u/Pictures"},
      {BaseDirectory::Public, "/home/u/Public"},
      {BaseDirectory::Video, "/home/u/Videos"},
      {BaseDirectory::Resource, "/opt/tovrelunka"},
      {BaseDirectory::Temp, "/tmp"},
      {BaseDirectory::AppConfig, "/cfg/com.example.meet"},
      {BaseDirectory::AppData, "/home/u/.local/share/com.example.meet"},
      {BaseDirectory::AppLocalData, "/home/u/.local/share/com.example.meet"},
      {BaseDirectory::AppCache, "/home/u/.cache/com.example.meet"},
      {BaseDirectory::AppLog, "/home/u/.local/share/com.example.meet/logs"},
      {BaseDirectory::Desktop, "/home/u/Desktop"},
      {BaseDirectory::Executable, "/home/u/.local/bin"},
      {BaseDirectory::Font, "/home/u/.local/share/fonts"},
      {BaseDirectory::Home, "/home/u"},
      {BaseDirectory::Runtime, "/run/user/1000"},
      {BaseDirectory::Template, "/home/u/Templates"},
  };
  // Guards that the table covers all 23 numbers of the enum.
  ASSERT_EQ(expected.size(), 23u);
  for (const auto& [dir, path] : expected) {
    auto number = static_cast<std::uint32_t>(dir);
    SCOPED_TRACE(number);
    // Without a path argument resolve_directory returns the base folder itself.
    EXPECT_EQ(value_or_error(resolve_directory(d, number)), path);
  }
}

TEST(PathOps, ResolveDirectoryKeepsPathsInsideTheBase) {
  // Only home and the identifier are set, so config and every application folder are absent.
  BaseDirectories d;
  d.app_identifier = "com.example.meet";
  d.home = "/home/u";
  struct Case {
    std::uint32_t dir;
    std::string path;
    const char* expected;
  };
  // Paths are normalized before the check: "./notes//a.txt/" becomes "notes/a.txt", while "..",
  // climbing paths, absolute paths and NUL bytes fail.
  const Case cases[] = {
      {21, "", "/home/u"},
      {21, "notes/a.txt", "/home/u/notes/a.txt"},
      {21, "./notes//a.txt/", "/home/u/notes/a.txt"},
      {21, "a/../b", "/home/u/b"},
      {21, ".", "/home/u"},
      {21, "..", kError},
      {21, "a/../../etc", kError},
      {21, "/etc/passwd", kError},
      {21, std::string("a\0", 2), kError},
      {3, "", kError},  // not known: no HOME-derived folders were given
      {13, "", kError},
      {0, "", kError},  // no such number
      {24, "", kError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dir) + " '" + c.path + "'");
    EXPECT_EQ(value_or_error(resolve_directory(d, c.dir, c.path)), c.expected);
  }
  // An unknown number and a known but absent folder give different error texts.
  EXPECT_EQ(resolve_directory(d, 0).error().text, "unknown base directory 0");
  EXPECT_EQ(resolve_directory(d, 3).error().text, "the config directory is not known");

  // Without HOME nothing derived from it is known, but the temporary folder is.
  BaseDirectories none =
      base_directories_from([](std::string_view) { return std::nullopt; }, "id", std::nullopt);
  EXPECT_FALSE(resolve_directory(none, 21));
  EXPECT_FALSE(resolve_directory(none, 14));
  EXPECT_FALSE(resolve_directory(none, 11));
  EXPECT_EQ(value_or_error(resolve_directory(none, 12)), "/tmp");
}

}  // namespace
}  // namespace tovrelunka
