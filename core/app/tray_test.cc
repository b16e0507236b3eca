#include "tray.h"

#include <gtest/gtest.h>

#include <optional>

#include "fake_shell_app.h"

namespace tovrelunka {
namespace {

using testing::FakeShellApp;
using testing::FakeWindow;
using Calls = std::vector<std::string>;

// A tray facility that records what it is asked to create and can be told to
// fail at any one step.
class FakeTray : public TrayFacility {
 public:
  Result<MenuItemHandle> create_menu_item(const MenuItemSpec& item) override {
    steps.push_back("item " + item.id + " '" + item.label + "'" + (item.enabled ? "" : " disabled"));
    if (fail_at == steps.size()) return fail("item failed");
    items.push_back(item);
    return static_cast<MenuItemHandle>(items.size());
  }
  Result<MenuHandle> create_menu(const std::vector<MenuItemHandle>& handles) override {
    std::string step = "menu";
    for (auto h : handles) step += " " + items.at(h - 1).id;
    steps.push_back(step);
    if (fail_at == steps.size()) return fail("menu failed");
    return 7;
  }
  Result<RgbaImage> decode_png(std::span<const std::uint8_t> png) override {
    steps.push_back("decode " + std::to_string(png.size()));
    if (fail_at == steps.size()) return fail("image could not be decoded");
    return RgbaImage{64, 32, std::vector<std::uint8_t>(64 * 32 * 4)};
  }
  Status create_tray_icon(TrayIconSpec settings) override {
    steps.push_back("icon " + settings.id);
    if (fail_at == steps.size()) return fail("no tray");
    icon = std::move(settings);
    return {};
  }

  Calls steps;
  size_t fail_at = 0;  // 1-based step that fails; 0 for none
  std::vector<MenuItemSpec> items;
  std::optional<TrayIconSpec> icon;
};

const std::uint8_t kPng[] = {0x89, 'P', 'N', 'G'};

TEST(BuildTray, CreatesMenuImageAndIconInOrder) {
  FakeShellApp app;
  FakeTray tray;
  ASSERT_TRUE(build_tray(app, tray, kPng));
  EXPECT_EQ(tray.steps, (Calls{"item toggle 'Show / hide'", "item quit 'Quit Tovrelunka'",
                               "menu toggle quit", "decode 4", "icon main-tray"}));
  ASSERT_TRUE(tray.icon);
  EXPECT_EQ(tray.icon->tooltip, "Tovrelunka Rizi");
  EXPECT_TRUE(tray.icon->template_image);
  EXPECT_FALSE(tray.icon->show_menu_on_left_click);
  EXPECT_EQ(tray.icon->menu, 7);
  EXPECT_EQ(tray.icon->image.width, 64u);
  EXPECT_EQ(app.calls, Calls{});  // building touches no window
}

TEST(BuildTray, FirstErrorEndsIt) {
  const std::pair<size_t, const char*> cases[] = {
      {1, "item failed"}, {2, "item failed"}, {3, "menu failed"},
      {4, "image could not be decoded"}, {5, "no tray"}};
  for (const auto& [step, text] : cases) {
    SCOPED_TRACE(step);
    FakeShellApp app;
    FakeTray tray;
    tray.fail_at = step;
    auto result = build_tray(app, tray, kPng);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, text);
    EXPECT_EQ(tray.steps.size(), step);  // nothing after the failing step
    EXPECT_FALSE(tray.icon);
  }
}

TEST(BuildTray, HandlersReachTheApp) {
  FakeShellApp app;
  auto& window = app.add_window("main");
  FakeTray tray;
  ASSERT_TRUE(build_tray(app, tray, kPng));
  tray.icon->on_tray_event({TrayEventKind::Click, MouseButton::Left, ButtonState::Up});
  EXPECT_FALSE(window.visible);
  tray.icon->on_menu_event("quit");
  EXPECT_EQ(app.calls.back(), "request_exit 0");
}

TEST(TrayEvent, OnlyALeftButtonReleaseToggles) {
  struct Case {
    TrayEvent event;
    bool toggles;
  };
  const Case cases[] = {
      {{TrayEventKind::Click, MouseButton::Left, ButtonState::Up}, true},
      {{TrayEventKind::Click, MouseButton::Left, ButtonState::Down}, false},
      {{TrayEventKind::Click, MouseButton::Right, ButtonState::Up}, false},
      {{TrayEventKind::Click, MouseButton::Right, ButtonState::Down}, false},
      {{TrayEventKind::Click, MouseButton::Middle, ButtonState::Up}, false},
      {{TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Up}, false},
      {{TrayEventKind::Enter, MouseButton::Left, ButtonState::Up}, false},
      {{TrayEventKind::Move, MouseButton::Left, ButtonState::Up}, false},
      {{TrayEventKind::Leave, MouseButton::Left, ButtonState::Up}, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    FakeShellApp app;
    app.add_window("main");
    handle_tray_event(app, cases[i].event);
    EXPECT_EQ(app.calls, (cases[i].toggles ? Calls{"main.is_visible", "main.hide"} : Calls{}));
  }
}

TEST(TrayEvent, DoubleClickTogglesOncePerRelease) {
  // A double click arrives as release, double-click report, release.
  FakeShellApp app;
  auto& window = app.add_window("main");
  handle_tray_event(app, {TrayEventKind::Click, MouseButton::Left, ButtonState::Up});
  handle_tray_event(app, {TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Up});
  handle_tray_event(app, {TrayEventKind::Click, MouseButton::Left, ButtonState::Up});
  EXPECT_TRUE(window.visible);
  EXPECT_EQ(app.calls, (Calls{"main.is_visible", "main.hide", "main.is_visible", "main.show",
                              "main.set_focus"}));
}

TEST(MenuEvent, ExactIdsOnly) {
  struct Case {
    std::string id;
    Calls calls;
  };
  const Case cases[] = {
      {"quit", {"request_exit 0"}},
      {"toggle", {"main.is_visible", "main.hide"}},
      {"Quit", {}},
      {"quit ", {}},
      {"toggle2", {}},
      {"", {}},
      {std::string("quit\0", 5), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    FakeShellApp app;
    app.add_window("main");
    handle_menu_event(app, c.id);
    EXPECT_EQ(app.calls, c.calls);
  }
}

TEST(MenuEvent, QuitWorksWithoutAWindowAndToggleDoesNothing) {
  FakeShellApp app;
  app.add_window("other");
  handle_menu_event(app, "toggle");
  handle_tray_event(app, {TrayEventKind::Click, MouseButton::Left, ButtonState::Up});
  EXPECT_EQ(app.calls, Calls{});
  handle_menu_event(app, "quit");
  EXPECT_EQ(app.calls, Calls{"request_exit 0"});
}

TEST(ToggleMainWindow, DecisionTable) {
  struct Case {
    const char* name;
    bool visible, minimized, fail_query, fail_show, fail_hide;
    Calls calls;
    bool visible_after;
  };
  const Case cases[] = {
      {"shown", true, false, false, false, false, {"main.is_visible", "main.hide"}, false},
      {"minimized counts as visible", true, true, false, false, false,
       {"main.is_visible", "main.hide"}, false},
      {"hidden", false, false, false, false, false,
       {"main.is_visible", "main.show", "main.set_focus"}, true},
      {"query fails: show", true, false, true, false, false,
       {"main.is_visible", "main.show", "main.set_focus"}, true},
      {"show fails: still focus", false, false, false, true, false,
       {"main.is_visible", "main.show", "main.set_focus"}, false},
      {"hide fails: ignored", true, false, false, false, true, {"main.is_visible", "main.hide"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeShellApp app;
    auto& w = app.add_window("main");
    w.visible = c.visible;
    w.minimized = c.minimized;
    w.fail_is_visible = c.fail_query;
    w.fail_show = c.fail_show;
    w.fail_hide = c.fail_hide;
    toggle_main_window(app);
    EXPECT_EQ(app.calls, c.calls);
    EXPECT_EQ(w.visible, c.visible_after);
    EXPECT_EQ(w.minimized, c.minimized);  // never restores
  }
}

}  // namespace
}  // namespace tovrelunka
