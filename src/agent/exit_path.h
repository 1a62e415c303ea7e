// The agent's part of the application's exit.
#pragma once

#include "agent/ensure_agent.h"

namespace quillmar::agent {

struct ExitWait {
  int sleeps = 0;         // how many 100 ms sleeps the wait took (at most 50)
  bool finished = false;  // whether the shutdown request had finished when the wait ended
};

// Called by the run-event callback on the Exit event, on the event-loop thread. Starts a detached
// thread that asks the agent to shut down and then sets the shared flag whatever the outcome, and
// waits for the flag in at most 50 steps of 100 ms, checking before each sleep. A thread that
// cannot be created is fatal ("failed to spawn thread").
ExitWait shut_down_agent_at_exit(const Sleeper& sleep = sleep_whole);

}  // namespace quillmar::agent
