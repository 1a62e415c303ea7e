// The native side's whole client of the agent's HTTP API on the loopback interface.
//
// Nothing is kept between calls: the control token is read afresh and every request gets a new
// client with a 5-second time-out. Failures are silent and become the fallbacks named below.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace quillmar::agent {

inline constexpr const char* AGENT_BASE_URL = "http://127.0.0.1:36121";

// GET /api/status without a token. Answers `daemonVersion` ("" when absent), or nothing when the
// agent did not answer, answered 400-599 or sent a body that does not read as a status answer.
std::optional<std::string> probe_agent_status();

// POST /api/shutdown with the control token; true exactly for a 2xx answer. Without a usable
// token nothing is sent and the answer is false.
bool shutdown_agent();
bool shutdown_agent_with_token(const std::optional<std::string>& token);

// POST /api/sessions/terminate-all with the control token; the outcome is dropped. Blocks for the
// whole request. Without a usable token nothing is sent.
void terminate_all_sessions();

using ShutdownDone = std::shared_ptr<std::atomic<bool>>;

// Body of the agent shutdown thread: asks the agent to shut down, then sets `shutdown_done`
// whatever the outcome.
void shutdown_agent_job(ShutdownDone shutdown_done);

}  // namespace quillmar::agent
