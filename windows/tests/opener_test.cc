// The opener start.exe, found by the name "start" beside the program, opens
// the sign-in address. Under wine the system hands web addresses to the
// host's desktop handler, which the test runner replaces by a stand-in that
// records its arguments in the file named by TOVRELUNKA_OPENED.
#include <gtest/gtest.h>

#include <thread>

#include "config.h"
#include "environment.h"
#include "process.h"
#include "win_test_helpers.h"

namespace tovrelunka {
namespace {

ProcessOptions beside_the_program() {
  ProcessOptions options;
  options.program_dir = BIN_DIR;
  options.time_limit = std::chrono::seconds(60);
  return options;
}

TEST(Opener, OpensTheSigninAddressThroughTheSystem) {
  auto record = environment_variable("TOVRELUNKA_OPENED");
  if (!record) GTEST_SKIP() << "needs the stand-in handler (tests/with-stub-opener)";
  const std::string recorded = "Z:" + *record;  // the host's path, seen from wine
  const std::string address = std::string(SERVICE_BASE_URL) +
                              "/auth/signin?callbackUrl=" + SERVICE_BASE_URL +
                              "/auth/desktop-bridge&auto=1";
  auto ran = run_process("start", {address}, beside_the_program());
  ASSERT_TRUE(ran) << ran.error().text;
  EXPECT_EQ(ran->exit_code, 0u) << ran->stderr_bytes;
  EXPECT_EQ(ran->stderr_bytes, "");
  // The system passes the address on after the opener has ended.
  std::optional<std::string> got;
  for (int i = 0; i < 300 && !got; ++i) {
    got = testing::read_file(recorded);
    if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(got, "1\n" + address + "\n");
}

TEST(Opener, RefusesAnythingButOneWebAddress) {
  const std::vector<std::string> cases[] = {
      {},
      {"https://a.test/", "https://b.test/"},
      {"file:///C:/Windows/win.ini"},
      {"C:\\Windows\\notepad.exe"},
      {"https://"},
      {"https://a.test/\nfile:///C:/x"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
    auto ran = run_process("start", args, beside_the_program());
    ASSERT_TRUE(ran) << ran.error().text;
    EXPECT_EQ(ran->exit_code, 2u);
    EXPECT_TRUE(ran->stderr_bytes.starts_with("start: ")) << ran->stderr_bytes;
    EXPECT_EQ(ran->stderr_bytes.find('\n'), ran->stderr_bytes.size() - 1);
  }
}

}  // namespace
}  // namespace tovrelunka
