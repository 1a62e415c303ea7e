// The hand-over between real processes, each test on a private session bus of its own.
#include "shell/single_instance/single_instance.h"
#include "testing/unit_test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

// Apart from a plain table of names, the tests run the probe program as separate processes and
// check their printed lines, exit statuses and record file. The fixture starts a dbus-daemon in a
// temporary directory and passes its address to the probes through their environment. Reading a
// probe's line before going on also tells the test that this process has reached the expected
// state.
extern char** environ;
namespace fs = std::filesystem;

using quillmar::test_support::read_file;

namespace {

constexpr const char* kId = "ai.quillmar.desktop";

struct Child {
  pid_t pid = -1;
  int out = -1;  // its standard output
};

Child spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& cwd = "") {
  int pipe_fds[2];
  // Both ends close on exec, while the copy that dup2 makes as descriptor 1 stays open in the
  // child. The parent closes its own write end after the spawn, so a read here ends once the child
  // is gone instead of blocking.
  EXPECT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  Child child;
  EXPECT_EQ(posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  child.out = pipe_fds[0];
  return child;
}

// Reads byte by byte so that nothing after the newline is swallowed. End of file or a read error
// also ends the line, so a child that dies silently gives an empty string.
std::string read_line(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

int wait_exit(Child& child) {
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  ::close(child.out);
  // Marks the child as reaped, so TearDown neither kills nor waits for it again. A child ended by
  // a signal gives -1.
  child.pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class HandOver : public ::testing::Test {
 protected:
  fs::path dir;
  pid_t bus = -1;
  std::string address;
  std::vector<Child> running;

  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "single-instance-XXXXXX").string();
    dir = ::mkdtemp(templ.data());
    // The temporary stream is closed at the end of this statement, so the configuration is
    // complete on disk before the daemon reads it.
    std::ofstream(dir / "bus.conf")
        << "<busconfig><type>session</type><listen>unix:tmpdir=" << dir.string()
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow "
           "send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow "
           "own=\"*\"/></policy></busconfig>\n";
    Child daemon = spawn({"/usr/bin/dbus-daemon", "--config-file=" + (dir / "bus.conf").string(),
                          "--nofork", "--print-address=1"},
                         {"PATH=/usr/bin:/bin"});
    bus = daemon.pid;
    address = read_line(daemon.out);
    ::close(daemon.out);
    ASSERT_FALSE(address.empty());
  }

  void TearDown() override {
    for (auto& child : running)
      if (child.pid > 0) {
        ::kill(child.pid, SIGKILL);
        wait_exit(child);
      }
    ::kill(bus, SIGTERM);
    ::waitpid(bus, nullptr, 0);
    fs::remove_all(dir);
  }

  std::vector<std::string> env() const {
    return {"DBUS_SESSION_BUS_ADDRESS=" + address, "PATH=/usr/bin:/bin"};
  }

  // The reference points into `running`, and a later probe() may move the elements. Tests
  // therefore go back to running[0] for the first process once a second has been started.
  Child& probe(std::vector<std::string> args, const std::string& cwd = "") {
    args.insert(args.begin(), SINGLE_INSTANCE_PROBE);
    running.push_back(spawn(args, env(), cwd));
    return running.back();
  }
};

TEST(SingleInstanceNames, Table) {
  // D-Bus allows a dash in a bus name but not in an object path, hence my-app becomes my_app in
  // the path alone.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"ai.quillmar.desktop", "ai.quillmar.desktop.SingleInstance",
       "/ai/quillmar/desktop/SingleInstance"},
      {"com.my-app.x", "com.my-app.x.SingleInstance", "/com/my_app/x/SingleInstance"},
  };
  for (const auto& [id, name, path] : cases) {
    EXPECT_EQ(quillmar::shell::single_instance_bus_name(id), name);
    EXPECT_EQ(quillmar::shell::single_instance_object_path(id), path);
  }
}

TEST_F(HandOver, SecondStartForwardsItsArgumentsAndExitsZero) {
  auto record = (dir / "record").string();
  Child& first = probe({"run", kId, record});
  ASSERT_EQ(read_line(first.out), "first");

  fs::create_directory(dir / "elsewhere");
  Child& second =
      probe({"run", kId, record, "--hidden", "two words"}, (dir / "elsewhere").string());
  EXPECT_EQ(read_line(second.out), "handed-over");
  EXPECT_EQ(wait_exit(second), 0);

  EXPECT_EQ(wait_exit(running[0]), 0);  // the first instance served the call and quit
  // The forwarded list includes the program path itself, and "two words" must arrive as one
  // argument.
  EXPECT_EQ(read_file(record), std::string("argv: ") + SINGLE_INSTANCE_PROBE +
                                   "\nargv: run\nargv: " + kId + "\nargv: " + record +
                                   "\nargv: --hidden\nargv: two words\ncwd: " +
                                   (dir / "elsewhere").string() + "\nloop thread: yes\n");
}

TEST_F(HandOver, NameIsFreeAgainOnceTheFirstInstanceHasEnded) {
  Child& first = probe({"run", kId, (dir / "record").string()});
  ASSERT_EQ(read_line(first.out), "first");

  Child& waiting = probe({"wait-free", kId, "300"});
  EXPECT_EQ(read_line(waiting.out), "owned");
  wait_exit(waiting);

  ::kill(running[0].pid, SIGKILL);
  // SIGKILL leaves the process no chance to release the name; the bus drops it when the connection
  // closes. The 5000 ms below is an upper limit for that.
  wait_exit(running[0]);
  Child& after = probe({"wait-free", kId, "5000"});
  EXPECT_EQ(read_line(after.out), "free");
  wait_exit(after);

  Child& again = probe({"run", kId, (dir / "record2").string()});
  EXPECT_EQ(read_line(again.out), "first");
}

TEST_F(HandOver, OwnerThatDoesNotAnswerMakesTheStartFail) {
  Child& owner = probe({"own", kId});
  ASSERT_EQ(read_line(owner.out), "owning");
  Child& second = probe({"run", kId, (dir / "record").string()});
  auto line = read_line(second.out);
  // rfind with position 0 tests for a prefix; the text after it is left open.
  EXPECT_EQ(line.rfind("failed to forward arguments to the running instance: ", 0), 0u) << line;
  EXPECT_EQ(wait_exit(second), 1);
}

TEST_F(HandOver, NoSessionBusRunsWithoutTheHandOver) {
  // No socket exists at this path, so connecting fails. These probes use spawn() directly because
  // probe() would pass the working bus address.
  const std::vector<std::string> no_bus = {
      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir / "no-bus").string(), "PATH=/usr/bin:/bin"};
  running.push_back(spawn({SINGLE_INSTANCE_PROBE, "run", kId, (dir / "record").string()}, no_bus));
  EXPECT_EQ(read_line(running.back().out), "no-bus");
  EXPECT_EQ(wait_exit(running.back()), 0);
  running.push_back(spawn({SINGLE_INSTANCE_PROBE, "wait-free", kId, "60000"}, no_bus));
  EXPECT_EQ(read_line(running.back().out), "free");
  EXPECT_EQ(wait_exit(running.back()), 0);
}

}  // namespace
