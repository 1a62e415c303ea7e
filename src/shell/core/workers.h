// The pool of blocking worker threads.
//
// Commands that wait on other programs or on the network run their body on a worker and finish on
// the loop thread. A failure escaping the body goes through the crash-note path once and becomes
// the task's failure text; it ends only that task.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quillmar::shell {

// A task's outcome: its value, or the text of the failure that ended it.
template <class T>
class Outcome {
 public:
  static Outcome success(T value) { return Outcome(std::in_place_index<0>, std::move(value)); }
  static Outcome failure(std::string text) {
    return Outcome(std::in_place_index<1>, std::move(text));
  }
  bool ok() const { return state_.index() == 0; }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  const std::string& error() const { return std::get<1>(state_); }

 private:
  template <std::size_t I, class V>
  Outcome(std::in_place_index_t<I> i, V&& v) : state_(i, std::forward<V>(v)) {}
  std::variant<T, std::string> state_;
};

namespace detail {
// Runs `body` on a worker under `guard`; then `on_done(failure)` on the loop thread, where
// `failure` is empty when the body returned normally. Bodies of one non-empty lane run one at a
// time, in the order given.
void run_blocking_erased(std::function<void()> body,
                         std::function<void(std::optional<std::string> failure)> on_done,
                         std::string lane);
}  // namespace detail

// Runs `body` on a worker thread, then `on_done` with its outcome on the loop thread. When the loop
// has ended by then, `on_done` is dropped.
//
// Bodies given the same non-empty `lane` run one after another, in the order given. One that waits
// for its lane holds no worker, so work that would otherwise queue on a lock of its own never keeps
// the pool from other tasks.
template <class T>
void run_blocking(std::function<T()> body, std::function<void(Outcome<T>)> on_done,
                  std::string lane = {}) {
  auto slot = std::make_shared<std::optional<T>>();
  detail::run_blocking_erased(
      [slot, body = std::move(body)] { slot->emplace(body()); },
      [slot, on_done = std::move(on_done)](std::optional<std::string> failure) {
        if (failure) on_done(Outcome<T>::failure(std::move(*failure)));
        else on_done(Outcome<T>::success(std::move(**slot)));
      },
      std::move(lane));
}

// Number of worker threads the pool starts (lazily, on the first task).
std::size_t worker_count();

}  // namespace quillmar::shell
