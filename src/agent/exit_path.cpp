/*
 * Runs the agent's shutdown on a side thread and bounds how long the exit waits for it, at most 5
 * s of requested sleep.
 */
#include "agent/exit_path.h"

#include <system_error>

#include "agent/loopback_client.h"
#include "shell/core/panic.h"

namespace quillmar::agent {

ExitWait shut_down_agent_at_exit(const Sleeper& sleep) {
  // Shared ownership, as the detached thread may outlive this call.
  auto shutdown_done = std::make_shared<std::atomic<bool>>(false);
  try {
    quillmar::shell::spawn_thread("", 0, [shutdown_done] {
      shutdown_agent_job(shutdown_done);
    }).detach();
  } catch (const std::system_error&) {
    quillmar::shell::panic("failed to spawn thread");
  }
  ExitWait wait;
  for (; wait.sleeps < 50; ++wait.sleeps) {
    if (shutdown_done->load()) break;
    sleep(std::chrono::milliseconds(100));
  }
  wait.finished = shutdown_done->load();
  return wait;
}

}  // namespace quillmar::agent
