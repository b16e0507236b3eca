/*
 * Checks the registry data against literal expectations. The expected keys name the scheme
 * "tovrelunka", so these tests pass only while URL_SCHEME from config.h is that scheme.
 */
#include "scheme_registration.h"

#include <gtest/gtest.h>

#include "config.h"

namespace tovrelunka {
namespace {

TEST(SchemeRegistration, FourEntriesForAProgram) {
  const std::string program =
      R"(C:\Users\Ana Maria\AppData\Local\Tovrelunka Rizi\tovrelunka-rizi.exe)";
  const std::vector<RegistryEntry> expected = {
      {R"(Software\Classes\tovrelunka)", "", "URL:com.example.meet protocol"},
      {R"(Software\Classes\tovrelunka)", "URL Protocol", ""},
      {R"(Software\Classes\tovrelunka\DefaultIcon)", "", program + ",0"},
      {R"(Software\Classes\tovrelunka\shell\open\command)", "", "\"" + program + "\" \"%1\""},
  };
  // The identifier appears only in the key's default value, between "URL:" and " protocol".
  EXPECT_EQ(scheme_registration_entries(URL_SCHEME, "com.example.meet", program), expected);
  // The extended-length form of the same path registers the same data.
  EXPECT_EQ(scheme_registration_entries(URL_SCHEME, "com.example.meet", "\\\\?\\" + program),
            expected);
}

TEST(SchemeRegistration, PlainProgramPath) {
  // In the last case the prefix has nothing after it. The length test needs at least one more
  // character, so the prefix comes back unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {R"(\\?\C:\Program Files\x.exe)", R"(C:\Program Files\x.exe)"},
      {R"(\\?\UNC\server\share\x.exe)", R"(\\server\share\x.exe)"},
      {R"(\\server\share\x.exe)", R"(\\server\share\x.exe)"},
      {R"(C:\x.exe)", R"(C:\x.exe)"},
      {R"(\\?\)", R"(\\?\)"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(plain_program_path(in), out) << in;
  // The prefix is stripped before quoting, so the quoted command starts with the drive letter.
  EXPECT_EQ(scheme_open_command(R"(\\?\D:\a b\p.exe)"), R"("D:\a b\p.exe" "%1")");
}

}  // namespace
}  // namespace tovrelunka
