// Making sure that the agent installed with the application answers on the loopback address.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::agent {

using Sleeper = std::function<void(std::chrono::milliseconds)>;

// Sleeps the whole period on the calling thread, resuming after interruptions.
void sleep_whole(std::chrono::milliseconds period);

// The places `ensure_agent` looks in and the way it waits, gathered so tests can choose them.
struct AgentEnvironment {
  std::optional<std::filesystem::path> home;          // HOME; absent when unset or empty
  std::optional<std::string> path;                    // PATH; absent when unset
  std::optional<std::filesystem::path> executable;    // the running executable
  std::optional<std::filesystem::path> resource_dir;  // the shell's resource directory
  Sleeper sleep = sleep_whole;

  // The running process's environment and executable, with the shell's resource directory.
  static AgentEnvironment current(std::optional<std::filesystem::path> resource_dir);
};

// Makes sure an agent answers and that it is the packaged version. Takes the process-wide lock
// for the whole call, so concurrent calls run one after another. True when an agent answered;
// never throws except for a failure to build an HTTP client.
bool ensure_agent(const AgentEnvironment& env);
bool ensure_agent(std::optional<std::filesystem::path> resource_dir);

// Starts `<path> agent` detached from us (no descriptors of ours, streams on the null device,
// never a zombie) and waits up to 30 × 500 ms for an agent to answer.
bool start_agent(const std::filesystem::path& path, const Sleeper& sleep = sleep_whole);

// The agent installed with the application: `quillmar` beside the running executable, else in
// the resource directory; the first regular file of the two, made executable when it is not, or
// copied to ~/.quillmar/bin/quillmar when its permissions cannot be changed.
std::optional<std::filesystem::path> packaged_agent(const AgentEnvironment& env);

// Copies the agent to <home>/.quillmar/bin/quillmar through a new file renamed into place, so a
// link planted there is replaced rather than written through; answers the copy.
std::optional<std::filesystem::path> copy_agent_into_home(const std::filesystem::path& source,
                                                          const std::filesystem::path& home);

// Sets the permission bits to 0755; errors are ignored.
void make_executable(const std::filesystem::path& path);

// A regular file (links followed) with at least one execute bit.
bool is_executable_file(const std::filesystem::path& path);

// The ordered places an agent executable may live, repeats kept. Empty and relative PATH entries
// give no candidate, so the agent is never looked up in the working directory.
std::vector<std::filesystem::path> agent_candidates(
    const std::optional<std::filesystem::path>& packaged,
    const std::optional<std::filesystem::path>& home, const std::optional<std::string>& path);

// The version in the output of `<agent> version`: its first line, one carriage return before the
// line feed dropped, trimmed of white space.
std::string packaged_version_from_output(std::string_view output);

// Whether an agent that reports `running` must give way to the packaged agent whose `version`
// run printed `output` (absent: no output).
bool needs_replacement(std::string_view running, const std::optional<std::string>& output);

// Whether a process with this command line and executable is a stale agent: its first argument
// is exactly "agent" and its canonical executable is one of the canonical candidates.
bool is_stale_agent(const std::vector<std::string>& command_line,
                    const std::optional<std::filesystem::path>& canonical_executable,
                    const std::vector<std::filesystem::path>& canonical_candidates);

// Sends SIGKILL to every stale agent in a fresh snapshot of the process table; answers how many
// were signalled, or -1 when no candidate exists to compare with.
int kill_stale_agents(const std::vector<std::filesystem::path>& candidates);

}  // namespace quillmar::agent
