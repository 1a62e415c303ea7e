#include "shell/core/workers.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/core/loop.h"
#include "shell/core/panic.h"

namespace quillmar::shell {
namespace {

struct Task {
  std::function<void()> body;
  std::function<void(std::optional<std::string>)> on_done;
};

class Pool {
 public:
  void submit(Task task) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    // A new thread only when every started one is busy, up to the limit.
    if (idle_ == 0 && started_ < worker_count()) {
      std::size_t index = ++started_;
      spawn_thread("blocking-" + std::to_string(index), 0, [this] { work(); }).detach();
    } else {
      cv_.notify_one();
    }
  }

 private:
  void work() {
    for (;;) {
      Task task;
      {
        std::unique_lock lock(mutex_);
        ++idle_;
        cv_.wait(lock, [&] { return !queue_.empty(); });
        --idle_;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      auto failure = guard(task.body);
      run_on_loop([on_done = std::move(task.on_done), failure = std::move(failure)]() mutable {
        on_done(std::move(failure));
      });
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Task> queue_;
  std::size_t started_ = 0;
  std::size_t idle_ = 0;
};

Pool& pool() {
  // Workers run until the process ends; the pool is never destroyed so that they never see it go.
  static Pool* p = new Pool;
  return *p;
}

}  // namespace

std::size_t worker_count() {
  return std::max<std::size_t>(4, std::thread::hardware_concurrency());
}

namespace detail {
void run_blocking_erased(std::function<void()> body,
                         std::function<void(std::optional<std::string>)> on_done) {
  pool().submit(Task{std::move(body), std::move(on_done)});
}
}  // namespace detail

}  // namespace quillmar::shell
