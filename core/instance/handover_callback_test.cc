#include "handover_callback.h"

#include <gtest/gtest.h>

#include "deep_link_service.h"
#include "fake_shell_app.h"

namespace tovrelunka {
namespace {

using testing::FakeShellApp;
using Calls = std::vector<std::string>;

TEST(BringMainWindowForward, ShowRestoreFocusInOrderWhateverFails) {
  struct Case {
    const char* name;
    bool fail_show, fail_unminimize;
  };
  const Case cases[] = {{"all work", false, false},
                        {"show fails", true, false},
                        {"restore fails", false, true},
                        {"both fail", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeShellApp app;
    auto& w = app.add_window("main");
    w.visible = false;
    w.minimized = true;
    w.fail_show = c.fail_show;
    w.fail_unminimize = c.fail_unminimize;
    on_second_instance(app, {"/home/user", {"/usr/bin/tovrelunka-rizi"}});
    EXPECT_EQ(app.calls, (Calls{"main.show", "main.unminimize", "main.set_focus"}));
  }
}

TEST(BringMainWindowForward, TheLaterCopysLaunchContextReachesTheFocusRequest) {
  struct Case {
    const char* name;
    std::string token, startup_id;
    const char* focus;
  };
  const Case cases[] = {
      {"none (a launch from a terminal)", "", "", "main.set_focus"},
      {"Wayland token", "tok-1", "", "main.set_focus token=tok-1"},
      {"X11 startup id", "", "id_TIME42", "main.set_focus startup-id=id_TIME42"},
      {"both", "tok-1", "id_TIME42", "main.set_focus token=tok-1 startup-id=id_TIME42"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeShellApp app;
    app.add_window("main");
    DeepLinkService service({"tovrelunka"});
    handle_handover(app, service, {"/", {"prog", "tovrelunka://auth/done?token=a"}, c.token, c.startup_id});
    ASSERT_GE(app.calls.size(), 3u);
    EXPECT_EQ(app.calls[2], c.focus);
  }
}

TEST(BringMainWindowForward, NoMainWindowDoesNothing) {
  FakeShellApp app;
  app.add_window("Main");
  on_second_instance(app, {"", {"prog"}});
  EXPECT_EQ(app.calls, Calls{});
}

TEST(HandleHandover, ALinkFromALaterCopyIsAnnouncedAfterTheWindowComesForward) {
  FakeShellApp app;
  app.add_window("main");
  DeepLinkService service({"tovrelunka"});
  std::vector<std::string> payloads;
  service.subscribe([&](const std::string& payload) {
    app.calls.push_back("announce");
    payloads.push_back(payload);
  });
  handle_handover(app, service, {"/tmp", {"/opt/prog", "tovrelunka://auth/done?token=abc"}});
  handle_handover(app, service, {"/tmp", {"/opt/prog"}});
  handle_handover(app, service, {"/tmp", {"/opt/prog", "https://example.org/"}});
  handle_handover(app, service, {"/tmp", {"/opt/prog", "tovrelunka://auth/done?token=x", "extra"}});
  EXPECT_EQ(payloads, std::vector<std::string>{R"(["tovrelunka://auth/done?token=abc"])"});
  EXPECT_EQ(std::vector<std::string>(app.calls.begin(), app.calls.begin() + 4),
            (Calls{"main.show", "main.unminimize", "main.set_focus", "announce"}));
  // A later launch never changes the current list.
  EXPECT_EQ(service.get_current_json(), "null");
}

}  // namespace
}  // namespace tovrelunka
