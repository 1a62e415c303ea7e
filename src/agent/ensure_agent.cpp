/*
 * Brings an agent process to the point of answering probes, starting or replacing it as needed.
 * Under a process-wide lock, ensure_agent first removes an old systemd user unit, then settles
 * which packaged file to use and builds the candidate list, and only then probes. With no answer
 * it launches the first executable candidate; with an answer it compares versions and, on a
 * difference, stops the old process and launches the packaged file. Stopping escalates from a
 * request to SIGKILL, with the victims matched through /proc by command line and canonical
 * executable path.
 */
#include "agent/ensure_agent.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>

#include "agent/control_token.h"
#include "agent/loopback_client.h"
#include "lib/process/child_process.h"
#include "shell/core/panic.h"

extern char** environ;

namespace quillmar::agent {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::mutex ensure_agent_lock;

std::optional<fs::path> legacy_unit(const AgentEnvironment& env) {
  if (!env.home) return std::nullopt;
  return *env.home / ".config" / "systemd" / "user" / "quillmar.service";
}

// Up to `steps` times: sleep, then probe. Answers true when a probe failed (the agent is gone).
bool wait_until_gone(const AgentEnvironment& env, int steps, std::chrono::milliseconds period) {
  // The sleep comes first, so even an agent that is already gone costs one period; 20 steps of 250
  // ms are 5 s of sleep, plus the time the probes take.
  for (int i = 0; i < steps; ++i) {
    env.sleep(period);
    if (!probe_agent_status()) return true;
  }
  return false;
}

void remove_legacy_unit(const AgentEnvironment& env) {
  auto unit = legacy_unit(env);
  if (!unit) return;
  fs::path drop_in = *unit;
  drop_in += ".d";
  std::error_code ec;
  if (!fs::is_regular_file(*unit, ec) && !fs::is_directory(drop_in, ec)) return;
  process::run_quiet_with_timeout("systemctl", {"--user", "disable", "--now", "quillmar.service"},
                                  10);
  // The unit is disabled and stopped while its file still exists, since systemctl needs the file
  // to find what to undo; the reload after the removal makes the user manager forget the
  // definition.
  fs::remove(*unit, ec);
  fs::remove_all(drop_in, ec);
  process::run_quiet_with_timeout("systemctl", {"--user", "daemon-reload"}, 10);
  // The outcome is dropped: the wait only gives the stopped agent time to go, so that the later
  // probe in ensure_agent is less likely to take it for a running one.
  wait_until_gone(env, 20, 250ms);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Copies `source` to `target` through a new file in the target's directory that is renamed into
// place, so that whatever lies at `target` (a planted link included) is replaced, not written
// through.
bool copy_replacing(const fs::path& source, const fs::path& target) {
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return false;
  std::string temp = (target.parent_path() / ".quillmar.XXXXXX").string();
  Fd out(::mkostemp(temp.data(), O_CLOEXEC));
  if (out.get() < 0) return false;
  bool ok = true;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (!write_all(out.get(), buffer, static_cast<std::size_t>(n))) {
      ok = false;
      break;
    }
  }
  // mkostemp creates the file with mode 0600, so the execute bits are set while the file still has
  // its temporary name, before the rename makes it visible as the target.
  ok = ok && ::fchmod(out.get(), 0755) == 0;
  // The close stands first in the expression so that it runs even after a failure, and its own
  // error counts because a delayed write error can surface there. Releasing the descriptor keeps
  // the destructor from closing the same number twice.
  ok = ::close(out.release()) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace

std::optional<fs::path> copy_agent_into_home(const fs::path& source, const fs::path& home) {
  auto bin = home / ".quillmar" / "bin";
  std::error_code ec;
  fs::create_directories(bin, ec);
  if (ec) return std::nullopt;
  auto copy = bin / "quillmar";
  if (!copy_replacing(source, copy)) return std::nullopt;
  make_executable(copy);
  return copy;
}

std::optional<fs::path> packaged_agent(const AgentEnvironment& env) {
  std::vector<fs::path> places;
  if (env.executable && env.executable->has_parent_path())
    places.push_back(env.executable->parent_path() / "quillmar");
  if (env.resource_dir) places.push_back(*env.resource_dir / "quillmar");
  std::error_code ec;
  for (const auto& place : places) {
    if (!fs::is_regular_file(place, ec)) continue;
    if (is_executable_file(place)) return place;
    // Only the file's owner or a privileged process may change its mode, so this can fail for a
    // system-wide install; the copy under the home directory is then used instead.
    if (::chmod(place.c_str(), 0755) == 0) return place;
    if (!env.home) return std::nullopt;
    return copy_agent_into_home(place, *env.home);
  }
  return std::nullopt;
}

namespace {

std::vector<std::string> read_command_line(const fs::path& proc_entry) {
  std::ifstream in(proc_entry / "cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < raw.size()) {
    auto end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    words.emplace_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

std::optional<fs::path> canonical_executable(const fs::path& proc_entry) {
  std::error_code ec;
  auto exe = fs::read_symlink(proc_entry / "exe", ec);
  if (ec) return std::nullopt;
  // An agent whose file was since replaced by a new copy (renamed over it) still ran from that
  // path; the kernel marks such a path with this suffix.
  constexpr std::string_view kReplaced = " (deleted)";
  std::string text = exe.string();
  if (text.size() > kReplaced.size() && text.ends_with(kReplaced)) {
    fs::path former(text.substr(0, text.size() - kReplaced.size()));
    // Only the directory is resolved, as the old file itself is gone: "/opt/a/quillmar (deleted)"
    // becomes /opt/a/quillmar, which equals the candidate now at that path.
    auto directory = fs::canonical(former.parent_path(), ec);
    if (ec) return std::nullopt;
    return directory / former.filename();
  }
  auto canonical = fs::canonical(exe, ec);
  if (ec) return std::nullopt;
  return canonical;
}

bool matches_now(const fs::path& proc_entry, const std::vector<fs::path>& canonical_candidates) {
  return is_stale_agent(read_command_line(proc_entry), canonical_executable(proc_entry),
                        canonical_candidates);
}

void replace_running_agent(const AgentEnvironment& env, const std::vector<fs::path>& candidates) {
  // A refused or unsent request skips the first wait of 20 × 250 ms = 5 s but still gets the
  // second, 8 × 250 ms = 2 s, before anything is killed.
  if (shutdown_agent_with_token(read_control_token_at(env.home))) {
    if (wait_until_gone(env, 20, 250ms)) return;
  }
  if (wait_until_gone(env, 8, 250ms)) return;
  kill_stale_agents(candidates);
  // At most 10 × 300 ms = 3 s of sleep; the function returns either way, and the caller goes on to
  // start the new agent.
  for (int i = 0; i < 10; ++i) {
    env.sleep(300ms);
    if (!probe_agent_status()) break;
  }
}

// Starts `<path> agent` as a grandchild that the system adopts, so it is reaped whenever it ends
// and keeps running after we exit. Only async-signal-safe calls happen between fork and exec.
bool spawn_detached_agent(const fs::path& path) {
  std::string program = path.string();
  char agent_word[] = "agent";
  char* argv[] = {program.data(), agent_word, nullptr};
  // The pipe tells the parent how the exec went: a successful exec closes the write end through
  // close-on-exec, while a failed fork or exec writes its errno.
  int status[2];
  if (::pipe2(status, O_CLOEXEC) != 0) return false;
  Fd status_read(status[0]), status_write(status[1]);
  Fd null_device(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (null_device.get() < 0) return false;
  // Worked out before the fork because sysconf is not async-signal-safe; the cap bounds the
  // fallback loop when the limit is huge or unknown.
  long max_fd = ::sysconf(_SC_OPEN_MAX);
  if (max_fd < 0 || max_fd > 65536) max_fd = 65536;

  pid_t middle = ::fork();
  if (middle < 0) return false;
  if (middle == 0) {
    // Unlike fork, _Fork runs no pthread_atfork handlers, which makes it fit for use in the child
    // of a threaded process.
    pid_t agent = ::_Fork();
    if (agent != 0) {
      if (agent < 0) {
        int error = errno;
        (void)!::write(status_write.get(), &error, sizeof error);
      }
      ::_exit(agent < 0 ? 1 : 0);
    }
    // The signal mask and an ignored SIGPIPE would both survive exec, so they are reset or the
    // agent would inherit ours.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null_device.get(), fd);
    // Descriptors from 3 up are marked, not closed, because the status pipe must stay usable until
    // exec in case exec fails.
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      for (int fd = 3; fd < max_fd; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ::execve(program.c_str(), argv, environ);
    int error = errno;
    (void)!::write(status_write.get(), &error, sizeof error);
    ::_exit(127);
  }
  ::close(status_write.release());
  // Our own write end is closed by now, else the read below would never see the end of the pipe.
  // This wait reaps the short-lived middle process.
  int wstatus = 0;
  while (::waitpid(middle, &wstatus, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t n;
  while ((n = ::read(status_read.get(), &error, sizeof error)) < 0 && errno == EINTR) {
  }
  return n == 0;  // the pipe closed on exec: the agent runs
}

}  // namespace

void sleep_whole(std::chrono::milliseconds period) {
  timespec left{static_cast<time_t>(period.count() / 1000),
                static_cast<long>(period.count() % 1000) * 1000000};
  for (;;) {
    // clock_nanosleep returns the error instead of setting errno, and on EINTR stores the time
    // left, so the next turn sleeps just the remainder.
    int rc = clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left);
    if (rc == 0) return;
    if (rc != EINTR) quillmar::shell::panic("failed to sleep");
  }
}

AgentEnvironment AgentEnvironment::current(std::optional<fs::path> resource_dir) {
  AgentEnvironment env;
  if (const char* home = std::getenv("HOME"); home && *home) env.home = fs::path(home);
  if (const char* path = std::getenv("PATH")) env.path = std::string(path);
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) env.executable = exe;
  env.resource_dir = std::move(resource_dir);
  return env;
}

void make_executable(const fs::path& path) { ::chmod(path.c_str(), 0755); }

bool is_executable_file(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

// Order matters, since ensure_agent starts the first executable entry. A PATH of "/a::b:/c" adds
// /a/quillmar and /c/quillmar, in that order, after the fixed places.
std::vector<fs::path> agent_candidates(const std::optional<fs::path>& packaged,
                                       const std::optional<fs::path>& home,
                                       const std::optional<std::string>& path) {
  std::vector<fs::path> out;
  if (packaged) out.push_back(*packaged);
  if (home) {
    out.push_back(*home / ".quillmar" / "bin" / "quillmar");
    out.push_back(*home / ".local" / "bin" / "quillmar");
  }
  out.emplace_back("/usr/local/bin/quillmar");
  if (path) {
    std::size_t start = 0;
    for (;;) {
      auto end = path->find(':', start);
      std::string entry = path->substr(start, end == std::string::npos ? end : end - start);
      if (!entry.empty() && entry.front() == '/') out.push_back(fs::path(entry) / "quillmar");
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return out;
}

std::string packaged_version_from_output(std::string_view output) {
  auto line_end = output.find('\n');
  std::string_view line = output.substr(0, line_end);
  if (line_end != std::string_view::npos && !line.empty() && line.back() == '\r')
    line.remove_suffix(1);
  return std::string(trim_unicode_whitespace(line));
}

// Versions are compared as text for equality, not by order, so a running 1.5.0 gives way to a
// packaged 1.4.0 as well. Blank output leaves the running agent alone, while an empty running
// version loses to any packaged one that is not blank.
bool needs_replacement(std::string_view running, const std::optional<std::string>& output) {
  if (!output) return false;
  auto packaged = packaged_version_from_output(*output);
  return !packaged.empty() && packaged != running;
}

bool is_stale_agent(const std::vector<std::string>& command_line,
                    const std::optional<fs::path>& canonical_executable,
                    const std::vector<fs::path>& canonical_candidates) {
  if (command_line.size() < 2 || command_line[1] != "agent" || !canonical_executable) return false;
  for (const auto& candidate : canonical_candidates)
    if (candidate == *canonical_executable) return true;
  return false;
}

int kill_stale_agents(const std::vector<fs::path>& candidates) {
  std::vector<fs::path> canonical;
  for (const auto& candidate : candidates) {
    std::error_code ec;
    auto resolved = fs::canonical(candidate, ec);
    if (!ec) canonical.push_back(resolved);
  }
  if (canonical.empty()) return -1;
  int killed = 0;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (!matches_now(it->path(), canonical)) continue;
    pid_t pid = static_cast<pid_t>(std::stol(name));
    // Hold the process through a descriptor and look again, so that a process that ended and
    // whose id was reused in between is never signalled.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
      if (matches_now(it->path(), canonical) &&
          ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0)
        ++killed;
      ::close(pidfd);
    } else if (errno == ENOSYS && ::kill(pid, SIGKILL) == 0) {
      ++killed;
    }
  }
  return killed;
}

bool start_agent(const fs::path& path, const Sleeper& sleep) {
  // Success here means just that exec worked; the loop then allows 30 × 500 ms = 15 s of sleep for
  // an answer.
  if (!spawn_detached_agent(path)) return false;
  for (int i = 0; i < 30; ++i) {
    sleep(500ms);
    if (probe_agent_status()) return true;
  }
  return false;
}

bool ensure_agent(const AgentEnvironment& env) {
  std::lock_guard lock(ensure_agent_lock);
  remove_legacy_unit(env);
  auto packaged = packaged_agent(env);
  auto candidates = agent_candidates(packaged, env.home, env.path);

  auto running = probe_agent_status();
  // A second try, so that one failed probe alone does not lead to starting another agent.
  if (!running) running = probe_agent_status();
  if (!running) {
    // Only the first executable candidate is tried; if it does not come up, the later ones are not
    // started.
    for (const auto& candidate : candidates)
      if (is_executable_file(candidate)) return start_agent(candidate, env.sleep);
    return false;
  }
  // With no packaged file there is no version to compare, so whatever answers is kept.
  if (!packaged) return true;
  auto output = process::run_capture_with_timeout(packaged->string(), {"version"}, 5);
  if (!needs_replacement(*running, output)) return true;
  replace_running_agent(env, candidates);
  return start_agent(*packaged, env.sleep);
}

bool ensure_agent(std::optional<fs::path> resource_dir) {
  return ensure_agent(AgentEnvironment::current(std::move(resource_dir)));
}

}  // namespace quillmar::agent
