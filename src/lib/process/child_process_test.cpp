#include "lib/process/child_process.h"
#include "testing/unit_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using quillmar::process::is_valid_utf8;
using quillmar::process::run_capture_with_timeout;
using quillmar::process::run_quiet_with_timeout;
using quillmar::test_support::read_file;

namespace {

class TempDir : public quillmar::test_support::TempDir {
 public:
  // Writes an executable shell script and answers its path.
  fs::path script(const std::string& name, const std::string& body) const {
    auto file = path() / name;
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(file, fs::perms::owner_all);
    return file;
  }
};

// Waits for every child this test still has and answers whether each one was ended by SIGKILL.
// The function under test reaps a killed child only when it ends within a moment; on a busy
// machine it may end later, and is then reaped here. A child that was not killed runs its whole
// sleep and ends normally, which this reports.
bool remaining_children_were_killed() {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_ALL, 0, &info, WEXITED) != 0) {
      if (errno == EINTR) continue;
      return errno == ECHILD;
    }
    if (info.si_code != CLD_KILLED || info.si_status != SIGKILL) return false;
  }
}

struct CaptureCase {
  const char* name;
  const char* body;  // script body; empty: the program does not exist
  unsigned limit;
  std::optional<std::string> expected;
};

void PrintTo(const CaptureCase& c, std::ostream* os) { *os << c.name; }

class CaptureTable : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(CaptureTable, AnswersOutputOnlyForACleanSuccess) {
  const auto& c = GetParam();
  TempDir dir;
  std::string program =
      *c.body ? dir.script("prog", c.body).string() : (dir.path() / "not-installed").string();
  EXPECT_EQ(run_capture_with_timeout(program, {}, c.limit), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureTable,
    ::testing::Values(
        CaptureCase{"missing_program", "", 5, std::nullopt},
        CaptureCase{"prints_and_succeeds", "echo hello", 5, "hello\n"},
        CaptureCase{"output_is_not_trimmed", "printf '  two\\r\\nlines  '", 5, "  two\r\nlines  "},
        CaptureCase{"empty_output_is_empty_text", "exit 0", 5, ""},
        CaptureCase{"prints_then_fails", "echo 1.2.3; exit 1", 5, std::nullopt},
        CaptureCase{"killed_by_a_signal", "echo partial; kill -TERM $$", 5, std::nullopt},
        CaptureCase{"latin1_output", "printf 'caf\\351\\n'", 5, std::nullopt},
        CaptureCase{"utf8_output", "printf 'caf\\303\\251\\n'", 5, "caf\xc3\xa9\n"},
        CaptureCase{"runs_past_the_limit", "echo early; exec sleep 30", 1, std::nullopt},
        // More than a pipe holds: the writer blocks until the limit kills it.
        CaptureCase{"fills_the_pipe_before_ending", "head -c 300000 /dev/zero | tr '\\0' a", 1,
                    std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Capture, NotExecutableFileAnswersNothing) {
  TempDir dir;
  auto file = dir.path() / "plain";
  std::ofstream(file) << "#!/bin/sh\necho hi\n";
  EXPECT_EQ(run_capture_with_timeout(file.string(), {}, 5), std::nullopt);
}

TEST(Capture, ArgumentsReachTheProgramAsTheyAre) {
  TempDir dir;
  auto prog = dir.script("args", "for a in \"$@\"; do printf '[%s]' \"$a\"; done");
  auto out = run_capture_with_timeout(prog.string(), {"a b", "$HOME; echo x", "", "*"}, 5);
  EXPECT_EQ(out, "[a b][$HOME; echo x][][*]");
}

TEST(Capture, BareNameIsLookedUpOnPath) {
  TempDir dir;
  dir.script("quillmar-child-probe", "echo found");
  std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (dir.path().string() + ":" + old).c_str(), 1);
  auto out = run_capture_with_timeout("quillmar-child-probe", {}, 5);
  ::setenv("PATH", old.c_str(), 1);
  EXPECT_EQ(out, "found\n");
}

TEST(Capture, ChildGetsOnlyItsThreeStreams) {
  TempDir dir;
  // A descriptor of ours without close-on-exec must still not reach the child.
  int leaky = ::dup2(STDERR_FILENO, 77);
  ASSERT_EQ(leaky, 77);
  auto prog = dir.script("fds",
                         "for fd in 3 4 5 6 7 8 9 77; do\n"
                         "  [ -e /proc/self/fd/$fd ] && echo \"open $fd\"\n"
                         "done\n"
                         "[ -t 0 ] || readlink /proc/self/fd/0\n"
                         "readlink /proc/self/fd/2");
  auto out = run_capture_with_timeout(prog.string(), {}, 5);
  ::close(77);
  EXPECT_EQ(out, "/dev/null\n/dev/null\n");
}

// The program is found among this test's children rather than by a pid it writes itself: a busy
// machine may kill it at the limit before it has run its first line.
TEST(Capture, ChildKilledAtTheLimitIsGone) {
  TempDir dir;
  auto prog = dir.script("hang", "exec sleep 30");
  EXPECT_EQ(run_capture_with_timeout(prog.string(), {}, 1), std::nullopt);
  EXPECT_TRUE(remaining_children_were_killed());
}

// A background process that keeps the output open must not hold the caller past the limit.
TEST(Capture, DescendantHoldingTheOutputDoesNotBlockForever) {
  TempDir dir;
  auto prog = dir.script("bg", "sleep 3 & echo started");
  EXPECT_EQ(run_capture_with_timeout(prog.string(), {}, 1), std::nullopt);
}

TEST(Quiet, RunsTheProgramWithItsArguments) {
  TempDir dir;
  auto marker = dir.path() / "ran";
  auto prog = dir.script("touch", "printf '%s' \"$1\" > '" + marker.string() + "'; echo noise");
  run_quiet_with_timeout(prog.string(), {"disable --now"}, 10);
  EXPECT_EQ(read_file(marker), "disable --now");
}

TEST(Quiet, MissingProgramReturns) {
  run_quiet_with_timeout("/nonexistent/quillmar-nothing-here", {"x"}, 10);
  SUCCEED();
}

TEST(Quiet, HungProgramIsKilled) {
  TempDir dir;
  auto prog = dir.script("hang", "exec sleep 30");
  run_quiet_with_timeout(prog.string(), {}, 1);
  EXPECT_TRUE(remaining_children_were_killed());
}

struct Utf8Case {
  const char* bytes;
  bool valid;
};

TEST(Utf8, Table) {
  const Utf8Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xc3\xa9", true},
      {"\xe2\x82\xac", true},
      {"\xf0\x9f\x98\x80", true},
      {"\xe9", false},              // Latin-1
      {"\xc0\xaf", false},          // overlong
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // past U+10FFFF
      {"\xe2\x82", false},          // cut short
      {"\x80", false},              // lone continuation
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

}  // namespace
