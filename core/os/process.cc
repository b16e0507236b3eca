/*
 * Builds the ordered list of folders to search: the program's own folder, then the system folders,
 * then each entry of the search path.
 */
#include "environment.h"
#include "process.h"

namespace tovrelunka {

std::vector<std::string> program_search_folders(const ProcessOptions& options, char separator,
                                                bool strip_quotes) {
  std::vector<std::string> dirs;
  dirs.push_back(options.program_dir ? *options.program_dir : running_program_dir());
  auto system = options.system_dirs ? *options.system_dirs : default_system_dirs();
  dirs.insert(dirs.end(), system.begin(), system.end());
  std::string search_path;
  if (options.search_path) {
    search_path = *options.search_path;
  } else if (auto env = environment_variable("PATH")) {
    search_path = std::move(*env);
  }
  // The "<=" also visits the text after the last separator. So "a::b" gives "a", "" and "b", and
  // an empty or unset PATH gives one empty entry.
  for (std::size_t start = 0; start <= search_path.size();) {
    auto end = search_path.find(separator, start);
    if (end == std::string::npos) end = search_path.size();
    std::string dir = search_path.substr(start, end - start);
    // The size check keeps a lone '"' as it stands.
    if (strip_quotes && dir.size() >= 2 && dir.front() == '"' && dir.back() == '"')
      dir = dir.substr(1, dir.size() - 2);
    dirs.push_back(std::move(dir));
    start = end + 1;
  }
  return dirs;
}

}  // namespace tovrelunka
