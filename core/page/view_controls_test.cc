/*
 * Tests for the page's view controls: zoom stepping, the choice of spell-check dictionaries, and
 * the context menu. The zoom tests walk zoom_in and zoom_out from either end of ZOOM_STEPS, then
 * check factors that lie between the steps or outside them. The spelling tests match lists of
 * interface languages against one fixed list of installed dictionaries. The context menu tests
 * turn each menu into its labels through the helper labels, with "-" for a separator, and compare
 * whole lists.
 */
#include "view_controls.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace tovrelunka {
namespace {

TEST(Zoom, StepsThroughTheBrowserStepsAndStopsAtTheEnds) {
  // Up from 25 % visits every step once and stays at 500 %; down likewise.
  std::vector<double> up{ZOOM_STEPS[0]}, down{std::end(ZOOM_STEPS)[-1]};
  // The loop runs once more than there are steps. As a result, up holds every step and then one
  // call past the top, and down ends one call past the bottom; those extra entries show that zoom
  // stops at the ends.
  for (size_t i = 1; i < std::size(ZOOM_STEPS) + 1; ++i) {
    up.push_back(zoom_in(up.back()));
    down.push_back(zoom_out(down.back()));
  }
  // Dropping the extra last entry leaves one entry per step, in order, so a skipped or repeated
  // step would fail here.
  EXPECT_EQ(std::vector<double>(up.begin(), up.end() - 1),
            std::vector<double>(std::begin(ZOOM_STEPS), std::end(ZOOM_STEPS)));
  EXPECT_EQ(up.back(), 5.0);
  EXPECT_EQ(down.back(), 0.25);
  // EXPECT_EQ compares doubles exactly, so zoom_in(1.0) must return exactly 1.1 and not a nearby
  // product.
  EXPECT_EQ(zoom_in(1.0), 1.1);
  EXPECT_EQ(zoom_out(1.0), 0.9);
}

TEST(Zoom, FactorsOffTheStepsMoveToTheNeighbouringStep) {
  // Each case is a current factor and the expected result of one zoom_in and of one zoom_out from
  // it.
  struct Case {
    double current, in, out;
  } cases[] = {
      {1.0999999, 1.25, 1.0},  // the engine's reading of 1.1 counts as 1.1
      {1.05, 1.1, 1.0},        // ctrl+wheel leaves factors between steps
      {0.1, 0.25, 0.25},       // below the range
      {9.0, 5.0, 5.0},         // above it
  };
  for (const Case& c : cases) {
    // Streaming the current factor names the failing case in the test output.
    EXPECT_EQ(zoom_in(c.current), c.in) << c.current;
    EXPECT_EQ(zoom_out(c.current), c.out) << c.current;
  }
}

TEST(Spelling, PicksTheUsersLanguagesAmongTheDictionaries) {
  // German has two regions installed, French has one with no region, and Portuguese has only
  // Brazil; the cases below depend on exactly these.
  const std::vector<std::string> installed = {"de-AT", "de-DE", "en-GB", "en-US", "fr", "pt-BR"};
  struct Case {
    std::vector<std::string> ui;
    std::vector<std::string> want;
  } cases[] = {
      {{"en-US", "en"}, {"en-US"}},
      {{"en-GB"}, {"en-GB"}},
      {{"de-CH", "de"}, {"de-DE"}},  // no Swiss dictionary: the language's home region
      {{"de"}, {"de-DE"}},
      {{"fr-CA"}, {"fr"}},                   // a dictionary without region serves every region
      {{"pt"}, {"pt-BR"}},                   // no home region: the language's first
      {{"de-AT", "en-US"}, {"de-AT", "en-US"}},  // several languages at once
      {{"en_us", "EN"}, {"en-US"}},          // case and "_" do not matter; no repeats
      {{"en-Latn-GB", "en-GB", "en"}, {"en-GB"}},  // a script subtag is not a region
      {{"de-CH-1996"}, {"de-DE"}},
      {{"nl-NL", "C"}, {}},                  // none installed: no check
      {{}, {}},
  };
  for (const Case& c : cases) {
    // On failure this prints the first requested tag, or nothing for the empty list.
    EXPECT_EQ(spelling_languages(c.ui, installed), c.want) << (c.ui.empty() ? "" : c.ui[0]);
  }
  // With no dictionaries installed, even an exact match yields an empty list.
  EXPECT_EQ(spelling_languages({"en-US"}, {}), std::vector<std::string>{});
}

// Replaces each separator with "-" so that a whole menu compares as a list of strings.
std::vector<std::string> labels(const ContextMenuTarget& target) {
  std::vector<std::string> out;
  for (const MenuEntry& e : context_menu_entries(target)) {
    out.push_back(e.command == MenuCommand::Separator ? "-" : e.label);
  }
  return out;
}

using L = std::vector<std::string>;

TEST(ContextMenu, OffersWhatFitsThePlaceAndNothingAnAppWindowCannotUse) {
  ContextMenuTarget page;
  // A default target has no link, image, selection, field or full screen, so only navigation is
  // offered; devtools appends a separator and Inspect.
  EXPECT_EQ(labels(page), (L{"Back", "Forward", "Reload"}));
  page.devtools = true;
  EXPECT_EQ(labels(page), (L{"Back", "Forward", "Reload", "-", "Inspect"}));

  ContextMenuTarget link{.link_address = "https://meet-help.example/guide"};
  EXPECT_EQ(labels(link), (L{"Open in browser", "Copy link address"}));

  ContextMenuTarget image{.image = true};
  EXPECT_EQ(labels(image), (L{"Copy image"}));

  // Groups for link, image and Inspect keep that order, with a separator between each pair.
  ContextMenuTarget image_link{.link_address = "https://example.org/", .image = true, .devtools = true};
  EXPECT_EQ(labels(image_link), (L{"Open in browser", "Copy link address", "-", "Copy image", "-", "Inspect"}));

  ContextMenuTarget selection{.has_selection = true};
  EXPECT_EQ(labels(selection), (L{"Copy"}));

  ContextMenuTarget field{.editable = true};
  EXPECT_EQ(labels(field), (L{"Undo", "Redo", "-", "Cut", "Copy", "Paste", "Select all"}));

  ContextMenuTarget fullscreen{.fullscreen = true};
  // Exit full screen comes before the navigation entries and is set apart from them by a
  // separator.
  EXPECT_EQ(labels(fullscreen), (L{"Exit full screen", "-", "Back", "Forward", "Reload"}));

  // Never: the source, saving, new tabs or windows.
  for (const auto& target : {page, link, image, image_link, selection, field, fullscreen}) {
    // Every label of every target above is checked against each forbidden label.
    for (const std::string& label : labels(target)) {
      for (const char* gone : {"View page source", "Save page", "Save link", "Save image",
                               "Open link in new tab", "Open link in new window", "Copy image address"}) {
        EXPECT_NE(label, gone);
      }
    }
  }
}

TEST(ContextMenu, MisspelledWordGetsItsCorrectionsFirst) {
  ContextMenuTarget t{.editable = true, .misspelled_word = "meetng", .suggestions = {"meeting", "meting"}};
  const auto menu = context_menu_entries(t);
  ASSERT_GE(menu.size(), 3u);
  // The entry's third field equals the suggestion's position in suggestions, 0 and then 1.
  EXPECT_EQ(menu[0], (MenuEntry{MenuCommand::ReplaceWord, "meeting", 0}));
  EXPECT_EQ(menu[1], (MenuEntry{MenuCommand::ReplaceWord, "meting", 1}));
  EXPECT_EQ(menu[2].command, MenuCommand::Separator);
  EXPECT_EQ(labels(t), (L{"meeting", "meting", "-", "Undo", "Redo", "-", "Cut", "Copy", "Paste", "Select all"}));
  // A misspelled word without corrections adds nothing.
  t.suggestions.clear();
  // With the suggestions emptied, the menu is the same as for a plain editable field.
  EXPECT_EQ(labels(t), (L{"Undo", "Redo", "-", "Cut", "Copy", "Paste", "Select all"}));
}

TEST(ContextMenu, OpenInBrowserOnlyForWebMailAndPhoneLinks) {
  struct Case {
    const char* address;
    bool opens;
  } cases[] = {
      {"https://meet-help.example/guide", true}, {"http://127.0.0.1:8765/room", true},
      {"mailto:someone@example.org", true},      {"tel:+4912345", true},
      {"javascript:alert(1)", false},            {"file:///etc/passwd", false},
      {"tovrelunka://auth/done?token=x", false}, {"data:text/html,x", false},
      {"https://", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(opens_in_browser(c.address), c.opens) << c.address;
    const L menu = labels(ContextMenuTarget{.link_address = c.address});
    const L want = c.opens ? L{"Open in browser", "Copy link address"} : L{"Copy link address"};
    EXPECT_EQ(menu, want) << c.address;
  }
}

}  // namespace
}  // namespace tovrelunka
