// Runs in the unit tests of the build at hand and, with the writer compiled
// without TOVRELUNKA_TEST_EVENTS, in the release check (tests/CMakeLists.txt).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_events.h"

namespace tovrelunka {
namespace {

class Pipe {
 public:
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_NONBLOCK), 0);
    read_ = fds[0];
    write_ = fds[1];
  }
  ~Pipe() {
    ::close(read_);
    ::close(write_);
  }
  int write_end() const { return write_; }
  // Everything written so far (the read end never blocks).
  std::string drain() const {
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(read_, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    return out;
  }

 private:
  int read_ = -1;
  int write_ = -1;
};

// Runs take_test_events_argument on a command line with `arg` between a
// link and another argument; answers what the rest of the program sees.
std::vector<std::string> take(std::string arg) {
  std::string program = "tovrelunka-rizi", link = "tovrelunka://auth/done", other = "--other";
  std::vector<char*> argv = {program.data(), link.data(), arg.data(), other.data(), nullptr};
  const int argc = take_test_events_argument(4, argv.data());
  EXPECT_EQ(argv[argc], nullptr);
  return {argv.begin(), argv.begin() + argc};
}

#if TOVRELUNKA_TEST_EVENTS

TEST(TestEventsWriter, TakesOnlyAnOpenDescriptorAndWritesWholeLines) {
  Pipe pipe;
  const std::string fd = std::to_string(pipe.write_end());
  const std::vector<std::string> rest = {"tovrelunka-rizi", "tovrelunka://auth/done", "--other"};
  for (const std::string& refused : std::vector<std::string>{
           "--test-events-fd=", "--test-events-fd=x", "--test-events-fd=" + fd + "x",
           "--test-events-fd=-1", "--test-events-fd=1", "--test-events-fd=2",
           "--test-events-fd=987654", "--test-events-fd=99999999999999999999"}) {
    EXPECT_EQ(take(refused), rest) << refused;
  }
  EXPECT_EQ(take("--test-events=" + fd).size(), 4u);
  EXPECT_FALSE(test_events_enabled());
  test_event("nothing");
  EXPECT_EQ(pipe.drain(), "");

  // A copy that hands over only drops the argument.
  {
    std::string program = "p", arg = "--test-events-fd=" + fd, link = "tovrelunka://x";
    std::vector<char*> argv = {program.data(), arg.data(), link.data(), nullptr};
    ASSERT_EQ(remove_test_events_argument(3, argv.data()), 2);
    EXPECT_EQ(std::string(argv[1]), link);
    EXPECT_FALSE(test_events_enabled());
  }

  EXPECT_EQ(take("--test-events-fd=" + fd), rest);
  EXPECT_TRUE(test_events_enabled());
  EXPECT_EQ(pipe.drain(), "started pid=" + std::to_string(::getpid()) + "\n");
  // Programs this one starts do not inherit the descriptor.
  EXPECT_TRUE(::fcntl(pipe.write_end(), F_GETFD) & FD_CLOEXEC);
  test_event("click", {{"x", "10"}, {"y", "20"}});
  test_event("long", {{"text", std::string(3000, 'a')}});
  EXPECT_EQ(pipe.drain(), "click x=10 y=20\nlong text=" + std::string(3000, 'a') + "\n");
  stop_test_events();
  test_event("after");
  EXPECT_EQ(pipe.drain(), "");
}

#else

TEST(TestEventsWriter, ReleaseBuildRefusesTheDescriptor) {
  Pipe pipe;
  // The argument is unknown: it stays an argument like any other.
  const std::string arg = "--test-events-fd=" + std::to_string(pipe.write_end());
  EXPECT_EQ(take(arg), (std::vector<std::string>{"tovrelunka-rizi", "tovrelunka://auth/done", arg,
                                                 "--other"}));
  EXPECT_FALSE(test_events_enabled());
  test_event("click", {{"x", "10"}});
  EXPECT_EQ(pipe.drain(), "");
  EXPECT_FALSE(::fcntl(pipe.write_end(), F_GETFD) & FD_CLOEXEC);
}

#endif

}  // namespace
}  // namespace tovrelunka
