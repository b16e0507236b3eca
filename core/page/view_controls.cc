/*
 * Turns a window's page controls into plain values: zoom factors move along the fixed ZOOM_STEPS
 * table, spelling dictionaries are matched to the user's languages by folded language and region
 * subtags, and context menus are built as lists of entries. The functions keep no state of their
 * own and read only their arguments, the step table and, for link entries, new_window_action. The
 * menu builder adds every separator through one helper, so none starts the menu or follows
 * another, and a last pass removes a trailing one.
 */
#include "view_controls.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "page_policy.h"

namespace tovrelunka {
namespace {

// Steps are compared with room for the engine's rounding (a factor set to
// 1.1 may read back as 1.0999...).
constexpr double ZOOM_SLACK = 0.005;

// "en_US" and "EN-us" -> "en-us"; language and region apart.
struct Tag {
  std::string language, region;
};

// Folding case and "_" first leaves "-" as the only delimiter. Example: "en_Latn_GB" becomes
// "en-latn-gb", giving language "en", then "latn" is skipped as four letters, then region "gb".
Tag split_tag(std::string_view tag) {
  std::string folded;
  for (char c : tag) {
    folded += c == '_' ? '-' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  Tag tag_parts;
  size_t start = 0;
  // Looping while start <= size still reads an empty last subtag, and clamping find's npos to size
  // ends the loop. An empty tag yields an empty language, which the caller skips.
  for (bool first = true; start <= folded.size(); first = false) {
    const size_t end = std::min(folded.find('-', start), folded.size());
    const std::string subtag = folded.substr(start, end - start);
    if (first) {
      tag_parts.language = subtag;
    } else if (subtag.size() == 2 || subtag.size() == 3) {
      // The region: two letters or three digits; a script (four letters,
      // en-Latn-GB) before it does not count, variants after it neither.
      tag_parts.region = subtag;
      break;
    }
    start = end + 1;
  }
  return tag_parts;
}

}  // namespace

double zoom_in(double current) {
  for (double step : ZOOM_STEPS) {
    // The slack keeps a factor read back as 1.0999 from stepping to 1.1: 1.1 is not above 1.1049,
    // so 1.25 is chosen.
    if (step > current + ZOOM_SLACK) return step;
  }
  return std::end(ZOOM_STEPS)[-1];
}

double zoom_out(double current) {
  for (auto it = std::rbegin(ZOOM_STEPS); it != std::rend(ZOOM_STEPS); ++it) {
    if (*it < current - ZOOM_SLACK) return *it;
  }
  return ZOOM_STEPS[0];
}

std::vector<std::string> spelling_languages(const std::vector<std::string>& ui_languages,
                                            const std::vector<std::string>& available) {
  std::vector<std::string> sorted = available;
  // Sorting a copy makes "first" the first name alphabetically, whatever order `available` has.
  std::ranges::sort(sorted);
  std::vector<std::string> chosen;
  auto pick = [&](const std::string& name) {
    if (std::ranges::find(chosen, name) == chosen.end()) chosen.push_back(name);
  };
  for (const std::string& wanted : ui_languages) {
    const Tag want = split_tag(wanted);
    if (want.language.empty()) continue;
    std::optional<std::string> exact, home, first;
    for (const std::string& name : sorted) {
      const Tag have = split_tag(name);
      if (have.language != want.language) continue;
      // Two empty regions also match, so "de" takes a plain "de" dictionary as exact. value_or
      // keeps the earliest match.
      if (have.region == want.region) exact = exact.value_or(name);
      if (have.region == want.language) home = home.value_or(name);
      first = first.value_or(name);
    }
    // Computed before this tag's pick, so an exact tag is still added for a language that is
    // already served.
    const bool language_served = std::ranges::any_of(
        chosen, [&](const std::string& name) { return split_tag(name).language == want.language; });
    if (exact) {
      pick(*exact);
    } else if (language_served) {
      // "en" after "en-US": the language has its dictionary already.
    } else if (home) {
      pick(*home);
    } else if (first) {
      pick(*first);
    }
  }
  return chosen;
}

bool opens_in_browser(std::string_view address) {
  return new_window_action(address, /*user_initiated=*/true, "") == NewWindowAction::OpenWithSystem;
}

std::vector<MenuEntry> context_menu_entries(const ContextMenuTarget& t) {
  std::vector<MenuEntry> menu;
  auto add = [&menu](MenuCommand command, std::string label) {
    menu.push_back({command, std::move(label)});
  };
  auto separate = [&menu] {
    // The separator is skipped on an empty menu or after another separator, so groups that add
    // nothing leave no gap.
    if (!menu.empty() && menu.back().command != MenuCommand::Separator) {
      menu.push_back({MenuCommand::Separator, ""});
    }
  };
  if (t.fullscreen) {
    add(MenuCommand::ExitFullScreen, "Exit full screen");
    separate();
  }
  if (t.editable && !t.misspelled_word.empty()) {
    for (size_t i = 0; i < t.suggestions.size(); ++i) {
      // The index lets ReplaceWord find its word in suggestions.
      menu.push_back({MenuCommand::ReplaceWord, t.suggestions[i], static_cast<int>(i)});
    }
    separate();
  }
  const bool on_link = !t.link_address.empty();
  if (t.editable) {
    add(MenuCommand::Undo, "Undo");
    add(MenuCommand::Redo, "Redo");
    separate();
    add(MenuCommand::Cut, "Cut");
    add(MenuCommand::Copy, "Copy");
    add(MenuCommand::Paste, "Paste");
    add(MenuCommand::SelectAll, "Select all");
  } else if (t.has_selection) {
    add(MenuCommand::Copy, "Copy");
  } else if (!on_link && !t.image) {
    add(MenuCommand::Back, "Back");
    add(MenuCommand::Forward, "Forward");
    add(MenuCommand::Reload, "Reload");
  }
  if (on_link) {
    separate();
    if (opens_in_browser(t.link_address)) add(MenuCommand::OpenInBrowser, "Open in browser");
    add(MenuCommand::CopyLinkAddress, "Copy link address");
  }
  if (t.image) {
    separate();
    add(MenuCommand::CopyImage, "Copy image");
  }
  if (t.devtools) {
    separate();
    add(MenuCommand::Inspect, "Inspect");
  }
  // A trailing separator remains when the last group added nothing after separate().
  if (!menu.empty() && menu.back().command == MenuCommand::Separator) menu.pop_back();
  return menu;
}

}  // namespace tovrelunka
