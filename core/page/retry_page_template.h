// The retry page's document as written in retry_page.html, with its
// "{{reason}}", "{{seconds}}" and "{{target}}" still to be filled in;
// compiled in from that file while building (cmake/EmbedText.cmake).
#pragma once

#include <string_view>

namespace tovrelunka {

std::string_view retry_page_template();

}  // namespace tovrelunka
