// Runs the built "start" opener with a stub xdg-open first on PATH; the stub
// records the arguments it was given.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "process.h"
#include "test_helpers.h"

namespace tovrelunka {
namespace {

using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_script;

// Each case runs the built opener in a fresh directory with PATH set to that directory alone, so
// xdg-open resolves to the stub or to nothing. The stub writes its argument count and then each
// argument, each followed by "|", into "got": one argument A gives "1|A|". An unwritten file means
// the stub never ran.
TEST(StartOpener, OpensOnlyOneWebAddressThroughTheDesktopHandler) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // No stub is written at all, so spawning fails and the opener must exit 1.
    int handler_exit;  // -1: no xdg-open on PATH at all
    std::uint32_t start_exit;
    std::optional<std::string> handler_got;  // recorded arguments; nullopt: not run
    bool message_expected;
  };
  const std::string address = "https://example.test/auth/signin?callbackUrl=https://x/y&auto=1";
  // The space in the http case passes because only control characters are refused; the line-break
  // case checks that the second address never reaches the handler.
  const Case cases[] = {
      {"https accepted", {address}, 0, 0, "1|" + address + "|", false},
      {"http accepted, scheme in any case",
       {"HTTP://127.0.0.1:8765/a b"},
       0,
       0,
       "1|HTTP://127.0.0.1:8765/a b|",
       false},
      {"handler refuses", {address}, 4, 1, "1|" + address + "|", true},
      {"no handler installed", {address}, -1, 1, std::nullopt, true},
      {"no argument", {}, 0, 2, std::nullopt, true},
      {"two arguments", {address, address}, 0, 2, std::nullopt, true},
      {"file address", {"file:///etc/passwd"}, 0, 2, std::nullopt, true},
      {"option-like argument", {"--help"}, 0, 2, std::nullopt, true},
      {"scheme only", {"https://"}, 0, 2, std::nullopt, true},
      {"line break inside", {"https://a.test/\nfile:///etc/passwd"}, 0, 2, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    // Any nonzero stub exit, such as 4, must come back from the opener as 1.
    if (c.handler_exit >= 0) {
      write_script(tmp.path(), "xdg-open",
                   "printf '%s|' \"$#\" \"$@\" > '" + tmp.path() + "/got'; exit " +
                       std::to_string(c.handler_exit));
    }
    ScopedEnv path("PATH", tmp.path());
    ProcessOptions options;
    options.time_limit = std::chrono::seconds(30);
    auto ran = run_process(START_PROGRAM, c.args, options);
    ASSERT_TRUE(ran) << ran.error().text;
    // A signal end stops the case here, before the exit code is compared.
    ASSERT_EQ(ran->end, ProcessEnd::kExited);
    EXPECT_EQ(ran->exit_code, c.start_exit);
    EXPECT_EQ(read_file(tmp / "got"), c.handler_got);
    EXPECT_EQ(ran->stdout_bytes, "");
    if (c.message_expected) {
      // One line, naming the opener.
      EXPECT_TRUE(ran->stderr_bytes.starts_with("start: ")) << ran->stderr_bytes;
      // A newline found only at the last position means exactly one line, ending in a newline.
      EXPECT_EQ(ran->stderr_bytes.find('\n'), ran->stderr_bytes.size() - 1);
    } else {
      EXPECT_EQ(ran->stderr_bytes, "");
    }
  }
}

}  // namespace
}  // namespace tovrelunka
