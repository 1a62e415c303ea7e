/*
 * Runs the tray's start-up against a fake host that keeps threads, window requests and autostart
 * calls for inspection. The cases cover the tray built for each panel colour, start-up carrying on
 * when the tray cannot be made, the hidden-start argument and a refused thread. The first-run
 * choice is tested with real files in temporary directories, because its marker file decides
 * whether start at login is enabled again. The last test changes environment variables and puts
 * them back afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "fakes.h"
#include "shell/core/panic.h"
#include "testing/unit_test_support.h"
#include "tray/tray.h"

namespace quillmar::tray {
using quillmar::test_support::read_file;
using quillmar::test_support::TempDir;

namespace {

namespace fs = std::filesystem;
using testing::FakeHost;
using testing::Op;

TEST(SetupApp, BuildsTheNotRunningTrayForThePanelFound) {
  for (bool dark : {false, true}) {
    auto host = std::make_shared<FakeHost>();
    // Must come before setup_app, which reads the panel while it runs.
    host->set_dark(dark);
    setup_app(host);

    auto tray = host->facility.main();
    ASSERT_TRUE(tray);
    EXPECT_EQ(tray->tooltip, "Quillmar \u2014 not running on this computer");
    EXPECT_TRUE(tray->menu_on_left_click);
    EXPECT_EQ(tray->icon.rgba, tray_icon_image(dark, false).rgba);
    // Status line, separator, open and quit: the menu of an empty state.
    ASSERT_EQ(tray->menu->entries.size(), 4u);
    EXPECT_EQ(tray->menu->entries[0]->text, "Quillmar is not running here");
    ASSERT_TRUE(host->runtime);
    EXPECT_EQ(host->runtime->panel_dark(), dark);
    EXPECT_EQ(host->runtime->last_state(), TrayState{});
    // The panel is read once, before anything else; a decided portal skips gsettings.
    EXPECT_EQ(host->programs_run.size(), 1u);
    // The watcher and the menu-entry upkeep.
    EXPECT_EQ(host->threads.size(), 2u);
  }
}

TEST(SetupApp, WithoutTrayTheRestStillHappens) {
  // The three operations fail at different depths: while making entries, while making the menu,
  // and while building the tray icon itself.
  for (Op op : {Op::TextEntry, Op::Menu, Op::Build}) {
    TempDir dir;
    auto host = std::make_shared<FakeHost>();
    host->facility.fail(op, 1, "menu error: no");
    // Needed here, since without a configuration directory the first-run choice would be skipped
    // and the autostart check below would fail.
    host->config_dir = dir.path() / "app";
    host->args = {"app", "--hidden"};
    setup_app(host);

    EXPECT_EQ(host->facility.main(), nullptr);
    // No tray means no shared state, and so no watcher thread either.
    EXPECT_EQ(host->runtime, nullptr);
    EXPECT_EQ(host->autostart_calls, 1);
    EXPECT_TRUE(fs::exists(dir.path() / "app" / "start-at-login-chosen"));
    EXPECT_TRUE(host->window->requests.empty()) << "--hidden without a tray leaves the window";
    ASSERT_EQ(host->threads.size(), 1u) << "only the menu-entry upkeep";
    // The fake host only collects threads, so the upkeep has to be run by hand before its refresh
    // can be counted.
    host->run_threads();
    EXPECT_EQ(host->refresh_calls, 1);
  }
}

TEST(SetupApp, HiddenStartMatchesOnlyTheExactArgument) {
  // The first argument is examined like the others, so "--hidden" alone counts. The explicit
  // length of 9 keeps a zero byte at the end of one argument; a comparison that stops at the zero
  // would wrongly accept it. The last case is not valid UTF-8 and must simply not match.
  struct {
    std::vector<std::string> args;
    bool hidden;
  } cases[] = {
      {{"app"}, false},
      {{"app", "--hidden"}, true},
      {{"app", "x", "--hidden", "y"}, true},
      {{"--hidden"}, true},
      {{"app", "--Hidden"}, false},
      {{"app", "-hidden"}, false},
      {{"app", "---hidden"}, false},
      {{"app", "--hidden=1"}, false},
      {{"app", "--hidden "}, false},
      {{"app", std::string("--hidden\0", 9)}, false},
      {{"app", "\xff\xfe"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_hidden_argument(c.args), c.hidden) << c.args.back();
    auto host = std::make_shared<FakeHost>();
    host->args = c.args;
    setup_app(host);
    // Without the argument the window receives no request at all.
    EXPECT_EQ(host->window->requests,
              c.hidden ? std::vector<std::string>{"hide"} : std::vector<std::string>{});
  }
}

TEST(SetupApp, HiddenStartWithoutWindowDoesNothing) {
  auto host = std::make_shared<FakeHost>();
  host->args = {"app", "--hidden"};
  // A second reference keeps the window reachable after the host lets go of it, so its requests
  // can still be examined.
  auto window = host->window;
  host->window = nullptr;
  setup_app(host);
  EXPECT_TRUE(window->requests.empty());
  EXPECT_TRUE(host->runtime);
}

struct FirstRunCase {
  const char* name;
  // Puts files in place before the call; a null function leaves the directory missing.
  std::function<void(const fs::path& config)> prepare;
  // When set, enabling start at login fails with this text.
  std::optional<std::string> autostart_error;
  int autostart_calls;
  std::optional<std::string> marker;  // content of the marker afterwards; nothing: absent
};

class FirstRunChoice : public ::testing::TestWithParam<FirstRunCase> {};

TEST_P(FirstRunChoice, EnablesOnceAndLeavesTheMarker) {
  const FirstRunCase& c = GetParam();
  TempDir dir;
  // Two levels deep, so a first launch has to create the parent directory as well.
  const fs::path config = dir.path() / "config" / "com.quillmar.desktop";
  if (c.prepare) c.prepare(config);
  auto host = std::make_shared<FakeHost>();
  host->config_dir = config;
  host->autostart_error = c.autostart_error;
  make_first_run_choice(*host);

  EXPECT_EQ(host->autostart_calls, c.autostart_calls);
  const fs::path marker = config / "start-at-login-chosen";
  if (c.marker) {
    EXPECT_EQ(read_file(marker), *c.marker);
  } else {
    // Asks for a regular file rather than for existence, because one case leaves a directory under
    // the marker's name.
    EXPECT_FALSE(fs::is_regular_file(marker));
  }
}

// The marker counts as present when its path leads to something that exists: a file with other
// content, a directory, or a link to a file. Existing content is left as it was. A link leading
// nowhere counts as absent, so the choice is made. If the directory cannot be created, start at
// login is still enabled, but no marker remains.
const FirstRunCase kFirstRuns[] = {
    {"first_launch_creates_the_directory", nullptr, std::nullopt, 1, "on\n"},
    {"marker_present",
     [](const fs::path& c) {
       fs::create_directories(c);
       // The temporary stream closes at the end of the statement, so the content is written before
       // the tested call.
       std::ofstream(c / "start-at-login-chosen") << "anything";
     },
     std::nullopt, 0, "anything"},
    {"marker_is_a_directory",
     [](const fs::path& c) { fs::create_directories(c / "start-at-login-chosen"); }, std::nullopt,
     0, std::nullopt},
    {"marker_is_a_link_to_a_file",
     [](const fs::path& c) {
       fs::create_directories(c);
       std::ofstream(c / "target") << "x";
       fs::create_symlink(c / "target", c / "start-at-login-chosen");
     },
     std::nullopt, 0, "x"},
    {"dangling_link_counts_as_absent",
     [](const fs::path& c) {
       fs::create_directories(c);
       // The target is never created here, so following the link finds nothing.
       fs::create_symlink(c / "nowhere", c / "start-at-login-chosen");
     },
     std::nullopt, 1, "on\n"},
    {"enabling_fails_leaves_no_marker", nullptr, "autostart failed", 1, std::nullopt},
    {"directory_cannot_be_made",
     [](const fs::path& c) {
       // Creates only the parent, leaving the last name free for a plain file that blocks the
       // directory.
       fs::create_directories(c.parent_path());
       std::ofstream(c) << "a file in the way";
     },
     std::nullopt, 1, std::nullopt},
};

// GoogleTest accepts only letters, digits and underscores in these names, so this table's names
// are used unchanged and must keep to that.
INSTANTIATE_TEST_SUITE_P(Cases, FirstRunChoice, ::testing::ValuesIn(kFirstRuns),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FirstRunChoice, SecondLaunchAfterSuccessLeavesStartAtLoginAlone) {
  TempDir dir;
  auto host = std::make_shared<FakeHost>();
  host->config_dir = dir.path() / "c";
  make_first_run_choice(*host);
  // The marker written by the first call stops this one, so the count stays at one.
  make_first_run_choice(*host);
  EXPECT_EQ(host->autostart_calls, 1);

  // After a failed try the next launch tries again.
  auto failing = std::make_shared<FakeHost>();
  failing->config_dir = dir.path() / "d";
  failing->autostart_error = "no";
  make_first_run_choice(*failing);
  // Clearing the error lets the second try succeed. It is reached because the failed try wrote no
  // marker.
  failing->autostart_error.reset();
  make_first_run_choice(*failing);
  EXPECT_EQ(failing->autostart_calls, 2);
  EXPECT_EQ(read_file(dir.path() / "d" / "start-at-login-chosen"), "on\n");
}

TEST(FirstRunChoice, NoConfigDirectorySkipsTheChoice) {
  auto host = std::make_shared<FakeHost>();
  setup_app(host);
  EXPECT_EQ(host->autostart_calls, 0);
}

TEST(SetupApp, RefusedThreadIsFatalWithTheSystemReason) {
  auto host = std::make_shared<FakeHost>();
  host->refuse_threads = EAGAIN;
  // The hook is kept so it can be restored below; the replacement refers to a local variable and
  // must not stay installed after this test.
  auto previous = shell::take_panic_hook();
  std::optional<std::string> reported;
  shell::set_panic_hook([&](const shell::PanicInfo& info) { reported = info.message; });
  // EXPECT rather than ASSERT, so the old hook is restored even if nothing is thrown.
  EXPECT_THROW(setup_app(host), shell::Panic);
  shell::set_panic_hook(previous);
  ASSERT_TRUE(reported);
  // The reason is built from the system's own wording, which can differ between platforms.
  EXPECT_EQ(*reported, "failed to spawn thread: " + std::generic_category().message(EAGAIN));
}

TEST(ApplicationConfigDir, FollowsXdgThenHome) {
  // Only an absolute XDG_CONFIG_HOME is used. A relative, empty or unset one falls back to .config
  // under HOME, and the id is appended in either case.
  struct {
    const char* xdg;
    const char* home;
    std::optional<fs::path> dir;
  } cases[] = {
      {"/x/config", "/home/u", fs::path("/x/config/id")},
      {"relative", "/home/u", fs::path("/home/u/.config/id")},
      {"", "/home/u", fs::path("/home/u/.config/id")},
      {nullptr, "/home/u", fs::path("/home/u/.config/id")},
  };
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* old_home = std::getenv("HOME");
  // Copied before the loop, because setenv may invalidate the pointers that getenv returned.
  // Afterwards the pointers tell only whether a variable was set, so one that was set but empty is
  // restored as empty.
  std::string saved_xdg = old_xdg ? old_xdg : "", saved_home = old_home ? old_home : "";
  for (const auto& c : cases) {
    if (c.xdg) setenv("XDG_CONFIG_HOME", c.xdg, 1);
    else unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", c.home, 1);
    EXPECT_EQ(application_config_dir("id"), c.dir) << (c.xdg ? c.xdg : "(unset)");
  }
  if (old_xdg) setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
  if (old_home) setenv("HOME", saved_home.c_str(), 1);
  else unsetenv("HOME");
}

}  // namespace
}  // namespace quillmar::tray
