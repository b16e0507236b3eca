/*
 * Tests the lifecycle callbacks against a FakeShellApp, comparing the calls it records as strings
 * such as "request_exit 0" with the expected lists.
 */
#include "app_lifecycle.h"

#include <gtest/gtest.h>

#include "fake_shell_app.h"

namespace tovrelunka {
namespace {

using testing::FakeShellApp;
using Calls = std::vector<std::string>;

TEST(WindowEvent, OnlyACloseRequestOnMainEndsTheProgram) {
  struct Case {
    const char* label;
    WindowEventKind kind;
    Calls calls;
  };
  // Near misses of "main" (other case, suffix, prefix, trailing space, empty) must not exit, nor
  // may a non-close event on "main"; only the exact label with CloseRequested does.
  const Case cases[] = {
      {"main", WindowEventKind::CloseRequested, {"request_exit 0"}},
      {"Main", WindowEventKind::CloseRequested, {}},
      {"MAIN", WindowEventKind::CloseRequested, {}},
      {"main2", WindowEventKind::CloseRequested, {}},
      {"mai", WindowEventKind::CloseRequested, {}},
      {"main ", WindowEventKind::CloseRequested, {}},
      {"", WindowEventKind::CloseRequested, {}},
      {"devtools", WindowEventKind::CloseRequested, {}},
      {"main", WindowEventKind::Other, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("label '") + c.label + "'");
    FakeShellApp app;
    handle_window_event(app, c.label, c.kind);
    EXPECT_EQ(app.calls, c.calls);
  }
  // A label with an embedded NUL after "main" is not "main".
  FakeShellApp app;
  // The explicit length 6 keeps the NUL and the x, so the view differs from "main"; a comparison
  // that stopped at the NUL would see "main".
  handle_window_event(app, std::string_view("main\0x", 6), WindowEventKind::CloseRequested);
  EXPECT_EQ(app.calls, Calls{});
}

TEST(ExitApp, FallsBackToCleanupWhenTheLoopCannotBeReached) {
  FakeShellApp app;
  exit_app(app);
  EXPECT_EQ(app.calls, Calls{"request_exit 0"});

  FakeShellApp unreachable;
  // With exit_deliverable false the loop request fails, so exit_app must go on to
  // cleanup_and_end_process with the same status 0.
  unreachable.exit_deliverable = false;
  exit_app(unreachable);
  EXPECT_EQ(unreachable.calls, (Calls{"request_exit 0", "cleanup_and_end_process 0"}));
}

TEST(SetupApp, BuildsTrayThenSubscribesAndStopsAtTheFirstError) {
  Calls order;
  SetupSteps steps;
  steps.build_tray = [&](ShellApp&) -> Status {
    order.push_back("tray");
    return {};
  };
  steps.subscribe_deep_links = [&](ShellApp&) { order.push_back("subscribe"); };
  FakeShellApp app;
  EXPECT_TRUE(setup_app(app, steps));
  EXPECT_EQ(order, (Calls{"tray", "subscribe"}));
  EXPECT_EQ(app.calls, Calls{});  // setup touches no window

  order.clear();
  // Replacing only the tray step with a failing one shows that subscribe_deep_links is never
  // reached once the tray fails.
  steps.build_tray = [&](ShellApp&) -> Status {
    order.push_back("tray");
    return fail("image could not be decoded");
  };
  auto result = setup_app(app, steps);
  ASSERT_FALSE(result);
  EXPECT_EQ(order, Calls{"tray"});
  EXPECT_EQ(setup_failure_message(result.error()),
            "Failed to setup app: error encountered during setup hook: image could not be decoded");
}

TEST(SetupApp, StepsNotBuiltInAreSkipped) {
  FakeShellApp app;
  // Both functions of an empty SetupSteps are empty, so setup_app skips both steps and succeeds.
  EXPECT_TRUE(setup_app(app, SetupSteps{}));
}

}  // namespace
}  // namespace tovrelunka
