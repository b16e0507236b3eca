// Names for downloaded files: what the engine suggests made safe for the
// user's Downloads folder, and kept apart from the files already there.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tovrelunka {

// A safe file name from what the engine suggests: only the last path
// component, no control characters, no characters that are not allowed in
// file names on common desktops, no leading dots or spaces, no trailing dots
// or spaces, at most 200 bytes (cut on a UTF-8 boundary, keeping the
// extension). An empty result becomes "download".
std::string download_file_name(std::string_view suggested);

// The first of "name.ext", "name (1).ext", "name (2).ext", ... for which
// `taken` answers false. `name` should come from download_file_name. A
// compound extension such as ".tar.gz" is kept whole.
std::string unique_file_name(std::string_view name,
                             const std::function<bool(const std::string&)>& taken);

}  // namespace tovrelunka
