/*
 * Counts web process ends in a sliding one-minute window and words the texts about them.
 */
#include "shell/core/page_ends.h"

namespace quillmar::shell {

// Ends at 0, 5 and 60 s leave two: the first is exactly 60 s old and goes.
bool PageEnds::record(Clock::time_point now) {
  while (!ends_.empty() && now - ends_.front() >= kWindow) ends_.pop_front();
  ends_.push_back(now);
  return ends_.size() <= kReloadsAllowed;
}

std::string page_end_reason(bool memory_limit) {
  return memory_limit ? "exceeded its memory limit" : "crashed";
}

std::string page_ended_message(const std::string& reason, std::size_t times) {
  return "the page stopped working: its web process " + reason + " " + std::to_string(times) +
         " times within a minute";
}

}  // namespace quillmar::shell
