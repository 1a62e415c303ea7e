#include "lib/crash_note.h"
#include "testing/unit_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using quillmar::app::compose_crash_note;
using quillmar::app::take_window_crash;
using quillmar::app::window_crash_hook;
using quillmar::app::window_crash_path_for;
using quillmar::app::write_page_ended_note;
using quillmar::shell::PanicInfo;

using quillmar::test_support::read_file;

using quillmar::test_support::write_file;

namespace {

// A throw-away HOME for each test; the previous HOME comes back afterwards.
class CrashNoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* h = std::getenv("HOME")) saved_ = h;
    home_ = fs::temp_directory_path() /
            ("crash-note-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_);
    setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    fs::permissions(home_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(home_);
    if (saved_) setenv("HOME", saved_->c_str(), 1);
    else unsetenv("HOME");
  }
  fs::path note() const { return home_ / ".quillmar" / "window-crash.txt"; }

  fs::path home_;
  std::optional<std::string> saved_;
};

}  // namespace

struct NoteCase {
  const char* name;
  std::optional<std::string> message;
  std::string file;
  unsigned line;
  std::string thread;
  std::string expected;
};

TEST(CrashNoteText, ComposesOneLine) {
  const std::string k1000(1000, 'k');
  const std::string k400(400, 'k');
  // 401 three-byte characters: the cut counts characters, not bytes.
  std::string euros;
  for (int i = 0; i < 401; ++i) euros += "\xE2\x82\xAC";
  const NoteCase cases[] = {
      {"plain", "boom", "src/lib/startup.cpp", 42, "main",
       "window panicked: boom (startup.cpp:42) on thread main"},
      {"two lines keep the first", "first line\nsecond line", "a.cpp", 1, "main",
       "window panicked: first line (a.cpp:1) on thread main"},
      {"carriage return before the line feed dropped", "first\r\nsecond", "a.cpp", 1, "main",
       "window panicked: first (a.cpp:1) on thread main"},
      {"carriage return alone is trimmed", "  spaced out \t\r", "a.cpp", 1, "main",
       "window panicked: spaced out (a.cpp:1) on thread main"},
      {"unicode white space trimmed", "\xE3\x80\x80wide\xC2\xA0", "a.cpp", 1, "main",
       "window panicked: wide (a.cpp:1) on thread main"},
      {"1000 characters give 400", k1000, "a.cpp", 1, "main",
       "window panicked: " + k400 + " (a.cpp:1) on thread main"},
      {"400 characters counted as scalars", euros, "a.cpp", 1, "main",
       "window panicked: " + euros.substr(0, 1200) + " (a.cpp:1) on thread main"},
      {"no text payload", std::nullopt, "a.cpp", 7, "blocking-1",
       "window panicked: (no message) (a.cpp:7) on thread blocking-1"},
      {"windows separators", "x", "C:\\src\\lib\\main.rs", 3, "unnamed",
       "window panicked: x (main.rs:3) on thread unnamed"},
      {"mixed separators", "x", "/a\\b/c.cpp", 9, "main",
       "window panicked: x (c.cpp:9) on thread main"},
      {"file without directories", "x", "plain.cpp", 5, "main",
       "window panicked: x (plain.cpp:5) on thread main"},
      {"empty after trimming", " \n second", "a.cpp", 1, "main",
       "window panicked:  (a.cpp:1) on thread main"},
      {"invalid bytes replaced", "bad\xFFtext", "a.cpp", 1, "main",
       "window panicked: bad\xEF\xBF\xBDtext (a.cpp:1) on thread main"},
  };
  for (const auto& c : cases) {
    PanicInfo info{c.message, c.file, c.line, c.thread};
    EXPECT_EQ(compose_crash_note(info), c.expected) << c.name;
  }
}

TEST(CrashNotePath, FollowsHome) {
  EXPECT_FALSE(window_crash_path_for(nullptr).has_value());
  EXPECT_EQ(window_crash_path_for("")->string(), ".quillmar/window-crash.txt");
  EXPECT_EQ(window_crash_path_for("/home/ada")->string(), "/home/ada/.quillmar/window-crash.txt");
}

TEST_F(CrashNoteTest, HookWritesNoteThenCallsPreviousHook) {
  int previous_calls = 0;
  auto hook = window_crash_hook([&](const PanicInfo& info) {
    ++previous_calls;
    // The note is already on disk when the previous hook runs.
    EXPECT_TRUE(fs::exists(note()));
    EXPECT_EQ(info.message, "first");
  });
  hook(PanicInfo{"first", "/x/y/startup.cpp", 12, "main"});
  EXPECT_EQ(previous_calls, 1);
  EXPECT_EQ(read_file(note()), "window panicked: first (startup.cpp:12) on thread main");
  struct stat st;
  ASSERT_EQ(::stat(note().c_str(), &st), 0);
  EXPECT_EQ(
      st.st_mode & 0777, 0666 & ~[] {
        mode_t m = umask(0);
        umask(m);
        return m;
      }());
}

TEST_F(CrashNoteTest, WaitingNoteIsNeverReplaced) {
  auto hook = window_crash_hook(nullptr);
  hook(PanicInfo{"first", "a.cpp", 1, "main"});
  hook(PanicInfo{"second", "b.cpp", 2, "worker"});
  EXPECT_EQ(read_file(note()), "window panicked: first (a.cpp:1) on thread main");
  // Also a note left by an earlier run.
  write_file(note(), "from an earlier run");
  hook(PanicInfo{"third", "c.cpp", 3, "main"});
  EXPECT_EQ(read_file(note()), "from an earlier run");
}

TEST_F(CrashNoteTest, AnEndedWebProcessLeavesANoteUnlessOneWaits) {
  write_page_ended_note("crashed");
  EXPECT_EQ(take_window_crash(), "window web process crashed");
  EXPECT_FALSE(fs::exists(note()));
  // A panic's note that waits stays, and so does the first web process note.
  window_crash_hook(nullptr)(PanicInfo{"first", "a.cpp", 1, "main"});
  write_page_ended_note("exceeded its memory limit");
  EXPECT_EQ(read_file(note()), "window panicked: first (a.cpp:1) on thread main");
  fs::remove(note());
  write_page_ended_note("exceeded its memory limit");
  write_page_ended_note("crashed");
  EXPECT_EQ(take_window_crash(), "window web process exceeded its memory limit");
}

TEST_F(CrashNoteTest, PreviousHookRunsWhenNothingCanBeWritten) {
  // Home without write permission: no directory can be made, the hook still chains.
  fs::permissions(home_, fs::perms::owner_read | fs::perms::owner_exec);
  if (::access(home_.c_str(), W_OK) == 0) GTEST_SKIP() << "running with permission overrides";
  int previous_calls = 0;
  window_crash_hook([&](const PanicInfo&) { ++previous_calls; })(
      PanicInfo{"x", "a.cpp", 1, "main"});
  EXPECT_EQ(previous_calls, 1);
  EXPECT_FALSE(fs::exists(note()));
}

TEST_F(CrashNoteTest, ProductDirectoryThatIsAFileIsTolerated) {
  write_file(home_ / ".quillmar", "not a directory");
  fs::rename(home_ / ".quillmar", home_ / "tmp");
  std::ofstream(home_ / ".quillmar") << "file";
  int previous_calls = 0;
  window_crash_hook([&](const PanicInfo&) { ++previous_calls; })(
      PanicInfo{"x", "a.cpp", 1, "main"});
  EXPECT_EQ(previous_calls, 1);
  EXPECT_EQ(take_window_crash(), std::nullopt);
}

TEST_F(CrashNoteTest, HomeUnsetWritesNothingAndTakesNothing) {
  unsetenv("HOME");
  int previous_calls = 0;
  window_crash_hook([&](const PanicInfo&) { ++previous_calls; })(
      PanicInfo{"x", "a.cpp", 1, "main"});
  EXPECT_EQ(previous_calls, 1);
  EXPECT_EQ(take_window_crash(), std::nullopt);
  EXPECT_FALSE(fs::exists(note()));
}

TEST_F(CrashNoteTest, EmptyHomeUsesTheWorkingDirectory) {
  setenv("HOME", "", 1);
  auto cwd = fs::current_path();
  fs::current_path(home_);
  window_crash_hook(nullptr)(PanicInfo{"relative", "a.cpp", 1, "main"});
  auto taken = take_window_crash();
  fs::current_path(cwd);
  EXPECT_EQ(taken, "window panicked: relative (a.cpp:1) on thread main");
}

struct TakeCase {
  const char* name;
  std::optional<std::string> file;  // none: no file
  std::optional<std::string> answer;
  bool removed;
};

TEST_F(CrashNoteTest, TakeHandsOverOnce) {
  const TakeCase cases[] = {
      {"no note", std::nullopt, std::nullopt, true},
      {"note", "window panicked: x (a.cpp:1) on thread main",
       "window panicked: x (a.cpp:1) on thread main", true},
      {"surrounding white space trimmed", "\n  note text \n\n", "note text", true},
      {"only white space: removed, none", " \n\t\xE2\x80\x83 ", std::nullopt, true},
      {"empty file: removed, none", "", std::nullopt, true},
      {"not UTF-8: kept, none", "bad \xC3\x28 bytes", std::nullopt, false},
      {"surrogate encoded: kept, none", "\xED\xA0\x80", std::nullopt, false},
  };
  for (const auto& c : cases) {
    fs::remove_all(home_ / ".quillmar");
    if (c.file) write_file(note(), *c.file);
    EXPECT_EQ(take_window_crash(), c.answer) << c.name;
    EXPECT_EQ(fs::exists(note()), !c.removed) << c.name;
    if (c.answer) {
      EXPECT_EQ(take_window_crash(), std::nullopt) << c.name << " (second take)";
    }
  }
}

TEST_F(CrashNoteTest, InvalidNoteBlocksLaterNotes) {
  write_file(note(), "\xFF\xFE");
  window_crash_hook(nullptr)(PanicInfo{"later", "a.cpp", 1, "main"});
  EXPECT_EQ(read_file(note()), "\xFF\xFE");
  EXPECT_EQ(take_window_crash(), std::nullopt);
}

TEST_F(CrashNoteTest, DirectoryInPlaceOfTheNoteIsLeftAlone) {
  fs::create_directories(note());
  EXPECT_EQ(take_window_crash(), std::nullopt);
  EXPECT_TRUE(fs::is_directory(note()));
}
