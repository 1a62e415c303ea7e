// What the window does when the page's web process ends without being asked to: the page loads
// again, unless it has ended too often lately, when a plain message takes its place.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>

namespace quillmar::shell {

// The ends of the page's web process over the last minute.
class PageEnds {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kWindow{60};
  // More ends than this within the window and the page is not loaded again.
  static constexpr std::size_t kReloadsAllowed = 2;

  // Records an end at `now`; answers whether the page may load again.
  bool record(Clock::time_point now);
  // The ends within the window, as of the last record.
  std::size_t recent() const { return ends_.size(); }
  // Forgets every end: the user asked to try again.
  void clear() { ends_.clear(); }

 private:
  std::deque<Clock::time_point> ends_;
};

// Why the web process ended, as the log, the message and the crash note say it: "crashed" or
// "exceeded its memory limit".
std::string page_end_reason(bool memory_limit);

// The message shown instead of the page once it ended too often: a lower-case sentence.
std::string page_ended_message(const std::string& reason, std::size_t times);

}  // namespace quillmar::shell
