/*
 * Checks how work reaches the GLib loop thread from other threads, and what callers see when the
 * work throws or the loop has ended. The test's own thread plays the loop: the fixture claims it,
 * helper threads hand work over, and `spin_until` turns the default context until they finish. The
 * loop's state outlives a test, so the fixture resets it before and after each one.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "shell/core/loop.h"
#include "shell/core/panic.h"

using namespace quillmar::shell;

namespace {

// Runs a GLib loop on the test's thread (claimed as the loop thread) until `done` is set.
void spin_until(const std::atomic<bool>& done) {
  while (!done.load()) g_main_context_iteration(nullptr, TRUE);
}

class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_control::claim_loop_thread();
    loop_control::reset_for_tests();
  }
  void TearDown() override {
    // Drain what the test queued so that the next test starts clean.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    loop_control::reset_for_tests();
  }
};

}  // namespace

TEST_F(LoopTest, WaitingFormRunsOnTheLoopThreadAndGivesBackTheResult) {
  std::atomic<bool> done{false};
  std::thread::id ran_on;
  int result = 0;
  std::thread other([&] {
    result = run_on_loop_and_wait([&] {
      ran_on = std::this_thread::get_id();
      return 41 + 1;
    });
    // The flag is set before the wake-up: the loop may be blocked in an iteration with nothing
    // queued and would not notice the flag by itself.
    done = true;
    g_main_context_wakeup(nullptr);
  });
  spin_until(done);
  other.join();
  // Plain variables are enough here, because join orders the other thread's writes before these
  // reads.
  EXPECT_EQ(result, 42);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST_F(LoopTest, WaitingFormRethrowsTheWorksFailure) {
  std::atomic<bool> done{false};
  std::string caught;
  std::thread other([&] {
    try {
      run_on_loop_and_wait([]() -> int { throw std::runtime_error("bad work"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    done = true;
    g_main_context_wakeup(nullptr);
  });
  spin_until(done);
  other.join();
  EXPECT_EQ(caught, "bad work");
}

// No iteration runs here, so the count proves the work was called directly; waiting for a queue
// that only this thread serves would hang.
TEST_F(LoopTest, WaitingFormOnTheLoopThreadRunsAtOnce) {
  int calls = 0;
  run_on_loop_and_wait([&] { ++calls; });
  EXPECT_EQ(calls, 1);
}

TEST_F(LoopTest, HandOversKeepTheirOrder) {
  std::vector<int> seen;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(run_on_loop([&seen, i] { seen.push_back(i); }));
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(LoopTest, AfterTheLoopEndedNothingIsSent) {
  loop_control::mark_ended();
  EXPECT_FALSE(run_on_loop([] { FAIL() << "ran after the loop ended"; }));
  std::string caught;
  std::thread other([&] {
    try {
      run_on_loop_and_wait([] {});
    } catch (const LoopGone& e) {
      caught = e.what();
    }
  });
  other.join();
  EXPECT_EQ(caught, "runtime error: failed to send message to the webview");
}

TEST_F(LoopTest, WaiterFailsWhenTheLoopEndsBeforeTheWorkRan) {
  std::atomic<bool> waiting{false};
  std::string caught;
  std::thread other([&] {
    try {
      // The flag goes up before the call, so the loop may end before or after the work is queued;
      // hence the two accepted messages.
      waiting = true;
      run_on_loop_and_wait([] { ADD_FAILURE() << "ran after the loop ended"; });
    } catch (const LoopGone& e) {
      caught = e.what();
    }
  });
  while (!waiting) std::this_thread::yield();
  // The work is queued (or about to be) but the loop never turns again.
  loop_control::mark_ended();
  other.join();
  EXPECT_TRUE(caught == "runtime error: failed to receive message" ||
              caught == "runtime error: failed to send message to the webview")
      << caught;
}

TEST_F(LoopTest, AssertLoopThreadPanicsElsewhere) {
  EXPECT_NO_THROW(assert_loop_thread());
  bool panicked = false;
  // The hook is process-wide: a silent one keeps the expected panic out of the test's output, and
  // the old one returns after the join.
  auto previous = take_panic_hook();
  set_panic_hook([](const PanicInfo&) {});
  std::thread other([&] {
    try {
      assert_loop_thread();
    } catch (const Panic&) {
      panicked = true;
    }
  });
  other.join();
  set_panic_hook(previous);
  EXPECT_TRUE(panicked);
}
