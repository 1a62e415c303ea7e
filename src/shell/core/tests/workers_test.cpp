/*
 * Drives the process-wide worker pool through run_blocking on a real GLib main context: bodies run
 * on pool threads, and their callbacks run only while the test thread iterates the default
 * context. The fixture makes that thread the loop thread and gathers panic reports in a list
 * guarded by a mutex, since workers may add to it. Callbacks and some bodies capture test locals
 * by reference, so a test has to wait for its tasks before it returns.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "shell/core/loop.h"
#include "shell/core/panic.h"
#include "shell/core/workers.h"

using namespace quillmar::shell;

namespace {

// Records every panic report; restores the previous hook afterwards.
class WorkersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_control::claim_loop_thread();
    loop_control::reset_for_tests();
    // The earlier hook is taken out before the new one goes in, so TearDown can put it back. The
    // new hook captures the fixture and must not stay installed once the fixture is gone.
    previous_ = take_panic_hook();
    set_panic_hook([this](const PanicInfo& info) {
      std::lock_guard lock(mutex_);
      reports_.push_back(info);
    });
  }
  void TearDown() override { set_panic_hook(previous_); }

  // Turns the asynchronous call into a waiting one: it posts the body, then iterates the default
  // context until the callback has filled the outcome. TRUE lets each iteration sleep until a
  // source is ready. The callback writes to locals of this frame, which works because the loop
  // cannot end before it has run.
  template <class T>
  Outcome<T> run(std::function<T()> body) {
    // Outcome has no default constructor, so the empty optional stands for "not finished yet".
    std::optional<Outcome<T>> outcome;
    std::thread::id done_on;
    run_blocking<T>(std::move(body), [&](Outcome<T> o) {
      done_on = std::this_thread::get_id();
      outcome.emplace(std::move(o));
    });
    while (!outcome) g_main_context_iteration(nullptr, TRUE);
    EXPECT_EQ(done_on, std::this_thread::get_id()) << "on_done must run on the loop thread";
    return std::move(*outcome);
  }

  // Runs the loop until `done` holds; false when it still does not after a generous while.
  static bool pump_until(const std::function<bool()>& done) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      // A non-blocking iteration returns FALSE when it dispatched nothing, and the short sleep
      // keeps that from becoming a busy spin. A blocking one could sleep past the limit checked
      // above.
      if (!g_main_context_iteration(nullptr, FALSE))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  std::vector<PanicInfo> reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }

  PanicHook previous_;
  std::mutex mutex_;
  std::vector<PanicInfo> reports_;
};

}  // namespace

TEST_F(WorkersTest, ValueComesBackOnTheLoopThread) {
  auto loop_thread = std::this_thread::get_id();
  auto o = run<std::string>([&] {
    EXPECT_NE(std::this_thread::get_id(), loop_thread);
    return current_thread_name();
  });
  ASSERT_TRUE(o.ok());
  // With 0 as its start, rfind can match only at the front, which makes this a prefix test:
  // "blocking-3" gives 0, and a name without the prefix gives npos.
  EXPECT_EQ(o.value().rfind("blocking-", 0), 0u) << o.value();
  EXPECT_TRUE(reports().empty());
}

TEST_F(WorkersTest, FailuresBecomeTheTaskTextAndAreReportedOnce) {
  struct Case {
    const char* name;
    std::function<int()> body;
    std::string text;
    // Kept apart from the outcome's text because a thrown int carries no message: the task reads
    // "(no message)" while the report's message is empty.
    std::optional<std::string> reported;
  } cases[] = {
      {"panic", [] { return (panic("agent went away"), 0); }, "agent went away", "agent went away"},
      {"exception", []() -> int { throw std::runtime_error("disk full"); }, "disk full",
       "disk full"},
      {"non-standard throw", []() -> int { throw 7; }, "(no message)", std::nullopt},
  };
  for (auto& c : cases) {
    {
      std::lock_guard lock(mutex_);
      reports_.clear();
    }
    auto o = run<int>(c.body);
    ASSERT_FALSE(o.ok()) << c.name;
    EXPECT_EQ(o.error(), c.text) << c.name;
    // The worker posts the completion only after guard has returned, so the report is expected to
    // be in the list by now.
    auto r = reports();
    ASSERT_EQ(r.size(), 1u) << c.name;
    EXPECT_EQ(r[0].message, c.reported) << c.name;
    EXPECT_EQ(r[0].thread.rfind("blocking-", 0), 0u) << c.name;
  }
}

TEST_F(WorkersTest, ASlowTaskDoesNotHoldBackTheOthers) {
  std::atomic<bool> release{false};
  std::optional<Outcome<int>> slow, quick;
  run_blocking<int>(
      [&] {
        while (!release) std::this_thread::yield();
        return 1;
      },
      [&](Outcome<int> o) { slow.emplace(std::move(o)); });
  // The pool allows at least four threads, so the spinning first body leaves room for this one.
  run_blocking<int>([] { return 2; }, [&](Outcome<int> o) { quick.emplace(std::move(o)); });
  while (!quick) g_main_context_iteration(nullptr, TRUE);
  // Holds whatever the timing, as the first body cannot return before the flag below is set.
  EXPECT_FALSE(slow.has_value());
  release = true;
  while (!slow) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(slow->value(), 1);
  EXPECT_EQ(quick->value(), 2);
}

// With 4 workers n is 6: one lane body spins on a worker, five wait in the lane's own queue, and
// three workers remain for the task outside the lane.
TEST_F(WorkersTest, TasksOfOneLaneRunInTurnWithoutHoldingWorkers) {
  // More lane tasks than workers, each held until released: unless the waiting ones stay off the
  // workers, the task outside the lane would find none free.
  const std::size_t n = worker_count() + 2;
  std::atomic<bool> release{false};
  std::atomic<int> running{0}, most{0};
  std::vector<std::size_t> order;
  std::size_t done = 0;
  for (std::size_t i = 0; i < n; ++i) {
    run_blocking<std::size_t>(
        [&, i] {
          // The increment yields the number of bodies inside, this one included: 1 when alone, 2
          // when another overlaps.
          most = std::max(most.load(), ++running);
          while (!release) std::this_thread::yield();
          --running;
          return i;
        },
        [&](Outcome<std::size_t> o) {
          // Callbacks run on the loop thread, the same one that reads these two, so neither needs
          // to be atomic.
          order.push_back(o.value());
          ++done;
        },
        "repair");
  }
  std::optional<Outcome<int>> other;
  run_blocking<int>([] { return 7; }, [&](Outcome<int> o) { other.emplace(std::move(o)); });
  bool answered = pump_until([&] { return other.has_value(); });
  // A failed expectation lets the test go on to set the release flag; returning here would leave
  // lane bodies spinning on locals that no longer exist.
  EXPECT_TRUE(answered) << "the task outside the lane found no free worker";
  EXPECT_EQ(done, 0u);
  release = true;
  ASSERT_TRUE(pump_until([&] { return done == n; }));
  EXPECT_EQ(most.load(), 1);
  // A worker posts a body's completion before it frees the lane for the next, so completions are
  // expected in lane order too.
  for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(order[i], i);
}

// The throw ends inside guard, so the worker still reaches the lane's release and the third body
// gets its turn.
TEST_F(WorkersTest, ALaneGoesOnAfterAFailedTask) {
  std::vector<std::string> outcomes;
  for (int i = 0; i < 3; ++i) {
    run_blocking<int>(
        [i]() -> int { return i == 1 ? throw std::runtime_error("second failed") : i; },
        [&](Outcome<int> o) { outcomes.push_back(o.ok() ? std::to_string(o.value()) : o.error()); },
        "lane");
  }
  while (outcomes.size() < 3) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(outcomes, (std::vector<std::string>{"0", "second failed", "2"}));
}
