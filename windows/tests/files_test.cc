/*
 * Exercises open_for_append, open_for_replace, write_all and write_once on real files inside a
 * TempDir. Append handles put each write at the file's current end, even with two handles open on
 * one file, while replace empties whatever the file held before. Neither call opens a file whose
 * folder is missing, and neither creates that folder. Paths that mix "/" and "\\" and carry
 * non-ASCII UTF-8 names reach the same files that read_file finds.
 */
#include "files.h"

#include <gtest/gtest.h>

#include "win_test_helpers.h"

namespace tovrelunka {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(Files, AppendsLandAtTheEndWhateverOtherWritersDid) {
  TempDir dir;
  const std::string log = dir / "tovrel-oauth.log";
  write_file(log, "earlier line\n");
  auto a = open_for_append(log);
  auto b = open_for_append(log);
  // With both handles open at once, a2 lands after b1 rather than over it, so each write goes to
  // the end as it stands at that moment.
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(write_all(*a, "a1\n"));
  ASSERT_TRUE(write_all(*b, "b1\n"));
  ASSERT_TRUE(write_all(*a, "a2\n"));
  a->reset();
  b->reset();
  // Bytes go out as they are: line feeds only, no byte-order mark.
  EXPECT_EQ(read_file(log), "earlier line\na1\nb1\na2\n");
}

TEST(Files, ReplaceEmptiesAndNoFolderIsCreated) {
  TempDir dir;
  const std::string marker = dir / "marker.txt";
  write_file(marker, "a much longer earlier content\r\n");
  {
    auto file = open_for_replace(marker);
    ASSERT_TRUE(file) << file.error().text;
    ASSERT_TRUE(write_all(*file, "one line\n"));
  }
  EXPECT_EQ(read_file(marker), "one line\n");

  const std::string missing = dir / "Desktop";
  auto none = open_for_replace(missing + "/tovrel-oauth-RAN.txt");
  ASSERT_FALSE(none);
  // Error 3 is the Windows path-not-found code, which comes back because the Desktop folder was
  // never made.
  EXPECT_NE(none.error().text.find("(os error 3)"), std::string::npos) << none.error().text;
  EXPECT_FALSE(open_for_append(missing + "/x.log"));
  EXPECT_EQ(::GetFileAttributesW(to_wide(missing).c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(Files, DiagnosticPathsFromAHomeWithAnyCharacters) {
  // The diagnostic files are HOME + "/Desktop/tovrel-oauth-RAN.txt" and
  // HOME + "/tovrel-oauth.log", joined with "/" whatever HOME uses.
  TempDir dir;
  const std::string home = dir / "Zo\xC3\xAB \xE2\x9C\x93";
  ASSERT_TRUE(::CreateDirectoryW(to_wide(home).c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryW(to_wide(home + "\\Desktop").c_str(), nullptr));
  const std::string line = "NATIVE open_oauth_signin ran for url=https://x.test/\xC3\xA9\n";
  for (const std::string& path :
       {home + "/Desktop/tovrel-oauth-RAN.txt", home + "/tovrel-oauth.log"}) {
    auto file = open_for_append(path);
    ASSERT_TRUE(file) << path << ": " << file.error().text;
    ASSERT_TRUE(write_all(*file, line));
  }
  EXPECT_EQ(read_file(home + "\\Desktop\\tovrel-oauth-RAN.txt"), line);
  EXPECT_EQ(read_file(home + "\\tovrel-oauth.log"), line);
}

TEST(Files, ClosedHandleIsAnError) {
  // A default-constructed FileHandle has no open file behind it.
  FileHandle closed;
  EXPECT_FALSE(write_once(closed, "x"));
  EXPECT_FALSE(write_all(closed, "x"));
  EXPECT_TRUE(write_all(closed, ""));  // nothing to write
}

}  // namespace
}  // namespace tovrelunka
