// One running instance per user session: the first process owns the bus name
// "<identifier>.SingleInstance"; a later start forwards its command line and working directory to
// it and ends with status 0 before building any window.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::shell {

// The well-known name and the object path the hand-over uses.
std::string single_instance_bus_name(std::string_view identifier);
std::string single_instance_object_path(std::string_view identifier);

using SecondInstanceCallback = std::function<void(std::vector<std::string> argv, std::string cwd)>;

class SingleInstance {
 public:
  enum class Outcome {
    First,       // this process owns the name and serves later starts
    HandedOver,  // another instance runs and has our arguments: exit with status 0
    NoBus,       // no session bus: run without the hand-over
    Failed,      // forwarding failed; error() is the text of the fatal build error
  };

  // Call on the event-loop thread before the loop runs: the calls of later starts are dispatched
  // on that thread's main context, and `on_second_instance` runs there.
  static std::unique_ptr<SingleInstance> start(std::string_view identifier,
                                               const std::vector<std::string>& argv,
                                               const std::string& cwd,
                                               SecondInstanceCallback on_second_instance);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  Outcome outcome() const { return outcome_; }
  const std::string& error() const { return error_; }

  // Gives the name up at once so that a new instance can take it; the bus also releases it when
  // the process ends.
  void release();

  struct State;

 private:
  SingleInstance() = default;
  Outcome outcome_ = Outcome::NoBus;
  std::string error_;
  std::unique_ptr<State> state_;
};

// Blocks until no process owns the single-instance name (true) or the limit has passed (false).
// Without a session bus there is nobody to wait for: true at once.
bool wait_until_single_instance_free(std::string_view identifier, std::chrono::milliseconds limit);

}  // namespace quillmar::shell
