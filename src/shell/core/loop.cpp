/*
 * Hands work from other threads to the GLib main loop and lets callers wait for it. Work is boxed
 * on the heap, queued as a source and run once by run_task, which drops it if the loop has ended
 * meanwhile. Waiters share one mutex and condition variable and wake on either completion or the
 * end of the loop.
 */
#include "shell/core/loop.h"

#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "shell/core/panic.h"

namespace quillmar::shell {
namespace {

std::atomic<bool> g_claimed{false};
// Written before g_claimed is set and read only after g_claimed is seen as true, which makes this
// plain variable readable from other threads.
std::thread::id g_loop_thread;
std::atomic<bool> g_ended{false};

// Waiters block on this until their work ran or the loop ended.
std::mutex g_wait_mutex;
std::condition_variable g_wait_cv;

gboolean run_task(gpointer data) {
  // Takes ownership first, so work that is dropped is freed as well.
  std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
  if (g_ended.load()) return G_SOURCE_REMOVE;
  if (guard(*work)) {
    // Only a failure on the loop thread ends the process.
    std::_Exit(101);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

bool is_loop_thread() {
  if (!g_claimed.load()) return false;
  return std::this_thread::get_id() == g_loop_thread;
}

void assert_loop_thread() {
  if (!is_loop_thread()) panic("called off the event-loop thread");
}

bool loop_ended() { return g_ended.load(); }

bool run_on_loop(std::function<void()> work) {
  if (g_ended.load()) return false;
  auto* boxed = new std::function<void()>(std::move(work));
  // Idle priority would let redraws starve hand-overs; default priority keeps them in order.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, boxed, nullptr);
  return true;
}

namespace detail {
void run_on_loop_and_wait_erased(const std::function<void()>& work) {
  // Queuing from the loop thread and then waiting would deadlock, as the loop could not turn.
  if (is_loop_thread()) {
    work();
    return;
  }
  if (g_ended.load()) throw LoopGone(kLoopSendFailed);
  struct State {
    bool done = false;
  };
  auto state = std::make_shared<State>();
  bool queued = run_on_loop([state, &work] {
    work();
    std::lock_guard lock(g_wait_mutex);
    state->done = true;
    g_wait_cv.notify_all();
  });
  if (!queued) throw LoopGone(kLoopSendFailed);
  std::unique_lock lock(g_wait_mutex);
  // Both conditions change under g_wait_mutex, so no wake-up is lost between the check and the
  // wait. One shared condition variable wakes all waiters, and each rechecks its own state.
  g_wait_cv.wait(lock, [&] { return state->done || g_ended.load(); });
  if (!state->done) throw LoopGone(kLoopReceiveFailed);
}
}  // namespace detail

namespace loop_control {
void claim_loop_thread() {
  g_loop_thread = std::this_thread::get_id();
  g_claimed.store(true);
}

void mark_ended() {
  {
    std::lock_guard lock(g_wait_mutex);
    g_ended.store(true);
  }
  g_wait_cv.notify_all();
}

void reset_for_tests() { g_ended.store(false); }
}  // namespace loop_control

}  // namespace quillmar::shell
