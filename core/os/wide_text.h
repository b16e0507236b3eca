// Text at the boundary to the Windows API: the program keeps its texts in
// UTF-8, the system's wide functions take and give UTF-16. Windows only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovrelunka {

// UTF-8 to UTF-16; each invalid sequence becomes U+FFFD.
std::wstring to_wide(std::string_view text);

// UTF-16 to UTF-8; each unpaired surrogate becomes U+FFFD.
std::string from_wide(std::wstring_view text);

// True when `text` holds no unpaired surrogate, so that it converts to
// UTF-8 without loss.
bool is_valid_utf16(std::wstring_view text);

// The system's description of error `code` without trailing line breaks or
// full stop, followed by " (os error <code>)".
std::string windows_error_text(std::uint32_t code);

}  // namespace tovrelunka
