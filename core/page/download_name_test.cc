/*
 * Checks that download_file_name turns engine suggestions into safe names, and that
 * unique_file_name picks the first free numbered name. A std::set stands in for the Downloads
 * folder, and its contains test serves as the `taken` callback.
 */
#include "download_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "url.h"

namespace tovrelunka {
namespace {

TEST(DownloadName, DownloadFileNamesAreSafe) {
  // Each pair is a suggestion and its expected name. Path parts are dropped, control characters
  // are removed, and forbidden characters become underscores. CON, nul and com1 get a leading
  // underscore but company does not, and a byte that is not UTF-8 becomes EF BF BD.
  const std::pair<std::string, std::string> cases[] = {
      {"notes.txt", "notes.txt"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\evil.exe", "evil.exe"},
      {"..", "download"},
      {"", "download"},
      {"   ", "download"},
      {"a\nb\tc\x7f.txt", "abc.txt"},
      {"what?<is>:this|\"*.pdf", "what__is__this___.pdf"},
      {"report.pdf.  ", "report.pdf"},
      {"CON", "_CON"},
      {"nul.txt", "_nul.txt"},
      {"com1.log", "_com1.log"},
      {"company.log", "company.log"},
      {"r\xc3\xa9sum\xc3\xa9.pdf", "r\xc3\xa9sum\xc3\xa9.pdf"},
      {"bad\xff.txt", "bad\xef\xbf\xbd.txt"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(download_file_name(in), out) << in;
}

TEST(DownloadName, LongDownloadNamesKeepTheirExtensionAndWholeCharacters) {
  std::string long_stem;
  // 150 two-byte characters make a 300-byte stem, so with ".tar.gz" the suggestion is 307 bytes
  // and the cut must fall inside the stem.
  for (int i = 0; i < 150; ++i) long_stem += "\xc3\xa9";  // 300 bytes of two-byte characters
  const std::string name = download_file_name(long_stem + ".tar.gz");
  EXPECT_LE(name.size(), 200u);
  EXPECT_TRUE(name.ends_with(".tar.gz")) << name;
  // utf8_sanitize leaving the name unchanged shows the cut split no character.
  EXPECT_EQ(utf8_sanitize(name), name);
  // An "extension" too long to be one is cut like the rest of the name.
  const std::string odd = download_file_name("x." + std::string(300, 'e'));
  EXPECT_EQ(odd.size(), 200u);
}

TEST(DownloadName, UniqueNamesNeverReuseATakenName) {
  std::set<std::string> folder = {"notes.txt", "notes (1).txt", "archive.tar.gz", "README",
                                  ".hidden"};
  auto taken = [&folder](const std::string& name) { return folder.contains(name); };
  EXPECT_EQ(unique_file_name("fresh.txt", taken), "fresh.txt");
  // Both "notes.txt" and "notes (1).txt" are taken, so the search goes on to (2).
  EXPECT_EQ(unique_file_name("notes.txt", taken), "notes (2).txt");
  EXPECT_EQ(unique_file_name("archive.tar.gz", taken), "archive (1).tar.gz");
  EXPECT_EQ(unique_file_name("README", taken), "README (1)");
  EXPECT_EQ(unique_file_name(".hidden", taken), ".hidden (1)");
  // Each answer, once taken, leads to the next.
  for (int i = 0; i < 5; ++i) folder.insert(unique_file_name("notes.txt", taken));
  EXPECT_EQ(folder.size(), 10u);
  EXPECT_TRUE(folder.contains("notes (6).txt"));
}

}  // namespace
}  // namespace tovrelunka
