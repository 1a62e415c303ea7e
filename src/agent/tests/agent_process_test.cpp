// Ensuring the agent, the loopback client and the exit path against the fake agent executable on
// the fixed agent port. Every test has its own throw-away HOME and directories.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "agent/control_token.h"
#include "agent/ensure_agent.h"
#include "agent/exit_path.h"
#include "agent/loopback_client.h"
#include "lib/commands/commands.h"
#include "shell/core/loop.h"
#include "shell/core/workers.h"
#include "testing/unit_test_support.h"

// posix_spawn takes the environment as an argument; passing this one hands the fakes the HOME and
// PATH that SetUp put in place.
extern char** environ;

namespace fs = std::filesystem;
using namespace quillmar::agent;
using namespace std::chrono_literals;

using quillmar::test_support::write_file;

using quillmar::test_support::read_file;

namespace {

// The search resumes one character after each match, so overlapping matches count: "aa" occurs
// twice in "aaa".
int count(const std::string& text, const std::string& needle) {
  int n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// The state letter stands two characters after the last ')' in the stat line. The search runs from
// the end because the process name, itself in parentheses, may contain ')' or spaces: "42 (a) b) S
// 1" gives 'S'. A zombie counts as dead, since a killed child keeps its /proc entry until it is
// reaped.
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  return close != std::string::npos && line[close + 2] != 'Z';
}

// A throw-away world for one test: directories for the places an agent can lie, a fake systemctl,
// and an AgentEnvironment that points to them. Tests install copies of the fake agent, steer them
// with files beside them and read back the logs they write. The agent port is shared by the whole
// machine, so these tests cannot run in parallel with each other, and each must leave the port
// silent.
class AgentWorld : public ::testing::Test {
 protected:
  // `path_bin` is the PATH that ensure_agent searches, handed over in `env`; `tools` goes on the
  // process's real PATH, where the fake systemctl is found. An agent in `app` is the packaged one,
  // as it lies beside `env.executable`.
  fs::path root, home, app, path_bin, tools;
  AgentEnvironment env;
  // Processes we spawned and have not reaped yet. Whoever reaps one must erase it, or TearDown
  // would signal a pid that may belong to another process by then.
  std::vector<pid_t> children;
  std::mutex sleeps_mutex;
  // One entry for each env.sleep call, naming the calling thread. Empty means that ensure_agent
  // never waited.
  std::vector<std::thread::id> sleepers;

  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "agent-world-XXXXXX").string();
    // mkdtemp fills in the X's in place, so it needs the string's own writable buffer.
    root = ::mkdtemp(templ.data());
    home = root / "home";
    app = root / "app";
    path_bin = root / "path-bin";
    tools = root / "tools";
    for (const auto& d : {home, app, path_bin, tools}) fs::create_directories(d);
    // The script only appends its arguments to systemctl.log, so a missing log proves that
    // systemctl was never run.
    write_file(tools / "systemctl",
               "#!/bin/sh\necho \"$*\" >> '" + (root / "systemctl.log").string() + "'\n");
    fs::permissions(tools / "systemctl", fs::perms::owner_all);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("PATH", (tools.string() + ":/usr/bin:/bin").c_str(), 1);
    env.home = home;
    env.path = path_bin.string();
    env.executable = app / "quillmar-desktop";
    // Waits are cut to a fifth: the steps and their order are what these tests look at.
    env.sleep = [this](std::chrono::milliseconds period) {
      {
        // Two threads may sleep at once. The lock covers only the record, not the sleep, so one
        // caller's wait does not hold up the other.
        std::lock_guard lock(sleeps_mutex);
        sleepers.push_back(std::this_thread::get_id());
      }
      sleep_whole(period / 5);
    };
    // An agent left from elsewhere would answer the probes in place of the fakes. A fatal failure
    // here keeps the test body from running.
    ASSERT_FALSE(probe_agent_status()) << "something already answers on the agent port";
  }

  // The order matters: the logs and executables under `root` are what identify agents that are not
  // our children, so these are stopped before the directory is removed.
  void TearDown() override {
    for (pid_t pid : children) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    // Agents started by the code under test are not our children; find them by their runs.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
      if (it->path().filename() != "runs.log") continue;
      std::istringstream lines(read_file(it->path()));
      std::string word;
      pid_t pid;
      // The word after "agent" is the pid: "agent 4242" yields 4242. Other words are skipped.
      while (lines >> word)
        if (word == "agent" && lines >> pid) stop_foreign(pid);
    }
    // Waits up to 2 seconds (100 times 20 ms) for the port to fall silent, which the next SetUp
    // insists on.
    for (int i = 0; i < 100 && probe_agent_status(); ++i) sleep_whole(20ms);
    fs::remove_all(root);
  }

  // A logged pid may have ended and been reused, so only a process whose executable lies under
  // `root` is killed. The prefix still matches when the kernel adds " (deleted)" to the path of a
  // replaced file. waitpid works only for children, hence the polling of /proc.
  void stop_foreign(pid_t pid) {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec || exe.string().rfind(root.string(), 0) != 0) return;
    ::kill(pid, SIGKILL);
    for (int i = 0; i < 100 && alive(pid); ++i) sleep_whole(10ms);
  }

  // A copy of the fake agent executable as <dir>/quillmar, configured by files beside it.
  fs::path install_fake(const fs::path& dir, const std::string& version = "1.0.0\n") {
    fs::create_directories(dir);
    // A real copy rather than a link, so that /proc/<pid>/exe names this directory, which
    // stop_foreign relies on.
    fs::copy_file(FAKE_QUILLMAR, dir / "quillmar", fs::copy_options::overwrite_existing);
    fs::permissions(dir / "quillmar",
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    write_file(dir / "version-output", version);
    return dir / "quillmar";
  }

  // Returns at once, without waiting for the program to be ready; TearDown ends it if the test
  // does not.
  pid_t run(const fs::path& program, const char* argument) {
    pid_t pid;
    std::string p = program.string();
    char* argv[] = {p.data(), const_cast<char*>(argument), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    EXPECT_EQ(posix_spawn(&pid, p.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    children.push_back(pid);
    return pid;
  }

  // Starts `<program> agent` ourselves and waits until it answers.
  pid_t start_fake_agent(const fs::path& program) {
    pid_t pid = run(program, "agent");
    // A spawned process is not yet listening, so this polls for up to 5 seconds (250 times 20 ms).
    // Without the wait, ensure_agent could find no agent and take the wrong path.
    for (int i = 0; i < 250 && !probe_agent_status(); ++i) sleep_whole(20ms);
    EXPECT_TRUE(probe_agent_status());
    return pid;
  }

  void set_token(const std::string& bytes) {
    write_file(home / ".quillmar" / "control-token", bytes);
  }

  // Whether `pid`, our child, was ended by SIGKILL (reaping it).
  bool killed(pid_t pid) {
    int status = 0;
    // Polls for about a second instead of blocking, so an agent that survives fails the test
    // rather than hanging it.
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(children, pid);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      }
      sleep_whole(10ms);
    }
    return false;
  }

  // The counterpart of killed(): true for an exit of the agent's own accord, whatever the code,
  // and false when a signal ended it. This tells an obeyed shutdown request from a kill.
  bool exited(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(children, pid);
        return WIFEXITED(status);
      }
      sleep_whole(10ms);
    }
    return false;
  }
};

// The file on PATH has the right name but no execute permission, so no candidate remains and
// ensure_agent returns without a single wait.
TEST_F(AgentWorld, NoAgentAnywhereGivesFalseAndStartsNothing) {
  write_file(path_bin / "quillmar", "not executable");
  EXPECT_FALSE(ensure_agent(env));
  EXPECT_FALSE(fs::exists(path_bin / "runs.log"));
  EXPECT_TRUE(sleepers.empty());
  EXPECT_FALSE(fs::exists(root / "systemctl.log"));
}

// With nothing in `app`, ~/.local/bin comes before the PATH entries, so the second copy must stay
// unused.
TEST_F(AgentWorld, StartsTheFirstExecutableCandidateWhenNoneAnswers) {
  install_fake(home / ".local" / "bin");
  install_fake(path_bin);
  // A descriptor of ours without close-on-exec must not reach the agent.
  ASSERT_EQ(::dup2(STDERR_FILENO, 77), 77);
  bool started = ensure_agent(env);
  ::close(77);
  EXPECT_TRUE(started);
  auto runs = read_file(home / ".local" / "bin" / "runs.log");
  EXPECT_EQ(count(runs, "agent "), 1);
  EXPECT_FALSE(fs::exists(path_bin / "runs.log"));

  // "agent 4242\n" is cut after the space, and stoi stops at the line feed.
  pid_t agent = std::stoi(runs.substr(runs.find(' ') + 1));
  auto proc = fs::path("/proc") / std::to_string(agent);
  std::ifstream status(proc / "status");
  std::string line;
  // Stops at the "PPid:" line, whose number starts after five characters; stoi skips the tab in
  // between.
  while (std::getline(status, line) && line.rfind("PPid:", 0) != 0) {
  }
  EXPECT_NE(std::stoi(line.substr(5)), ::getpid()) << "the agent must not be our child";
  // The agent may hold /dev/null as 0 to 2 and sockets above that. A leaked 77 would show up here
  // as whatever our stderr points to.
  for (const auto& fd : fs::directory_iterator(proc / "fd")) {
    std::error_code gone;  // a connection may close while we look
    auto target = fs::read_symlink(fd.path(), gone).string();
    if (gone) continue;
    int number = std::stoi(fd.path().filename().string());
    if (number <= 2) {
      EXPECT_EQ(target, "/dev/null");
    } else {
      EXPECT_EQ(target.rfind("socket:", 0), 0u) << number << " -> " << target;
    }
  }
}

// Without a packaged agent there is no version to compare with, so even 0.1.0 stays. The log holds
// just the line from our own start, so no version run was made either.
TEST_F(AgentWorld, RunningAgentWithoutPackagedAgentIsKeptWithoutRunningAnything) {
  auto other = install_fake(root / "elsewhere", "0.1.0\n");
  start_fake_agent(other);
  EXPECT_TRUE(ensure_agent(env));
  EXPECT_EQ(read_file(root / "elsewhere" / "runs.log"),
            "agent " + std::to_string(children[0]) + "\n");
  EXPECT_TRUE(sleepers.empty());
}

struct KeepCase {
  const char* name;
  std::string version_output;
  int exit_status;
};

// Only a successful run with readable, non-blank output can lead to a replacement. "2.0.0" differs
// from the running 1.0.0, yet with exit status 1 or a stray byte after it, it counts as unknown.
TEST_F(AgentWorld, SameOrUnknownPackagedVersionKeepsTheRunningAgent) {
  auto running = install_fake(root / "running", "1.0.0\n");
  pid_t pid = start_fake_agent(running);
  install_fake(app);
  const KeepCase cases[] = {
      {"same version", "1.0.0\n", 0},
      {"carriage return and line feed", "1.0.0\r\n", 0},
      {"blanks around it", "  1.0.0 \nbuilt today\n", 0},
      {"empty output", "", 0},
      {"blank first line", "\r\n2.0.0\n", 0},
      {"failing version run", "2.0.0\n", 1},
      {"not UTF-8", "2.0.0\xff\n", 0},
  };
  // One running agent serves all the rows, so each row also depends on the earlier ones having
  // left it alive.
  for (const auto& c : cases) {
    write_file(app / "version-output", c.version_output);
    write_file(app / "version-exit", std::to_string(c.exit_status));
    EXPECT_TRUE(ensure_agent(env)) << c.name;
    EXPECT_TRUE(alive(pid)) << c.name;
  }
  // Seven rows, one version run each: the packaged agent is asked afresh on every call, but never
  // started as an agent.
  EXPECT_EQ(count(read_file(app / "runs.log"), "version"), 7);
  EXPECT_EQ(count(read_file(app / "runs.log"), "agent"), 0);
  EXPECT_EQ(count(read_file(root / "running" / "requests.log"), "POST"), 0);
  EXPECT_TRUE(sleepers.empty());
}

struct ReplaceCase {
  const char* name;
  const char* agent_mode;
  const char* reported_version;
};

// The second row reports no version although its file says 1.0.0, the same as the packaged agent.
// The status then reads as "", which differs from 1.0.0 and so leads to a replacement.
TEST_F(AgentWorld, OtherVersionIsShutDownAndThePackagedAgentStarted) {
  const ReplaceCase cases[] = {
      {"older version", "normal", "0.9.0"},
      {"status without a version", "no-version", "1.0.0"},
  };
  set_token("secret-token\n");
  install_fake(app, "1.0.0\n");
  for (const auto& c : cases) {
    auto dir = root / c.name;
    auto running = install_fake(dir, std::string(c.reported_version) + "\n");
    write_file(dir / "agent-mode", c.agent_mode);
    pid_t old = start_fake_agent(running);

    EXPECT_TRUE(ensure_agent(env)) << c.name;
    // A plain exit shows that the old agent followed the request and did not have to be killed.
    EXPECT_TRUE(exited(old)) << c.name;
    auto log = read_file(dir / "requests.log");
    EXPECT_EQ(count(log, "POST /api/shutdown"), 1) << c.name;
    EXPECT_NE(log.find("POST /api/shutdown HTTP/1.1\r\n"), std::string::npos) << log;
    // The leading line break ties each match to the start of a header line; the positions are
    // compared below to fix the order of the two. The token's own line feed must be gone.
    auto content_type = log.find("\r\ncontent-type: application/json\r\n");
    auto authorization = log.find("\r\nauthorization: Bearer secret-token\r\n");
    EXPECT_NE(content_type, std::string::npos) << log;
    EXPECT_NE(authorization, std::string::npos) << log;
    EXPECT_LT(content_type, authorization) << log;
    EXPECT_NE(log.find("body: {}\r\n"), std::string::npos) << log;
    EXPECT_EQ(probe_agent_status(), "1.0.0") << c.name;

    // The packaged agent now runs; stop it for the next case.
    EXPECT_TRUE(shutdown_agent());
    // The next row starts its own fake on the same port, so this one has to release it first.
    for (int i = 0; i < 100 && probe_agent_status(); ++i) sleep_whole(20ms);
  }
  // One start for each of the two rows.
  EXPECT_EQ(count(read_file(app / "runs.log"), "agent "), 2);
}

// Three processes tell the two conditions apart: a candidate's executable run as "agent", the same
// executable run as "idle", and an agent outside the candidates. Only the first meets both and may
// be killed.
TEST_F(AgentWorld, StaleAgentIgnoringShutdownIsKilledOnlyWhenItIsACandidateAgent) {
  set_token("tok");
  install_fake(app, "2.0.0\n");
  auto stale = install_fake(path_bin, "1.0.0\n");
  // Makes the fake stay up after the request, so that only a kill can free the port.
  write_file(path_bin / "ignore-shutdown", "");
  pid_t stale_agent = start_fake_agent(stale);
  // The same executable with another first argument, and an agent outside the candidates.
  pid_t same_executable = run(stale, "idle");
  auto outside = install_fake(root / "outside");
  write_file(root / "outside" / "agent-idle", "");
  pid_t outside_agent = run(outside, "agent");

  EXPECT_TRUE(ensure_agent(env));
  EXPECT_TRUE(killed(stale_agent));
  EXPECT_TRUE(alive(same_executable));
  EXPECT_TRUE(alive(outside_agent));
  // The polite request still comes first, and only once.
  EXPECT_EQ(count(read_file(path_bin / "requests.log"), "POST /api/shutdown"), 1);
  EXPECT_EQ(probe_agent_status(), "2.0.0");
}

TEST_F(AgentWorld, StaleAgentWhoseFileWasReplacedByANewCopyIsKilled) {
  set_token("tok");
  install_fake(app, "2.0.0\n");
  auto stale = install_fake(path_bin, "1.0.0\n");
  write_file(path_bin / "ignore-shutdown", "");
  pid_t stale_agent = start_fake_agent(stale);
  // A running executable cannot be opened for writing on Linux, so the new copy is moved over the
  // name. The old process keeps the old file, and its /proc/<pid>/exe link then ends in "
  // (deleted)"; comparing that text as it stands with a candidate's path would miss the agent.
  fs::copy_file(stale, path_bin / "new-copy");
  fs::rename(path_bin / "new-copy", stale);

  EXPECT_TRUE(ensure_agent(env));
  EXPECT_TRUE(killed(stale_agent));
  EXPECT_EQ(probe_agent_status(), "2.0.0");
}

// The call that goes second must find the first one's agent, see the same version and keep it.
TEST_F(AgentWorld, ConcurrentCallsRunOneAfterAnother) {
  install_fake(app, "1.0.0\n");
  bool first = false, second = false;
  std::thread a([&] { first = ensure_agent(env); });
  std::thread b([&] { second = ensure_agent(env); });
  a.join();
  b.join();
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  // Unserialised, both calls would find no agent and start one each.
  EXPECT_EQ(count(read_file(app / "runs.log"), "agent "), 1);
  // The sleeps of one call never interleave with those of the other.
  int switches = 0;
  // Counts changes of thread between neighbouring entries: A A B B gives 1, while A B A gives 2
  // and fails. A second call that never slept gives 0.
  for (std::size_t i = 1; i < sleepers.size(); ++i) switches += sleepers[i] != sleepers[i - 1];
  EXPECT_LE(switches, 1);
}

// Repair clicks arrive faster than the agent can be checked: every `ensure_agent_running` runs
// on the pool, but those waiting for their turn must leave workers to the other commands.
TEST_F(AgentWorld, RepairsWaitingForTheirTurnLeaveWorkersToOtherCommands) {
  // This thread plays the main loop; the answers arrive while pump_until runs the default GLib
  // context.
  quillmar::shell::loop_control::claim_loop_thread();
  auto running = install_fake(root / "running", "1.0.0\n");
  start_fake_agent(running);
  install_fake(app, "1.0.0\n");
  // Each run asks the packaged agent for its version, which takes a while here.
  write_file(app / "version-sleep", "3");

  quillmar::commands::CommandServices services;
  services.ensure_agent = [this] { return ensure_agent(env); };
  services.probe_panel_dark = [] { return false; };
  // One more than the workers: with 4 workers there are 5 repairs, so if each held a worker while
  // waiting, none would be free for the panel command.
  const std::size_t repairs = quillmar::shell::worker_count() + 1;
  // Sized once and never grown, because each call keeps a reference to its own element until it is
  // answered.
  std::vector<std::optional<quillmar::commands::Json>> answers(repairs);
  std::optional<quillmar::commands::Json> panel;
  auto call = [](std::string name, std::optional<quillmar::commands::Json>& answer) {
    quillmar::commands::CommandCall c;
    c.name = std::move(name);
    c.resolve = [&answer](quillmar::commands::Json v) { answer = std::move(v); };
    // A rejection is stored as an answer as well, so the test fails with the message instead of
    // running into the time limit.
    c.reject = [&answer](std::string e) { answer = "rejected: " + e; };
    return c;
  };
  for (auto& answer : answers) {
    ASSERT_TRUE(run_app_command(call("ensure_agent_running", answer), services));
  }
  ASSERT_TRUE(run_app_command(call("os_panel_is_dark", panel), services));
  auto answered = [&] {
    return std::count_if(answers.begin(), answers.end(),
                         [](const auto& a) { return a.has_value(); });
  };
  // Gives up after about a minute (60,000 turns of 1 ms) and sleeps only when the context had
  // nothing to do.
  auto pump_until = [](const std::function<bool()>& done) {
    for (int i = 0; i < 60'000 && !done(); ++i) {
      if (!g_main_context_iteration(nullptr, FALSE)) sleep_whole(1ms);
    }
    return done();
  };

  ASSERT_TRUE(pump_until([&] { return panel.has_value(); }));
  EXPECT_EQ(*panel, false);
  // The panel command was queued last but answered first, while the slow version run still held up
  // the repairs.
  EXPECT_EQ(answered(), 0) << "the panel's answer waited for repairs to finish";

  // Once the first run is under way, the delay is taken away, so the remaining repairs do not each
  // have to sit through it.
  ASSERT_TRUE(pump_until([&] { return count(read_file(app / "runs.log"), "version") > 0; }));
  fs::remove(app / "version-sleep");
  ASSERT_TRUE(pump_until([&] { return answered() == static_cast<long>(repairs); }));
  for (const auto& answer : answers) EXPECT_EQ(*answer, true);
  // Each repair still did its own full run.
  EXPECT_EQ(count(read_file(app / "runs.log"), "version"), static_cast<int>(repairs));
}

struct LegacyCase {
  const char* name;
  bool unit_file;
  bool drop_in;
  bool unit_link;
};

// No agent is installed, so ensure_agent returns false in each row, yet the old unit is cleaned up
// all the same. Either a unit file, a link or a drop-in directory is enough to trigger it.
TEST_F(AgentWorld, LegacyUnitIsDisabledAndRemoved) {
  const LegacyCase cases[] = {
      {"unit file", true, false, false}, {"drop-in only", false, true, false},
      {"both", true, true, false},       {"unit is a link to a file", false, false, true},
      {"neither", false, false, false},
  };
  auto units = home / ".config" / "systemd" / "user";
  for (const auto& c : cases) {
    // The fake systemctl appends, so the log is removed to keep the rows apart.
    fs::remove(root / "systemctl.log");
    fs::create_directories(units);
    if (c.unit_file) write_file(units / "quillmar.service", "[Service]\n");
    if (c.drop_in) write_file(units / "quillmar.service.d" / "override.conf", "[Service]\n");
    if (c.unit_link) {
      write_file(root / "real.service", "[Service]\n");
      fs::create_symlink(root / "real.service", units / "quillmar.service");
    }
    bool legacy = c.unit_file || c.drop_in || c.unit_link;

    EXPECT_FALSE(ensure_agent(env)) << c.name;
    EXPECT_EQ(read_file(root / "systemctl.log"),
              legacy ? "--user disable --now quillmar.service\n--user daemon-reload\n" : "")
        << c.name;
    // symlink_status looks at the link itself; following it would report a dangling link as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(units / "quillmar.service"))) << c.name;
    EXPECT_FALSE(fs::exists(units / "quillmar.service.d")) << c.name;
    if (c.unit_link) {
      // Only the link may be deleted, not the file it points to.
      EXPECT_TRUE(fs::exists(root / "real.service"));
    }
  }
}

// HOME still names the directory with the unit and an installed agent. Nothing there may be
// touched, because ensure_agent must go by `env.home` and not by the variable.
TEST_F(AgentWorld, UnsetHomeSkipsTheLegacyUnitAndTheHomeCandidates) {
  install_fake(home / ".local" / "bin");
  write_file(home / ".config" / "systemd" / "user" / "quillmar.service", "[Service]\n");
  env.home.reset();
  EXPECT_FALSE(ensure_agent(env));
  EXPECT_FALSE(fs::exists(root / "systemctl.log"));
  EXPECT_FALSE(fs::exists(home / ".local" / "bin" / "runs.log"));
}

// A probe that honoured the proxy variables would be sent to port 9 instead of the agent, so the
// "normal" row would fail.
TEST_F(AgentWorld, StatusProbeReadsTheAnswerStrictlyAndIgnoresProxies) {
  auto agent = install_fake(root / "agent", "3.1.4\n");
  start_fake_agent(agent);
  ::setenv("http_proxy", "http://127.0.0.1:9", 1);
  ::setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"normal", "3.1.4"},
      {"no-version", ""},
      {"error", std::nullopt},
      {"garbage", std::nullopt},
  };
  for (const auto& [mode, expected] : cases) {
    // The agent is not restarted between rows; the fake goes by the file's current content.
    write_file(root / "agent" / "agent-mode", mode);
    EXPECT_EQ(probe_agent_status(), expected) << mode;
  }
  ::unsetenv("http_proxy");
  ::unsetenv("ALL_PROXY");
  EXPECT_EQ(read_file(root / "agent" / "requests.log").find("authorization"), std::string::npos);
}

// Any 2xx status means success and the others failure. The fake ignores the request itself, so one
// process can answer all the rows.
TEST_F(AgentWorld, ShutdownAnswerFollowsTheStatus) {
  set_token("tok");
  auto agent = install_fake(root / "agent");
  write_file(root / "agent" / "ignore-shutdown", "");
  start_fake_agent(agent);
  const std::pair<int, bool> cases[] = {
      {200, true}, {204, true}, {401, false}, {404, false}, {500, false}};
  for (const auto& [status, expected] : cases) {
    write_file(root / "agent" / "shutdown-status", std::to_string(status));
    EXPECT_EQ(shutdown_agent(), expected) << status;
  }
  fs::remove(home / ".quillmar" / "control-token");
  EXPECT_FALSE(shutdown_agent());
  // Five rows, five requests: the call without a token returned false before sending anything.
  EXPECT_EQ(count(read_file(root / "agent" / "requests.log"), "POST /api/shutdown"), 5);
}

// The status line decides alone. Reading on to the end of the body would run into the time limit
// and turn the 200 into a failure.
TEST_F(AgentWorld, ShutdownGoesByTheStatusWithoutWaitingForTheBody) {
  set_token("tok");
  auto agent = install_fake(root / "agent");
  write_file(root / "agent" / "ignore-shutdown", "");
  write_file(root / "agent" / "shutdown-trickle", "");
  start_fake_agent(agent);
  // The body would take longer than the request's 5-second limit.
  for (const auto& [status, expected] : {std::pair{200, true}, std::pair{503, false}}) {
    write_file(root / "agent" / "shutdown-status", std::to_string(status));
    EXPECT_EQ(shutdown_agent(), expected) << status;
  }
}

// These control characters sit inside the token, where trimming does not reach them. Sent as they
// are, "ab\r\nX-Injected: 1" would add a header line of its own, so both senders must drop the
// request before it leaves.
TEST_F(AgentWorld, TokenThatCannotStandInAHeaderSendsNothing) {
  auto agent = install_fake(root / "agent");
  start_fake_agent(agent);
  for (const char* token : {"ab\ncd", "ab\rcd", "ab\r\nX-Injected: 1", "a\x01z", "a\x7fz"}) {
    set_token(token);
    EXPECT_FALSE(shutdown_agent()) << token;
    terminate_all_sessions();
  }
  set_token("");
  terminate_all_sessions();
  EXPECT_EQ(count(read_file(root / "agent" / "requests.log"), "POST"), 0);

  // Outer blanks go, but the inner tab is legal in a header value and has to arrive unchanged.
  set_token("  good\ttoken \n");
  write_file(root / "agent" / "agent-mode", "error");  // a 500 answer is ignored
  terminate_all_sessions();
  auto log = read_file(root / "agent" / "requests.log");
  EXPECT_EQ(count(log, "POST /api/sessions/terminate-all HTTP/1.1\r\n"), 1) << log;
  EXPECT_NE(log.find("\r\ncontent-type: application/json\r\nauthorization: Bearer good\ttoken\r\n"),
            std::string::npos)
      << log;
  EXPECT_TRUE(probe_agent_status() == std::nullopt);  // still answering 503 to status
}

// The token is set so that a request is really attempted; with nobody listening it fails at once
// and the wait can end early.
TEST_F(AgentWorld, ExitWithNoAgentEndsAfterOneSleep) {
  set_token("tok");
  auto wait = shut_down_agent_at_exit();
  EXPECT_TRUE(wait.finished);
  EXPECT_LE(wait.sleeps, 5);  // far from the 50 of a wait that ignores the flag
}

// Without a token the exit path leaves the agent running rather than ending it by other means.
TEST_F(AgentWorld, ExitWithoutTokenSendsNothing) {
  auto agent = install_fake(root / "agent");
  pid_t pid = start_fake_agent(agent);
  auto wait = shut_down_agent_at_exit();
  EXPECT_TRUE(wait.finished);
  EXPECT_LE(wait.sleeps, 5);  // far from the 50 of a wait that ignores the flag
  EXPECT_TRUE(alive(pid));
  EXPECT_EQ(count(read_file(root / "agent" / "requests.log"), "POST"), 0);
}

TEST_F(AgentWorld, ExitWithAnsweringAgentSendsOneShutdown) {
  set_token("exit-token\n");
  auto agent = install_fake(root / "agent");
  pid_t pid = start_fake_agent(agent);
  auto wait = shut_down_agent_at_exit();
  EXPECT_TRUE(wait.finished);
  EXPECT_LT(wait.sleeps, 50);
  // The agent must have ended by itself, on the one request it received.
  EXPECT_TRUE(exited(pid));
  auto log = read_file(root / "agent" / "requests.log");
  EXPECT_EQ(count(log, "POST /api/shutdown"), 1) << log;
  EXPECT_NE(log.find("\r\nauthorization: Bearer exit-token\r\n"), std::string::npos) << log;
}

TEST_F(AgentWorld, ExitWithHangingAgentGivesUpAfterFiftySleeps) {
  set_token("tok");
  auto agent = install_fake(root / "agent");
  start_fake_agent(agent);
  // Set only after the start, because start_fake_agent waits for a status answer that a hanging
  // agent would not give.
  write_file(root / "agent" / "agent-mode", "hang");
  auto wait = shut_down_agent_at_exit();
  // The request's own 5-second limit and the 50 sleeps end at about the same moment.
  EXPECT_GE(wait.sleeps, 45);
  // Fifty sleeps over some 5 seconds make about 100 ms each. Either limit may be reached first, so
  // the count is checked as a range and `finished` is not checked.
  EXPECT_LE(wait.sleeps, 50);
}

}  // namespace
