/*
 * Round-trips configurations through PlainShellConfig and shell_config_from_plain, and checks that
 * each kind of missing piece is refused with its own message.
 */
#include "plain_config.h"

#include <gtest/gtest.h>

namespace tovrelunka {
namespace {

// The program's configuration, and one with what it leaves at its defaults
// set otherwise, cross unchanged.
TEST(PlainShellConfig, CrossesUnchanged) {
  ShellConfig program = *build_shell_config();
  ShellConfig other = program;
  MainWindowSettings second = main_window_settings(other);
  second.label = "second";
  second.min_width.reset();
  second.min_height = 0;  // set, to nothing: not the same as unset
  second.max_width = 1024.5;
  second.max_height = 700;
  second.devtools = false;
  second.create = false;
  second.visible = false;
  // An empty address is a present text and must cross as empty, unlike a null one.
  second.url = "";
  other.windows.push_back(second);
  other.deep_link_schemes = {"tovrelunka", "zweite-\xC3\xBC"};
  for (const ShellConfig* config : {&program, &other}) {
    PlainShellConfig plain(*config);
    auto back = shell_config_from_plain(plain.get());
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(*back, *config);
  }
}

TEST(PlainShellConfig, RefusesWhatIsMissing) {
  const ShellConfig program = *build_shell_config();
  struct Case {
    const char* what;
    void (*spoil)(tovrelunka_shell_config&, tovrelunka_window_settings&);
    const char* error;
  };
  // With window_count 0, the list check passes and the final empty-window check refuses it, with
  // the same text as a null list.
  const Case cases[] = {
      {"no version", [](auto& c, auto&) { c.version = nullptr; }, "the configuration has no version"},
      {"no home", [](auto& c, auto&) { c.service_home = nullptr; },
       "the configuration has no service home"},
      {"no window list", [](auto& c, auto&) { c.windows = nullptr; }, "the configuration has no windows"},
      {"no windows", [](auto& c, auto&) { c.window_count = 0; }, "the configuration has no windows"},
      {"a window without a title", [](auto&, auto& w) { w.title = nullptr; },
       "the configuration has no window title"},
      {"no scheme list", [](auto& c, auto&) { c.deep_link_schemes = nullptr; },
       "the configuration has no link schemes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PlainShellConfig plain(program);
    // The view and its first window are copied into locals, so each case spoils copies rather than
    // the vectors inside PlainShellConfig. `windows` then points at that single local window,
    // which relies on the program's configuration having one window.
    tovrelunka_shell_config spoilt = plain.get();
    tovrelunka_window_settings window = spoilt.windows[0];
    spoilt.windows = &window;
    c.spoil(spoilt, window);
    auto back = shell_config_from_plain(spoilt);
    ASSERT_FALSE(back);
    EXPECT_EQ(back.error().text, c.error);
  }
}

}  // namespace
}  // namespace tovrelunka
