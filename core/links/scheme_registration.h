// The per-user registry entries that make Windows start the program for a
// link of its URL scheme. The running program never writes them; an installer
// does, from this data. All entries live under HKEY_CURRENT_USER and are of
// type REG_SZ. Texts are UTF-8 here; the installer writes them as UTF-16.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovrelunka {

struct RegistryEntry {
  std::string key;         // below HKEY_CURRENT_USER, parts separated by '\'
  std::string value_name;  // empty: the key's default value
  std::string data;
  bool operator==(const RegistryEntry&) const = default;
};

// `program_path` in its plain form: an extended-length prefix ("\\?\" or
// "\\?\UNC\") removed; any other path unchanged.
std::string plain_program_path(std::string_view program_path);

// The open command registered for the scheme: the plain program path in
// double quotes, one space, then "%1" in double quotes. With it the system
// starts the program with exactly two arguments, its path and the link.
std::string scheme_open_command(std::string_view program_path);

// The four entries, in the order an installer should write them (a key's
// parent first).
std::vector<RegistryEntry> scheme_registration_entries(std::string_view scheme,
                                                       std::string_view identifier,
                                                       std::string_view program_path);

}  // namespace tovrelunka
