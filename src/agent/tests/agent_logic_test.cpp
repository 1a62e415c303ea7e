/*
 * Exercises the agent code that decides things without starting a process: where an agent may lie,
 * whether a running one must be replaced, and what a status body, token file, header value or
 * command line means. The pure functions are driven by tables: one loop feeds the rows through,
 * and a failure prints the row's name or input. The tests that touch files build the layout they
 * need in a TempDir of their own and then call the function on it. One test changes HOME for the
 * whole process, so it must not overlap with code that reads HOME.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "agent/control_token.h"
#include "agent/ensure_agent.h"
#include "agent/status_answer.h"
#include "testing/unit_test_support.h"

namespace fs = std::filesystem;
using namespace quillmar::agent;

using quillmar::test_support::TempDir;

using quillmar::test_support::write_file;

using quillmar::test_support::read_file;

namespace {

// Comparing strings rather than paths keeps the check exact: fs::path equality goes element by
// element, so "/a//b" would equal "/a/b".
std::vector<std::string> strings(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.string());
  return out;
}

// An absent `path` is an unset PATH and "" is a set but empty one. `expected` is the whole list,
// so order and repeats count.
struct CandidateCase {
  const char* name;
  std::optional<fs::path> packaged;
  std::optional<fs::path> home;
  std::optional<std::string> path;
  std::vector<std::string> expected;
};

// The order is packaged agent, ~/.quillmar/bin, ~/.local/bin, /usr/local/bin, then PATH from left
// to right. Only absolute PATH entries count: "bin:./x:/c:.." leaves just /c/quillmar, so the
// result never depends on the working directory. Duplicates stay, because a second look at the
// same path changes nothing about which comes first.
TEST(AgentCandidates, Table) {
  const std::string pk = "/opt/Quillmar/quillmar";
  const std::string qb = "/home/u/.quillmar/bin/quillmar";
  const std::string lb = "/home/u/.local/bin/quillmar";
  const std::string ul = "/usr/local/bin/quillmar";
  const CandidateCase cases[] = {
      {"full",
       pk,
       "/home/u",
       "/usr/bin:/bin",
       {pk, qb, lb, ul, "/usr/bin/quillmar", "/bin/quillmar"}},
      {"no packaged agent", std::nullopt, "/home/u", "/usr/bin", {qb, lb, ul, "/usr/bin/quillmar"}},
      {"home unset", pk, std::nullopt, "/usr/bin", {pk, ul, "/usr/bin/quillmar"}},
      {"path unset", pk, "/home/u", std::nullopt, {pk, qb, lb, ul}},
      {"path empty", std::nullopt, std::nullopt, "", {ul}},
      {"trailing colon adds nothing", std::nullopt, std::nullopt, "/a:", {ul, "/a/quillmar"}},
      {"empty entries in the middle",
       std::nullopt,
       std::nullopt,
       "/a::/b",
       {ul, "/a/quillmar", "/b/quillmar"}},
      {"relative entries", std::nullopt, std::nullopt, "bin:./x:/c:..", {ul, "/c/quillmar"}},
      {"repeats kept",
       pk,
       "/home/u",
       "/home/u/.quillmar/bin:/a:/a",
       {pk, qb, lb, ul, qb, "/a/quillmar", "/a/quillmar"}},
      {"copy is packaged and appears twice", qb, "/home/u", std::nullopt, {qb, qb, lb, ul}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(strings(agent_candidates(c.packaged, c.home, c.path)), c.expected) << c.name;
}

// `output` is what the packaged agent printed, absent when there was none; `running` is the
// version from the status answer, "" when that answer had none.
struct VersionCase {
  std::optional<std::string> output;
  const char* running;
  bool replace;
};

// Only the first line of the output counts, trimmed at both ends: "  1.2.3\t\nbuilt yesterday\n"
// becomes "1.2.3". If nothing is left, the packaged version is unknown and the running agent
// stays, which is why "\n2.0.0\n" gives false. Otherwise any difference in the text means
// replacement; there is no ordering, so an older packaged version replaces a newer agent too.
TEST(VersionComparison, Table) {
  const VersionCase cases[] = {
      {"1.2.3\n", "1.2.3", false},
      {"1.2.3\r\n", "1.2.3", false},
      {"1.2.3", "1.2.3", false},
      {"  1.2.3\t\nbuilt yesterday\n", "1.2.3", false},
      {"1.2.3\r\r\n", "1.2.3", false},
      {"1.2.3\xc2\xa0\n", "1.2.3", false},  // no-break space is white space
      {"", "1.2.3", false},
      {"\n2.0.0\n", "1.2.3", false},  // empty first line
      {"  \r\n", "1.2.3", false},
      {std::nullopt, "1.2.3", false},  // no output at all
      {"1.2.4\n", "1.2.3", true},
      {"1.2.3\n", "", true},        // status without daemonVersion
      {"1.2.3\n", " 1.2.3", true},  // the running version is not trimmed
      {"1.2.3\n", "1.2.3\n", true},
      {"v1.2.3\n", "1.2.3", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(needs_replacement(c.running, c.output), c.replace)
        << (c.output ? *c.output : "(none)") << " vs " << c.running;
}

// A `version` of "" is a readable answer without the key, which differs from an unreadable one.
struct StatusCase {
  const char* body;
  std::optional<std::string> version;  // absent: unreadable
};

TEST(StatusAnswerReading, Table) {
  const StatusCase cases[] = {
      {R"({"daemonVersion":"1.4.0","ok":true,"sessions":[1,{"a":null}]})", "1.4.0"},
      {"{}", ""},
      {" \n{\"daemonVersion\":\"2\"}\r\n ", "2"},
      {R"({"nested":{"daemonVersion":1},"list":[{"daemonVersion":[]}]})", ""},
      {R"({"x":1,"x":"two"})", ""},  // repeated other keys are ignored
      {R"({"daemon\u0056ersion":"3"})", "3"},
      {R"({"daemonVersion":""})", ""},
      {R"({"daemonVersion":1})", std::nullopt},
      {R"({"daemonVersion":null})", std::nullopt},
      {R"({"daemonVersion":true})", std::nullopt},
      {R"({"daemonVersion":{}})", std::nullopt},
      {R"({"daemonVersion":["1"]})", std::nullopt},
      {R"({"daemonVersion":"1","daemonVersion":"1"})", std::nullopt},
      {R"({"daemonVersion":"1"} x)", std::nullopt},
      {R"({"daemonVersion":"1"}{})", std::nullopt},
      {R"({"daemonVersion":"1")", std::nullopt},
      {"<html>not json</html>", std::nullopt},
      {"", std::nullopt},
      {"[]", std::nullopt},
      {R"(["1.0"])", std::nullopt},
      {R"("1.0")", std::nullopt},
      {"null", std::nullopt},
      {"{\"daemonVersion\":\"caf\xe9\"}", std::nullopt},  // not UTF-8
  };
  for (const auto& c : cases) {
    auto answer = read_status_answer(c.body);
    // `got` stays absent for an unreadable body, so one comparison checks both readability and
    // version.
    std::optional<std::string> got;
    if (answer) got = answer->daemonVersion;
    EXPECT_EQ(got, c.version) << c.body;
  }
  // The answer itself is the first of the 128 levels that outside JSON may nest.
  auto nested = [](std::size_t depth) {
    // The object adds one level to the brackets: nested(127) is 128 levels deep and passes,
    // nested(128) is 129 and fails.
    return R"({"daemonVersion":"5","x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  // Fatal on failure, because the next line dereferences the result.
  ASSERT_TRUE(read_status_answer(nested(127)));
  EXPECT_EQ(read_status_answer(nested(127))->daemonVersion, "5");
  EXPECT_FALSE(read_status_answer(nested(128)));
  // Far past the limit, input this deep could exhaust the stack of a parser that recursed before
  // checking the depth.
  EXPECT_FALSE(read_status_answer(nested(300'000)));
}

struct TokenCase {
  const char* bytes;
  std::optional<std::string> token;
};

// White space goes from the ends only, so "two\nlines\n" keeps its inner line break. Such a token
// is still returned here; refusing it is left to usable_as_header_value.
TEST(ControlTokenText, Table) {
  const TokenCase cases[] = {
      {"abc123", "abc123"},
      {"  \tabc123\n", "abc123"},
      {"abc123\r\n", "abc123"},
      {"\xc2\xa0\xe2\x80\x83tok\xe3\x80\x80", "tok"},  // Unicode spaces at both ends
      {"a b\tc", "a b\tc"},
      {"two\nlines\n", "two\nlines"},
      {"", std::nullopt},
      {" \n\r\n\t ", std::nullopt},
      {"tok\xff", std::nullopt},  // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(token_from_file_text(c.bytes), c.token) << c.bytes;
}

// The second write must show up in the next read, so the token cannot be cached between calls.
TEST(ControlTokenFile, ReadAfreshFromTheHomeDirectory) {
  TempDir home;
  EXPECT_EQ(read_control_token_at(std::nullopt), std::nullopt);
  EXPECT_EQ(read_control_token_at(home.path()), std::nullopt);  // missing file
  write_file(home.path() / ".quillmar" / "control-token", " first\n");
  EXPECT_EQ(read_control_token_at(home.path()), "first");
  write_file(home.path() / ".quillmar" / "control-token", "second");
  EXPECT_EQ(read_control_token_at(home.path()), "second");
  fs::remove(home.path() / ".quillmar" / "control-token");
  // A directory under the token's name cannot be read as a file even by root, whom a permission
  // change would not stop.
  fs::create_directory(home.path() / ".quillmar" / "control-token");
  EXPECT_EQ(read_control_token_at(home.path()), std::nullopt);  // unreadable
}

TEST(ControlTokenFile, FollowsHomeAndNeedsIt) {
  TempDir home;
  write_file(home.path() / ".quillmar" / "control-token", "tok\n");
  // Copied into a string at once, since the setenv calls below may invalidate the pointer getenv
  // returned.
  std::string old = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", home.path().c_str(), 1);
  EXPECT_EQ(read_control_token(), "tok");
  ::setenv("HOME", "", 1);
  // An empty HOME counts as unset; joined as it stands, it would give a path relative to the
  // working directory.
  EXPECT_EQ(read_control_token(), std::nullopt);
  ::unsetenv("HOME");
  EXPECT_EQ(read_control_token(), std::nullopt);
  ::setenv("HOME", old.c_str(), 1);
}

// Control characters other than tab are refused, and so is DEL; a CR or LF would end the header
// line early. Bytes from 0x80 up pass, as in UTF-8 "é". Empty text passes too, since
// token_from_file_text already turns a blank file into no token.
TEST(HeaderValue, Table) {
  const std::pair<const char*, bool> cases[] = {
      {"abc", true},    {"a\tb", true},  {"caf\xc3\xa9", true},
      {"a\nb", false},  {"a\rb", false}, {"\x01", false},
      {"a\x7f", false}, {"", true},      {"Bearer x y", true},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(usable_as_header_value(text), ok) << text;
}

struct StaleCase {
  const char* name;
  std::vector<std::string> command_line;
  std::optional<fs::path> executable;
  bool stale;
};

// Two things must hold together: the argument after the program name is exactly "agent", and the
// executable is one of the candidates. The program name itself is ignored, so a bare "quillmar"
// counts when the executable matches, and an unknown executable never does.
TEST(StaleAgent, Table) {
  const std::vector<fs::path> candidates = {"/opt/q/quillmar", "/usr/local/bin/quillmar"};
  const StaleCase cases[] = {
      {"agent of a candidate", {"/opt/q/quillmar", "agent"}, fs::path("/opt/q/quillmar"), true},
      {"extra arguments",
       {"quillmar", "agent", "--verbose"},
       fs::path("/usr/local/bin/quillmar"),
       true},
      {"other first argument", {"/opt/q/quillmar", "version"}, fs::path("/opt/q/quillmar"), false},
      {"argument only starts with agent", {"q", "agents"}, fs::path("/opt/q/quillmar"), false},
      {"no argument", {"/opt/q/quillmar"}, fs::path("/opt/q/quillmar"), false},
      {"executable not a candidate", {"/tmp/quillmar", "agent"}, fs::path("/tmp/quillmar"), false},
      {"executable unknown", {"/opt/q/quillmar", "agent"}, std::nullopt, false},
      {"name alone does not count",
       {"/opt/q/quillmar", "agent"},
       fs::path("/opt/q/quillmar2"),
       false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_stale_agent(c.command_line, c.executable, candidates), c.stale) << c.name;
}

TEST(PackagedAgent, BesideTheExecutableFirstThenResourceDir) {
  TempDir dir;
  AgentEnvironment env;
  env.executable = dir.path() / "app" / "quillmar-desktop";
  env.resource_dir = dir.path() / "resources";
  EXPECT_EQ(packaged_agent(env), std::nullopt);

  // Written without execute permission, so the lookup itself has to add it; the is_executable_file
  // check is only meaningful after that call.
  write_file(dir.path() / "resources" / "quillmar", "agent");
  ::chmod((dir.path() / "resources" / "quillmar").c_str(), 0644);
  EXPECT_EQ(packaged_agent(env), dir.path() / "resources" / "quillmar");
  EXPECT_TRUE(is_executable_file(dir.path() / "resources" / "quillmar"));  // made executable

  // Directories usually carry execute bits, so a test of permissions alone would pick this one
  // over the resource file.
  fs::create_directories(dir.path() / "app" / "quillmar");  // a directory is not considered
  EXPECT_EQ(packaged_agent(env), dir.path() / "resources" / "quillmar");
  fs::remove(dir.path() / "app" / "quillmar");
  write_file(dir.path() / "app" / "quillmar", "agent");
  ::chmod((dir.path() / "app" / "quillmar").c_str(), 0700);
  EXPECT_EQ(packaged_agent(env), dir.path() / "app" / "quillmar");
  // Adding execute bits for group and others would turn 0700 into 0711 and fail here.
  EXPECT_EQ(fs::status(dir.path() / "app" / "quillmar").permissions(),
            fs::perms::owner_all);  // already executable: left as it is
}

// Opening the destination for writing would follow the link and overwrite `victim`. The copy must
// take over the name instead, leaving the link's target untouched.
TEST(PackagedAgent, CopyReplacesAPlantedLinkInsteadOfWritingThroughIt) {
  TempDir dir;
  auto home = dir.path() / "home";
  auto victim = dir.path() / "victim";
  write_file(victim, "precious");
  write_file(dir.path() / "source", "agent bytes");
  fs::create_directories(home / ".quillmar" / "bin");
  fs::create_symlink(victim, home / ".quillmar" / "bin" / "quillmar");

  auto copy = copy_agent_into_home(dir.path() / "source", home);
  ASSERT_EQ(copy, home / ".quillmar" / "bin" / "quillmar");
  EXPECT_FALSE(fs::is_symlink(*copy));
  EXPECT_EQ(read_file(*copy), "agent bytes");
  EXPECT_TRUE(is_executable_file(*copy));
  EXPECT_EQ(read_file(victim), "precious");
  // One entry means that no temporary file is left beside the copy.
  EXPECT_EQ(std::distance(fs::directory_iterator(home / ".quillmar" / "bin"), {}), 1);
}

// Neither "home" nor the directories below it exist beforehand. A missing source gives no path.
TEST(PackagedAgent, CopyCreatesTheDirectories) {
  TempDir dir;
  write_file(dir.path() / "source", "agent bytes");
  auto copy = copy_agent_into_home(dir.path() / "source", dir.path() / "home");
  ASSERT_TRUE(copy);
  EXPECT_EQ(read_file(*copy), "agent bytes");
  EXPECT_EQ(copy_agent_into_home(dir.path() / "missing", dir.path() / "home2"), std::nullopt);
}

// Links are followed and the content is irrelevant, as the files are empty. The directory is
// refused despite its execute bits.
TEST(ExecutableFile, Table) {
  TempDir dir;
  write_file(dir.path() / "x", "");
  write_file(dir.path() / "plain", "");
  ::chmod((dir.path() / "x").c_str(), 0701);
  ::chmod((dir.path() / "plain").c_str(), 0644);
  fs::create_symlink(dir.path() / "x", dir.path() / "link-to-x");
  fs::create_directory(dir.path() / "d");
  EXPECT_TRUE(is_executable_file(dir.path() / "x"));
  EXPECT_TRUE(is_executable_file(dir.path() / "link-to-x"));
  EXPECT_FALSE(is_executable_file(dir.path() / "plain"));
  EXPECT_FALSE(is_executable_file(dir.path() / "d"));
  EXPECT_FALSE(is_executable_file(dir.path() / "missing"));
}

}  // namespace
