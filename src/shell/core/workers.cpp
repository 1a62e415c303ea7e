#include "shell/core/workers.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "shell/core/loop.h"
#include "shell/core/panic.h"

namespace quillmar::shell {
namespace {

struct Task {
  std::function<void()> body;
  std::function<void(std::optional<std::string>)> on_done;
  std::string lane;
};

class Pool {
 public:
  void submit(Task task) {
    std::lock_guard lock(mutex_);
    if (task.lane.empty()) return enqueue(std::move(task));
    // A lane present in the map is busy: the task waits there without a worker.
    auto [lane, fresh] = lanes_.try_emplace(task.lane);
    if (!fresh) return lane->second.push_back(std::move(task));
    try {
      enqueue(std::move(task));
    } catch (...) {
      lanes_.erase(lane);
      throw;
    }
  }

 private:
  // Called with `mutex_` held.
  void enqueue(Task task) {
    queue_.push_back(std::move(task));
    // A new thread only when the idle ones cannot take every queued task, up to the limit.
    if (queue_.size() > idle_ && started_ < worker_count()) {
      std::size_t index = ++started_;
      try {
        spawn_thread("blocking-" + std::to_string(index), 0, [this] { work(); }).detach();
        return;
      } catch (const std::system_error&) {
        // The running threads take the task in turn; with none running, the caller learns of it.
        --started_;
        if (started_ == 0) {
          queue_.pop_back();
          throw;
        }
      }
    }
    cv_.notify_one();
  }

  // Hands the lane to its next waiting task, or frees it.
  void release(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto lane = lanes_.find(name);
    if (lane->second.empty()) {
      lanes_.erase(lane);
      return;
    }
    Task next = std::move(lane->second.front());
    lane->second.pop_front();
    enqueue(std::move(next));
  }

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
      if (!task.lane.empty()) release(task.lane);
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Task> queue_;
  std::map<std::string, std::deque<Task>> lanes_;
  std::size_t started_ = 0;
  std::size_t idle_ = 0;
};

Pool& pool() {
  // Workers run until the process ends; the pool is never destroyed so that they never see it go.
  static Pool* p = new Pool;
  return *p;
}

}  // namespace

std::size_t worker_count() { return std::max<std::size_t>(4, std::thread::hardware_concurrency()); }

namespace detail {
void run_blocking_erased(std::function<void()> body,
                         std::function<void(std::optional<std::string>)> on_done,
                         std::string lane) {
  pool().submit(Task{std::move(body), std::move(on_done), std::move(lane)});
}
}  // namespace detail

}  // namespace quillmar::shell
