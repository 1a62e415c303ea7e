/*
 * Checks the Exec quoting and the autostart entry against what a desktop launcher really does with
 * them. The recorder script stands in for the program: it writes its own path and arguments into
 * the file named by `ARGS_OUT`, and the launch helper waits for it and reads that file back. The
 * quoting tests need no manager, while the `Autostart` tests steer `AutostartManager` through
 * `XDG_CONFIG_HOME` and `HOME`. Those variables belong to the whole process, so tests that set
 * them must not run side by side in one process.
 */
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/plugins/autostart/autostart.h"
#include "shell/plugins/autostart/desktop_exec.h"
#include "testing/unit_test_support.h"

namespace fs = std::filesystem;
using quillmar::shell::AutostartManager;
using quillmar::shell::quote_exec_argument;
using quillmar::shell::unquote_exec_argument;

using quillmar::test_support::read_file;
using quillmar::test_support::TempDir;

namespace {

// Launches the desktop entry through GIO's own launcher and returns the argument list the started
// program saw ($0 first).
std::vector<std::string> launch_and_read_args(const fs::path& entry, const fs::path& out) {
  GError* error = nullptr;
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
  EXPECT_NE(info, nullptr) << "GIO refused the entry:\n" << read_file(entry);
  if (info == nullptr) return {};
  GPid pid = 0;
  // The started program inherits this variable, and the recorder script writes to the path it
  // holds, so it has to be set before the launch.
  setenv("ARGS_OUT", out.c_str(), 1);
  // Without `G_SPAWN_DO_NOT_REAP_CHILD` GLib would deal with the ended child itself and `waitpid`
  // could not be relied on to wait for it. The callback hands out the process id.
  gboolean launched = g_desktop_app_info_launch_uris_as_manager(
      info, nullptr, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
      [](GDesktopAppInfo*, GPid p, gpointer data) { *static_cast<GPid*>(data) = p; }, &pid, &error);
  EXPECT_TRUE(launched) << (error ? error->message : "");
  g_clear_error(&error);
  g_object_unref(info);
  // The output is complete only once the script has ended, so the wait must come before the file
  // is read. A failed launch leaves the id at 0 and skips it.
  if (pid > 0) waitpid(pid, nullptr, 0);
  std::vector<std::string> args;
  std::ifstream in(out);
  // One line is one argument, which holds because no argument tested here contains a line break.
  for (std::string line; std::getline(in, line);) args.push_back(line);
  return args;
}

// What a launcher reads from the Exec value: the string escapes undone, `%%` made `%`, then the
// quoted arguments split.
std::vector<std::string> parse_exec(const fs::path& entry) {
  // For a program named `a$b` the file holds `"a\\$b"`. Reading the key gives `"a\$b"`, and the
  // shell split then gives `a$b`. A failure at any stage leaves the list empty, so the comparison
  // in the test fails.
  GKeyFile* file = g_key_file_new();
  std::vector<std::string> argv;
  if (g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    std::string value = exec ? exec : "";
    g_free(exec);
    std::string expanded;
    for (std::size_t i = 0; i < value.size(); ++i) {
      // Skips the first sign of a pair so that one is kept. A single `%` passes through unchanged.
      if (value[i] == '%' && i + 1 < value.size() && value[i + 1] == '%') ++i;
      expanded += value[i];
    }
    gchar** parsed = nullptr;
    if (g_shell_parse_argv(expanded.c_str(), nullptr, &parsed, nullptr)) {
      for (gchar** a = parsed; *a; ++a) argv.emplace_back(*a);
      g_strfreev(parsed);
    }
  }
  g_key_file_free(file);
  return argv;
}

// Returns the status from `std::system`, where 0 means the validator ran and accepted the entry.
// The path stands in single quotes in the command, so it must not contain one itself.
int validate(const fs::path& entry) {
  std::string cmd = "desktop-file-validate '" + entry.string() + "' >/dev/null 2>&1";
  return std::system(cmd.c_str());
}

fs::path make_recorder(const fs::path& dir, const std::string& name) {
  fs::path program = dir / name;
  // `printf` repeats its format for each argument, which gives one line apiece. The temporary
  // stream closes at the end of this statement, so the script is whole on disk before anything
  // runs it.
  std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$ARGS_OUT\"\n";
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

}  // namespace

// Takes each name through four readers: `unquote_exec_argument`, the validator, `parse_exec` and,
// where possible, a real launch. All must agree on one argument, the full program path.
TEST(ExecQuoting, LauncherReadsBackExactlyTheOnePath) {
  // The names cover the characters that get an escape, text that looks like a field code or an
  // option, a backslash just before the closing quote, and several escapes in a row.
  const std::vector<std::string> names = {
      "plain",       "with space",    "dollar $HOME", "back`tick`",  "quote\"inside",
      "back\\slash", "percent %u %%", "semi;colon",   "tab\there",   "single'quote",
      "ünïcödé",     "trailing\\",    "--hidden",     "a\\\"b$c`d%e"};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    // A new directory for each name means no `args.txt` is left from the round before, so a
    // program that failed to start cannot pass on old output.
    TempDir dir;
    fs::path program = make_recorder(dir.path(), name);
    auto exec = quote_exec_argument(program.string());
    ASSERT_TRUE(exec.has_value());
    EXPECT_EQ(unquote_exec_argument(*exec), program.string());
    fs::path entry = dir.path() / "test.desktop";
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=T\nExec=" << *exec << "\n";
    EXPECT_EQ(validate(entry), 0) << read_file(entry);
    EXPECT_EQ(parse_exec(entry), std::vector<std::string>{program.string()});
    // GIO checks that the program exists before it expands `%%`, so such a path cannot be
    // launched through GIO whatever the quoting.
    if (name.find('%') == std::string::npos) {
      auto args = launch_and_read_args(entry, dir.path() / "args.txt");
      EXPECT_EQ(args, std::vector<std::string>{program.string()});
    }
  }
}

TEST(ExecQuoting, LineBreaksAreRefused) {
  // Control characters other than line breaks are refused as well. 0x7f lies above the range below
  // 0x20 and so needs its own case.
  for (std::string path : {"/tmp/a\nExec=evil", "/tmp/a\rb", "\n", "/tmp/bell\a", "/tmp/del\x7f"}) {
    EXPECT_FALSE(quote_exec_argument(path).has_value()) << path;
  }
}

TEST(Autostart, EntryStartsTheProgramWithHiddenOnly) {
  TempDir dir;
  fs::path program = make_recorder(dir.path(), "Quill mar $x");
  // Points the manager at a directory inside the temporary one, which keeps the test away from the
  // user's own autostart entries. The test does not create `config`, so `enable()` has to.
  setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
  AutostartManager manager({"--hidden"}, [&] { return program.string(); });

  auto before = manager.is_enabled();
  ASSERT_TRUE(before.ok());
  EXPECT_FALSE(before.value());
  EXPECT_EQ(manager.disable(), std::nullopt) << "disabling an absent entry is no failure";

  // `enable()` and `disable()` return an error text, so an empty optional means success.
  ASSERT_EQ(manager.enable(), std::nullopt);
  fs::path entry = dir.path() / "config" / "autostart" / "Quillmar.desktop";
  ASSERT_TRUE(fs::exists(entry));
  EXPECT_TRUE(manager.is_enabled().value());
  EXPECT_EQ(validate(entry), 0) << read_file(entry);
  auto args = launch_and_read_args(entry, dir.path() / "args.txt");
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(args, (std::vector<std::string>{program.string(), "--hidden"}));

  ASSERT_EQ(manager.disable(), std::nullopt);
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(manager.is_enabled().value());
  unsetenv("XDG_CONFIG_HOME");
}

TEST(Autostart, DirectoryFollowsTheEnvironment) {
  struct Case {
    const char* xdg;
    const char* home;
    std::optional<std::string> dir;
  };
  // A null pointer stands for an unset variable, which is a separate case from one set to an empty
  // text.
  const Case cases[] = {
      {"/x/config", "/home/u", "/x/config/autostart"},
      {"", "/home/u", "/home/u/.config/autostart"},
      {nullptr, "/home/u", "/home/u/.config/autostart"},
      // A relative value is ignored, not taken below the working directory.
      {"config", "/home/u", "/home/u/.config/autostart"},
      {"./", "/home/u", "/home/u/.config/autostart"},
      // Without HOME, the user database names the home directory.
      {nullptr, nullptr, (fs::path(getpwuid(getuid())->pw_dir) / ".config" / "autostart").string()},
  };
  const char* old_home = std::getenv("HOME");
  // Copied because the pointer from `getenv` may no longer be valid once `setenv` changes the
  // variable.
  std::string saved_home = old_home ? old_home : "";
  for (const auto& c : cases) {
    c.xdg ? setenv("XDG_CONFIG_HOME", c.xdg, 1) : unsetenv("XDG_CONFIG_HOME");
    c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
    auto dir = AutostartManager::autostart_dir();
    EXPECT_EQ(dir ? std::optional<std::string>(dir->string()) : std::nullopt, c.dir);
  }
  setenv("HOME", saved_home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
}

// Written as it stands, this path would end the Exec line and add `X-Evil=1` as a key of its own.
// The test asks for an error that names the line break, and for no entry left on disk.
TEST(Autostart, ProgramWithALineBreakIsRefusedAndNothingIsWritten) {
  TempDir dir;
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  AutostartManager manager({"--hidden"}, [] { return std::string("/opt/q\nX-Evil=1"); });
  auto error = manager.enable();
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("line break"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path() / "autostart" / "Quillmar.desktop"));
  unsetenv("XDG_CONFIG_HOME");
}
