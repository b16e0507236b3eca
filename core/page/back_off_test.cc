/*
 * Checks the page reload schedule's sequence of waits, its restart after a quiet spell and by
 * reset_retries, and that the retry page's waits settle at their cap.
 */
#include "back_off.h"

#include <gtest/gtest.h>

#include <vector>

#include "page_process_reload.h"
#include "retry_page.h"

namespace tovrelunka {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(BackOff, PageProcessReloadsBackOffAndStartAfreshAfterAQuietSpell) {
  RetryState state;
  auto t = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  std::vector<milliseconds> delays;
  for (int i = 0; i < 10; ++i) {
    delays.push_back(next_retry_delay(state, PAGE_PROCESS_RELOAD_SCHEDULE, t));
    // Each gap is shorter than the quiet spell, as the expected list requires, so all ten attempts
    // stay in one run.
    t += delays.back() + milliseconds(500);  // the page dies half a second after each reload
  }
  // The first wait of the run is zero; later ones double from one second and stop at the
  // sixty-second cap.
  const std::vector<milliseconds> expected = {
      milliseconds(0), seconds(1),  seconds(2),  seconds(4),  seconds(8),
      seconds(16),     seconds(32), seconds(60), seconds(60), seconds(60)};
  EXPECT_EQ(delays, expected);
  // A page that ran long enough starts a new run: at once again.
  t += PAGE_PROCESS_RELOAD_SCHEDULE.quiet;
  // The quiet spell resets the count, so the wait is zero again and the next attempt, at the same
  // instant, waits one second.
  EXPECT_EQ(next_retry_delay(state, PAGE_PROCESS_RELOAD_SCHEDULE, t), milliseconds(0));
  EXPECT_EQ(next_retry_delay(state, PAGE_PROCESS_RELOAD_SCHEDULE, t), seconds(1));
  reset_retries(state);
  EXPECT_EQ(next_retry_delay(state, PAGE_PROCESS_RELOAD_SCHEDULE, t), milliseconds(0));
}

TEST(BackOff, RetryDelaysStayCappedForEver) {
  RetryState state;
  const auto t = std::chrono::steady_clock::time_point{};
  milliseconds last{};
  // All attempts fall at one instant, so the run never ends; after 200 attempts the wait must
  // still be the cap, with no overflow to zero or below.
  for (int i = 0; i < 200; ++i) last = next_retry_delay(state, RETRY_PAGE_SCHEDULE, t);
  EXPECT_EQ(last, RETRY_PAGE_SCHEDULE.cap);
  EXPECT_GT(last, milliseconds(0));
}

}  // namespace
}  // namespace tovrelunka
