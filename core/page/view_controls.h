// What a desktop window adds to the page it shows, as pure decisions: the
// page zoom's steps, the spelling checker's languages and the entries of the
// page's context menu. The window shell asks these and carries them out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovrelunka {

// Page zoom, as a factor (1.0 = 100 %). The steps are those browsers use,
// from 25 % to 500 %.
inline constexpr double ZOOM_STEPS[] = {0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                        1.25, 1.5,  1.75, 2.0, 2.5, 3.0, 4.0, 5.0};

// The next step above `current` (the largest stays), and the next below it
// (the smallest stays). A factor between steps (set by other means) moves to
// the neighbouring step in that direction.
double zoom_in(double current);
double zoom_out(double current);

// Which of the `available` dictionaries (language tags such as "en-US",
// from the dictionary files' names) to check spelling with, for a user whose
// preferred languages are `ui_languages` (most preferred first, as
// "de-CH", "de", "en"). For each preferred language: the dictionary of
// exactly that tag; else, for a tag of another region or none, the
// dictionary of the same language whose region repeats the language
// ("de" -> "de-DE"), else that language's first dictionary by name. Tags
// compare without regard to case or "-"/"_". A language that already has a
// dictionary gets another only by its exact tag ("en-US", "en" -> en-US
// alone). No dictionary is picked twice;
// none at all means no spelling check. The result uses the names as in
// `available`.
std::vector<std::string> spelling_languages(const std::vector<std::string>& ui_languages,
                                            const std::vector<std::string>& available);

// What a right click hit, as the engine reports it.
struct ContextMenuTarget {
  std::string link_address;    // the link's absolute address, empty when none
  bool image = false;          // an image or canvas with a picture to copy
  bool editable = false;       // a text field or editable content
  bool has_selection = false;  // selected text
  std::string misspelled_word;
  std::vector<std::string> suggestions;  // corrections for misspelled_word
  bool fullscreen = false;               // the page shows something full screen
  bool devtools = false;                 // the window offers developer tools
};

enum class MenuCommand {
  ReplaceWord,  // with suggestions[suggestion]
  ExitFullScreen,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Back,
  Forward,
  Reload,
  OpenInBrowser,  // the link, with the user's default handler
  CopyLinkAddress,
  CopyImage,
  Inspect,
  Separator,
};

struct MenuEntry {
  MenuCommand command;
  std::string label;
  int suggestion = -1;  // for ReplaceWord
  bool operator==(const MenuEntry&) const = default;
};

// The context menu for `target`: spelling corrections first, then what
// fits the place (editing for text fields, Copy for a selection, page
// navigation elsewhere), the link's "Open in browser" and "Copy link
// address", the image's "Copy image", and "Inspect" when the window has
// developer tools. Entries that make no sense in an app window (view the
// page's source, save the page, a link or an image, open a link in a new
// tab or window) are never offered. "Open in browser" is offered for web,
// mail and telephone links only. No separator starts or ends the menu or
// follows another.
std::vector<MenuEntry> context_menu_entries(const ContextMenuTarget& target);

// Whether "Open in browser" may hand `address` to the default handler: an
// http or https address with a host, or a mailto or tel address.
bool opens_in_browser(std::string_view address);

}  // namespace tovrelunka
