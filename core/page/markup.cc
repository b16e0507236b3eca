#include "markup.h"

namespace tovrelunka {

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string desktop_notification_body(std::string_view text, bool server_reads_markup) {
  // Servers that read markup get the text escaped, so a page cannot style or
  // link the desktop's notification.
  return server_reads_markup ? html_escape(text) : std::string(text);
}

}  // namespace tovrelunka
