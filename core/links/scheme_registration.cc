/*
 * Builds the per-user registry entries that register a URL scheme. The program path first loses
 * any extended-length prefix, so the icon entry and the quoted open command carry the same plain
 * path.
 */
#include "scheme_registration.h"

namespace tovrelunka {

std::string plain_program_path(std::string_view path) {
  constexpr std::string_view unc = "\\\\?\\UNC\\";  // \\?\UNC\server\share -> \\server\share
  constexpr std::string_view local = "\\\\?\\";     // \\?\C:\dir -> C:\dir
  // The longer UNC prefix is tested first because the local prefix is its beginning. The strict
  // ">" leaves a bare prefix with nothing after it unchanged.
  if (path.size() > unc.size() && path.substr(0, unc.size()) == unc)
    return "\\\\" + std::string(path.substr(unc.size()));
  if (path.size() > local.size() && path.substr(0, local.size()) == local)
    return std::string(path.substr(local.size()));
  return std::string(path);
}

std::string scheme_open_command(std::string_view program_path) {
  return "\"" + plain_program_path(program_path) + "\" \"%1\"";
}

std::vector<RegistryEntry> scheme_registration_entries(std::string_view scheme,
                                                       std::string_view identifier,
                                                       std::string_view program_path) {
  const std::string key = "Software\\Classes\\" + std::string(scheme);
  return {
      {key, "", "URL:" + std::string(identifier) + " protocol"},
      {key, "URL Protocol", ""},
      {key + "\\DefaultIcon", "", plain_program_path(program_path) + ",0"},
      {key + "\\shell\\open\\command", "", scheme_open_command(program_path)},
  };
}

}  // namespace tovrelunka
