// The event loop's thread and the one way to hand work to it.
//
// GTK, WebKit and the tray are touched only on the loop thread (the process's first thread, which
// runs the GTK main loop). Any other thread hands work over with `run_on_loop`, or with
// `run_on_loop_and_wait` when it needs the outcome.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace quillmar::shell {

// Raised by `run_on_loop_and_wait` once the loop has ended (or ends before the work ran).
class LoopGone : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kLoopSendFailed =
    "runtime error: failed to send message to the webview";
inline constexpr const char* kLoopReceiveFailed = "runtime error: failed to receive message";

// True on the thread that runs (or will run) the event loop.
bool is_loop_thread();
// Panics when called elsewhere than on the loop thread.
void assert_loop_thread();
// True once the loop has finished for good; work handed over after that never runs.
bool loop_ended();

// Queues `work` to run on the loop thread on a later turn (also when called from the loop thread).
// Returns false when the loop has ended and the work was dropped. An exception escaping `work`
// is a failure on the loop thread: it is reported as a panic and ends the process.
bool run_on_loop(std::function<void()> work);

namespace detail {
// Runs `work` on the loop thread and blocks until it ran. Throws LoopGone when the loop has ended
// or ends before the work ran. Runs `work` at once when called on the loop thread.
void run_on_loop_and_wait_erased(const std::function<void()>& work);
}  // namespace detail

// Runs `work` on the loop thread, waits for it and gives back its result. An exception thrown by
// `work` is rethrown to the caller. Throws LoopGone with kLoopSendFailed when the loop has already
// ended, or with kLoopReceiveFailed when it ended before the work ran.
template <class F>
auto run_on_loop_and_wait(F&& work) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  std::exception_ptr error;
  if constexpr (std::is_void_v<R>) {
    detail::run_on_loop_and_wait_erased([&] {
      try {
        work();
      } catch (...) {
        error = std::current_exception();
      }
    });
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<R> result;
    detail::run_on_loop_and_wait_erased([&] {
      try {
        result.emplace(work());
      } catch (...) {
        error = std::current_exception();
      }
    });
    if (error) std::rethrow_exception(error);
    return std::move(*result);
  }
}

// Loop lifetime, driven by the application (and by tests that run a loop of their own).
namespace loop_control {
// Declares the calling thread the loop thread. Called once, early in start-up.
void claim_loop_thread();
// Marks the loop as ended: queued work is dropped and every waiter fails with LoopGone.
void mark_ended();
// Undoes `mark_ended` (tests only: one process runs several loops).
void reset_for_tests();
}  // namespace loop_control

}  // namespace quillmar::shell
