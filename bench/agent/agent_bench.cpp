// ensure_agent when the right agent already answers, against the floor of what it cannot avoid:
// one bare GET /api/status and one `<agent> version` run, measured in the same run.
//   agent_bench <fake agent executable> [runs]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent/ensure_agent.h"
#include "agent/loopback_client.h"

// Copies the given executable into a scratch directory, starts it as an agent and then takes
// paired timings: the bare status request plus version run first, ensure_agent right after. The
// agent port has to be free before the spawn, and the agent gets time to answer before the first
// pass. Medians of both series give the ratio, which decides the exit code together with the
// success of every pass. The agent is killed and reaped before its directory is removed.
extern char** environ;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Reads until the peer closes the connection, so the time covers the whole exchange and not just
// the first bytes of the answer.
bool bare_status_get() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(36121);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  const char request[] = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:36121\r\n\r\n";
  // The size less one leaves out the string's terminating NUL. MSG_NOSIGNAL makes a closed peer a
  // failed send instead of a SIGPIPE that ends the benchmark.
  ok = ok && ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) == sizeof request - 1;
  char buffer[4096];
  std::string response;
  ssize_t n;
  while (ok && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) response.append(buffer, n);
  ::close(fd);
  return ok && response.rfind("HTTP/1.1 200", 0) == 0;
}

// `<agent> version` with its output on a pipe, waited for with a plain blocking wait.
bool bare_version_run(const std::string& program) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on descriptor 1 loses close-on-exec, while both original pipe ends close in the
  // child at exec. The parent must close its own write end before reading, or the read loop would
  // never see end of file.
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("version"), nullptr};
  pid_t pid;
  bool ok = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  char buffer[4096];
  std::string out;
  ssize_t n;
  while (ok && (n = ::read(ends[0], buffer, sizeof buffer)) > 0) out.append(buffer, n);
  ::close(ends[0]);
  int status = 0;
  // Waits only after the pipe is drained: a child with more output than the pipe holds would block
  // on writing and never exit.
  if (ok) ::waitpid(pid, &status, 0);
  return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0 && !out.empty();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // An even count averages the two middle values: 1, 2, 4, 9 gives 3.
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: agent_bench <fake agent executable> [runs]\n");
    return 2;
  }
  // A given count is raised to at least 10, so "5" and text that is no number both run 10.
  const int runs = argc > 2 ? std::max(10, std::atoi(argv[2])) : 15;
  std::string templ = (fs::temp_directory_path() / "agent-bench-XXXXXX").string();
  // mkdtemp writes the final name over the X's, hence the writable buffer.
  fs::path root = ::mkdtemp(templ.data());
  fs::path app = root / "app", home = root / "home";
  fs::create_directories(app);
  fs::create_directories(home);
  fs::copy_file(argv[1], app / "quillmar");
  fs::permissions(app / "quillmar", fs::perms::owner_all);
  std::ofstream(app / "version-output") << "1.0.0\n";

  // An agent already on the port would be measured in place of the one started below.
  if (quillmar::agent::probe_agent_status()) {
    std::fprintf(stderr, "something already answers on the agent port\n");
    fs::remove_all(root);
    return 2;
  }
  pid_t agent;
  std::string program = (app / "quillmar").string();
  char* agent_argv[] = {program.data(), const_cast<char*>("agent"), nullptr};
  posix_spawn(&agent, program.c_str(), nullptr, nullptr, agent_argv, environ);
  // Up to 250 pauses of 20 ms, about five seconds besides the probes' own time.
  for (int i = 0; i < 250 && !quillmar::agent::probe_agent_status(); ++i) ::usleep(20000);

  quillmar::agent::AgentEnvironment env;
  env.home = home;
  env.path = "/usr/bin:/bin";
  env.executable = app / "quillmar-desktop";

  std::vector<double> floor, measured;
  bool all_ok = true;
  for (int i = 0; i < runs + 2; ++i) {
    auto t0 = Clock::now();
    // Both calls run unconditionally, so a failed request cannot skip the version run and shorten
    // the floor.
    bool got = bare_status_get();
    bool version = bare_version_run(program);
    auto t1 = Clock::now();
    bool ok = quillmar::agent::ensure_agent(env);
    auto t2 = Clock::now();
    all_ok = all_ok && got && version && ok;
    if (i < 2) continue;  // warm-up
    floor.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    measured.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  ::kill(agent, SIGKILL);
  ::waitpid(agent, nullptr, 0);
  fs::remove_all(root);

  // A floor of 10 ms and a median of 11.5 ms give 1.15 and pass; 12.5 ms gives 1.25 and exits with
  // 1.
  double f = median(floor), m = median(measured), ratio = m / f;
  std::printf("ensure_agent with the right agent running (median of %d runs)\n", runs);
  std::printf("  floor (bare GET /api/status + `quillmar version`): %.2f ms\n", f);
  std::printf("  ensure_agent:                                     %.2f ms\n", m);
  std::printf("  ratio: %.2fx (target <= 1.20x) %s\n", ratio, ratio <= 1.2 ? "ok" : "OVER TARGET");
  if (!all_ok) std::printf("  some runs failed\n");
  return all_ok && ratio <= 1.2 ? 0 : 1;
}
