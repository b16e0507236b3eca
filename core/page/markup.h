// Text placed into markup: pages the program writes (the retry page) and
// desktop notifications whose service reads markup.
#pragma once

#include <string>
#include <string_view>

namespace tovrelunka {

// `text` with "&", "<", ">", '"' and "'" as character references: safe as
// an element's text and as a quoted attribute's value.
std::string html_escape(std::string_view text);

// Text for a desktop notification's body. The desktop notification service
// reads the body as markup when it says it does; then "&", "<" and ">" are
// escaped so a page's text shows as written.
std::string desktop_notification_body(std::string_view text, bool server_reads_markup);

}  // namespace tovrelunka
