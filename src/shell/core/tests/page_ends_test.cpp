/*
 * Feeds made-up times to `PageEnds`, so no test waits for the clock, and checks the message texts.
 */
#include <gtest/gtest.h>

#include "shell/core/page_ends.h"

using namespace quillmar::shell;
using namespace std::chrono_literals;

// In the last row the end at 61.5 s finds those at 0 and 1 s more than 60 s old and drops them;
// the one at 2 s is 59.5 s old and stays, so two remain and the page reloads.
TEST(PageEnds, ReloadsUntilMoreThanTwoEndsFallWithinAMinute) {
  const auto t0 = PageEnds::Clock::time_point{} + 1h;
  struct Case {
    const char* name;
    std::vector<std::chrono::milliseconds> ends;  // since t0
    bool last_reloads;
    std::size_t recent;
  } cases[] = {
      {"first end", {0ms}, true, 1},
      {"second within the minute", {0ms, 5s}, true, 2},
      {"third within the minute", {0ms, 5s, 59s}, false, 3},
      {"third just after the first left the minute", {0ms, 5s, 60s}, true, 2},
      {"ends spread over hours", {0ms, 61s, 122s, 183s, 244s}, true, 1},
      {"fourth after the message, the first two gone", {0ms, 1s, 2s, 61500ms}, true, 2},
  };
  for (const auto& c : cases) {
    PageEnds ends;
    bool reloads = true;
    for (auto at : c.ends) reloads = ends.record(t0 + at);
    EXPECT_EQ(reloads, c.last_reloads) << c.name;
    EXPECT_EQ(ends.recent(), c.recent) << c.name;
  }
}

// After `clear` two more reloads are allowed, though all six ends lie within 5 s.
TEST(PageEnds, TryingAgainForgetsTheEnds) {
  const auto t0 = PageEnds::Clock::time_point{} + 1h;
  PageEnds ends;
  ends.record(t0);
  ends.record(t0 + 1s);
  EXPECT_FALSE(ends.record(t0 + 2s));
  ends.clear();
  EXPECT_TRUE(ends.record(t0 + 3s));
  EXPECT_TRUE(ends.record(t0 + 4s));
  EXPECT_FALSE(ends.record(t0 + 5s));
}

TEST(PageEnds, TextsNameTheReason) {
  EXPECT_EQ(page_end_reason(false), "crashed");
  EXPECT_EQ(page_end_reason(true), "exceeded its memory limit");
  EXPECT_EQ(page_ended_message("crashed", 3),
            "the page stopped working: its web process crashed 3 times within a minute");
}
