/*
 * Converts between UTF-8 and UTF-16 with the Windows code-page functions, checks UTF-16 for
 * unpaired surrogates, and turns a system error code into UTF-8 text.
 */
#include <windows.h>

#include "wide_text.h"

namespace tovrelunka {

std::wstring to_wide(std::string_view text) {
  if (text.empty()) return {};
  // The first call, with no buffer, asks for the length; the second fills a string of exactly that
  // length. The input's size is passed explicitly, so no terminating null is counted or written.
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string from_wide(std::wstring_view text) {
  if (text.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

bool is_valid_utf16(std::wstring_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    wchar_t c = text[i];
    // A high surrogate must be followed by a low one, and ++i then skips the pair. D83D DE00
    // passes; a lone DE00 fails in the branch below.
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

std::string windows_error_text(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
  // through &buffer, hence the cast and the LocalFree.
  DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n != 0 ? std::wstring(buffer, n) : std::wstring();
  if (buffer != nullptr) ::LocalFree(buffer);
  // A message ending in ".\r\n" loses all three characters.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.'))
    text.pop_back();
  // Without system text the result reads "error 5 (os error 5)".
  std::string out = text.empty() ? "error " + std::to_string(code) : from_wide(text);
  return out + " (os error " + std::to_string(code) + ")";
}

}  // namespace tovrelunka
