// The installer's registry lines against the one description of the scheme
// registration (core/links/scheme_registration.h), first as text in the script,
// then as the values a silent install really writes.
#include <gtest/gtest.h>

#include <sstream>

#include "config.h"
#include "process.h"
#include "scheme_registration.h"
#include "win_test_helpers.h"

namespace tovrelunka {
namespace {

// A text as the installer script writes it: in double quotes, or in single
// quotes when it holds a double quote.
std::string script_text(const std::string& text) {
  if (text.find('"') == std::string::npos) return "\"" + text + "\"";
  return "'" + text + "'";
}

std::vector<std::string> script_lines(const std::string& prefix) {
  auto script = testing::read_file(INSTALLER_SCRIPT);
  EXPECT_TRUE(script) << INSTALLER_SCRIPT;
  std::vector<std::string> lines;
  std::istringstream in(script.value_or(""));
  for (std::string line; std::getline(in, line);) {
    auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    line = line.substr(first);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.starts_with(prefix)) lines.push_back(line);
  }
  return lines;
}

TEST(Installer, ScriptWritesExactlyTheSchemeEntries) {
  // The script names the installed program "$INSTDIR\tovrelunka-rizi.exe" and
  // the identifier "${APP_IDENTIFIER}"; the build fills both in.
  std::vector<std::string> expected;
  for (const auto& e : scheme_registration_entries(URL_SCHEME, "${APP_IDENTIFIER}",
                                                   "$INSTDIR\\tovrelunka-rizi.exe")) {
    expected.push_back("WriteRegStr HKCU " + script_text(e.key) + " " + script_text(e.value_name) +
                       " " + script_text(e.data));
  }
  const std::string classes = std::string("Software\\Classes\\") + URL_SCHEME;
  EXPECT_EQ(script_lines("WriteRegStr HKCU \"Software\\Classes\\"), expected);
  // Nothing else is written below the classes key.
  EXPECT_EQ(script_lines("WriteRegStr HKCU \"Software\\Classes").size(), expected.size());
  EXPECT_EQ(script_lines("WriteRegExpandStr").size() +
                script_lines("WriteRegDWORD HKCU \"Software\\Classes").size(),
            0u);
  // The uninstaller removes the scheme's key with everything below it.
  EXPECT_EQ(script_lines("DeleteRegKey HKCU \"Software\\Classes\\"),
            std::vector<std::string>{"DeleteRegKey HKCU \"" + classes + "\""});
}

std::optional<std::string> registry_text(const std::string& key, const std::string& name) {
  DWORD type = 0, bytes = 0;
  std::wstring wkey = to_wide(key), wname = to_wide(name);
  if (::RegGetValueW(HKEY_CURRENT_USER, wkey.c_str(), wname.c_str(), RRF_RT_ANY | RRF_NOEXPAND,
                     &type, nullptr, &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  if (type != REG_SZ) return "(not REG_SZ)";
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  if (::RegGetValueW(HKEY_CURRENT_USER, wkey.c_str(), wname.c_str(), RRF_RT_REG_SZ, &type,
                     value.data(), &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  value.resize(wcsnlen(value.c_str(), value.size()));
  return from_wide(value);
}

bool key_exists(const std::string& key) {
  HKEY h;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, to_wide(key).c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
    return false;
  ::RegCloseKey(h);
  return true;
}

TEST(Installer, SilentInstallRegistersAndUninstallRemoves) {
  testing::TempDir dir;
  // The installer reads "/D=" as the rest of its command line and takes no
  // quotes there, so the folder here has no space (the launcher would quote it).
  const std::string target = dir / "TovrelunkaRizi";
  const std::string program = target + "\\tovrelunka-rizi.exe";
  const std::string classes = std::string("Software\\Classes\\") + URL_SCHEME;
  ProcessOptions options;
  options.time_limit = std::chrono::seconds(120);
  auto installed = run_process(INSTALLER, {"/S", "/D=" + target}, options);
  ASSERT_TRUE(installed) << installed.error().text;
  ASSERT_EQ(installed->exit_code, 0u);
  EXPECT_TRUE(testing::read_file(program));
  // The opener lies beside the program, where the sign-in command looks first.
  EXPECT_EQ(testing::read_file(target + "\\start.exe"),
            testing::read_file(std::string(BIN_DIR) + "/start.exe"));

  for (const auto& e : scheme_registration_entries(URL_SCHEME, APP_IDENTIFIER, program))
    EXPECT_EQ(registry_text(e.key, e.value_name), e.data) << e.key << " [" << e.value_name << "]";

  // "_?=" makes the uninstaller run in place and wait.
  auto removed = run_process(target + "\\uninstall.exe", {"/S", "_?=" + target}, options);
  ASSERT_TRUE(removed) << removed.error().text;
  EXPECT_EQ(removed->exit_code, 0u);
  EXPECT_FALSE(key_exists(classes));
  EXPECT_FALSE(testing::read_file(program));
  EXPECT_FALSE(testing::read_file(target + "\\start.exe"));
}

}  // namespace
}  // namespace tovrelunka
