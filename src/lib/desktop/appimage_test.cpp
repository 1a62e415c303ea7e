/*
 * Exercises the applications-menu integration on real files in a temporary folder. The plain tests
 * cover reading the Exec line, the entry text and the environment lookup. The AppImageInstall
 * fixture builds a small bundle, points the environment at it and records commands in runs instead
 * of starting them. The code under test reads the process environment, so the tests steer it by
 * setting and clearing variables, and the table-driven ones reset files or variables between rows.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/desktop/appimage.h"
#include "testing/unit_test_support.h"

namespace fs = std::filesystem;
using namespace quillmar::desktop;

using quillmar::test_support::read_file;
using quillmar::test_support::TempDir;

using quillmar::test_support::write_file;

namespace {

// An absent value unsets the variable while an empty string sets it to empty, two states that
// read_appimage_env keeps apart for APPIMAGE.
void set_or_unset(const char* name, const std::optional<std::string>& value) {
  value ? setenv(name, value->c_str(), 1) : unsetenv(name);
}

// A home with a data directory, a mounted bundle with icons and an AppImage file, all in a
// temporary folder; the environment points at them for the test's lifetime.
struct AppImageInstall : ::testing::Test {
  // Must stay ahead of the paths below: members are initialised in declaration order, and these
  // are built from dir.
  TempDir dir;
  fs::path data = dir.path() / "data";
  fs::path appdir = dir.path() / "mnt";
  // The space in the name makes the tests depend on the path being quoted in the entry.
  fs::path appimage = dir.path() / "Quillmar 2.AppImage";
  std::vector<std::pair<std::string, std::vector<std::string>>> runs;
  // Joins program and timeout into one string, such as "update-desktop-database 5", and keeps the
  // arguments apart.
  RunQuiet run_quiet = [this](const std::string& p, const std::vector<std::string>& a, int s) {
    runs.push_back({p + " " + std::to_string(s), a});
  };

  void SetUp() override {
    write_file(appimage, "ELF");
    // The two icons differ in content, so a test can tell that each size was copied from its own
    // folder.
    write_file(appdir / "usr/share/icons/hicolor/128x128/apps/quillmar-desktop.png", "png128");
    write_file(appdir / "usr/share/icons/hicolor/32x32/apps/quillmar-desktop.png", "png32");
    fs::create_directories(appdir / "usr/share/icons/hicolor/64x64/apps");  // size without icon
    setenv("APPIMAGE", appimage.c_str(), 1);
    setenv("APPDIR", appdir.c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("HOME", dir.path().c_str(), 1);
  }
  void TearDown() override {
    for (const char* name : {"APPIMAGE", "APPDIR", "XDG_DATA_HOME"}) unsetenv(name);
  }
  fs::path entry() const { return data / "applications/Quillmar.desktop"; }
};

}  // namespace

TEST(DesktopEntryExec, ReadsTheFirstExecLine) {
  struct Case {
    std::string text;
    std::optional<std::string> exec;
  };
  // The rows separate an empty value from a missing one: "Exec=" gives an empty string, while text
  // without such a line gives none. They also cover a doubled prefix, both line endings and a last
  // line without a feed.
  const Case cases[] = {
      {"[Desktop Entry]\nExec=\"/a b\"\nExec=second\n", "\"/a b\""},
      {"Exec=Exec=x\n", "x"},
      {"Exec=\n", ""},
      {"Exec=", ""},
      {"Name=x\r\nExec=/crlf\r\nType=y\r\n", "/crlf"},
      {"Name=x\nTryExec=/no\n", std::nullopt},
      {" Exec=/indented\n", std::nullopt},
      {"", std::nullopt},
      {"Exec=/last-line-without-feed", "/last-line-without-feed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(desktop_entry_exec(c.text), c.exec) << c.text;
  }
}

TEST(MenuEntry, GoldenText) {
  EXPECT_EQ(menu_entry_text("/home/u/Apps/Quillmar 2.AppImage").value(),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Quillmar\n"
            "Comment=Your local AI, on every device.\n"
            "Exec=\"/home/u/Apps/Quillmar 2.AppImage\"\n"
            "Icon=quillmar-desktop\n"
            "StartupWMClass=quillmar-desktop\n"
            "Categories=Network;\n"
            "Terminal=false\n");
  // The dollar sign gains a backslash from the argument quoting, and the entry's string escaping
  // doubles that backslash; a percent sign is doubled because Exec uses it for field codes.
  EXPECT_EQ(desktop_entry_exec(menu_entry_text("/x/$HOME/100%").value()), "\"/x/\\\\$HOME/100%%\"");
  // The byte FF cannot occur in UTF-8, so it must appear in the entry as EF BF BD, the encoding of
  // U+FFFD.
  EXPECT_NE(menu_entry_text(std::string("/x/\xff.AppImage"))
                .value()
                .find("\nExec=\"/x/\xEF\xBF\xBD.AppImage\"\n"),
            std::string::npos);
  // With a line break the path would add a key of its own to the entry, here Terminal=true, so no
  // text is produced.
  EXPECT_FALSE(menu_entry_text("/x/a\nTerminal=true").ok());
}

TEST(AppImageEnv, DataDirectoryFallsBackToHome) {
  struct Case {
    std::optional<std::string> xdg, home, data_dir;
  };
  const Case cases[] = {
      {"/xdg", "/h", "/xdg"},
      {"", "/h", "/h/.local/share"},
      {std::nullopt, "/h", "/h/.local/share"},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  const char* home = std::getenv("HOME");
  // Copied into a string because the pointer from getenv may no longer be valid once setenv or
  // unsetenv has run.
  std::string saved = home ? home : "";
  for (const auto& c : cases) {
    set_or_unset("XDG_DATA_HOME", c.xdg);
    set_or_unset("HOME", c.home);
    EXPECT_EQ(read_appimage_env().data_dir, c.data_dir);
  }
  setenv("HOME", saved.c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  // Set but empty must come back as an empty string and unset as none, because the install's "not
  // an AppImage" refusal tests only for the latter.
  setenv("APPIMAGE", "", 1);
  EXPECT_EQ(read_appimage_env().appimage, std::string());
  unsetenv("APPIMAGE");
  EXPECT_EQ(read_appimage_env().appimage, std::nullopt);
}

TEST_F(AppImageInstall, InstallCopiesIconsWritesTheEntryAndRefreshesTheDatabase) {
  // The 256x256 icon is a link to a file outside the bundle, which shows that links are followed
  // when icons are chosen and copied.
  fs::create_directories(dir.path() / "real");
  write_file(dir.path() / "real/icon.png", "linked");
  fs::create_directories(appdir / "usr/share/icons/hicolor/256x256/apps");
  fs::create_symlink(dir.path() / "real/icon.png",
                     appdir / "usr/share/icons/hicolor/256x256/apps/quillmar-desktop.png");

  auto result = set_applications_menu_entry(true, run_quiet);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value(), "added to the applications menu");
  EXPECT_EQ(read_file(entry()), menu_entry_text(appimage.string()).value());
  EXPECT_EQ(read_file(data / "icons/hicolor/128x128/apps/quillmar-desktop.png"), "png128");
  EXPECT_EQ(read_file(data / "icons/hicolor/32x32/apps/quillmar-desktop.png"), "png32");
  auto linked = data / "icons/hicolor/256x256/apps/quillmar-desktop.png";
  // The installed icon has to be a file of its own; a link would depend on its target staying in
  // place.
  EXPECT_FALSE(fs::is_symlink(linked));
  EXPECT_EQ(read_file(linked), "linked");
  // The bundle's 64x64 folder holds no icon, so not even an empty target folder may appear for it.
  EXPECT_FALSE(fs::exists(data / "icons/hicolor/64x64"));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].first, "update-desktop-database 5");
  EXPECT_EQ(runs[0].second, std::vector<std::string>{(data / "applications").string()});
  EXPECT_TRUE(appimage_in_applications_menu());
  // Needs the desktop-file-validate tool on the PATH; the single quotes keep the path one word for
  // the shell.
  EXPECT_EQ(std::system(("desktop-file-validate '" + entry().string() + "'").c_str()), 0);
}

TEST_F(AppImageInstall, InstallFailuresStopAtTheFirstStep) {
  struct Case {
    const char* name;
    std::function<void(AppImageInstall&)> arrange;
    std::string error;
    // Tells how far the install got: refusals before create_directories leave no applications
    // folder, later ones do.
    bool applications_dir_created;
  };
  const Case cases[] = {
      {"no AppImage", [](AppImageInstall&) { unsetenv("APPIMAGE"); },
       "this build is not an AppImage", false},
      {"no data dir",
       [](AppImageInstall&) {
         // Both variables have to go, since HOME alone would still give a data directory.
         unsetenv("XDG_DATA_HOME");
         unsetenv("HOME");
       },
       "no data directory", false},
      {"no APPDIR", [](AppImageInstall&) { unsetenv("APPDIR"); },
       "no mounted bundle to take icons from", true},
      {"no icons",
       [](AppImageInstall& f) {
         // Only the iconless 64x64 folder remains, so the listing succeeds but the count of copied
         // icons stays at 0.
         fs::remove_all(f.appdir / "usr/share/icons/hicolor/128x128");
         fs::remove_all(f.appdir / "usr/share/icons/hicolor/32x32");
       },
       "the bundle carries no icons to install", true},
      {"line break in path", [](AppImageInstall&) { setenv("APPIMAGE", "/x/a\nb", 1); },
       "line break", false},
  };
  const char* home = std::getenv("HOME");
  std::string saved = home ? home : "";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data);
    // Runs again for every row to bring back the variables and icons that the row before took
    // away.
    SetUp();
    c.arrange(*this);
    auto result = set_applications_menu_entry(true, run_quiet);
    ASSERT_FALSE(result.ok());
    // Looks for a part of the message, so the line-break row does not depend on the full wording
    // of the refusal.
    EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error();
    EXPECT_EQ(fs::exists(data / "applications"), c.applications_dir_created);
    // The entry is written after every step that these rows make fail, so none of them may leave
    // one or trigger a refresh.
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_TRUE(runs.empty());
    setenv("HOME", saved.c_str(), 1);
  }
}

TEST_F(AppImageInstall, MissingHicolorFolderReportsTheSystemError) {
  // Without the hicolor folder the listing itself fails, which is a different path from a listing
  // that finds no icons.
  fs::remove_all(appdir / "usr/share/icons");
  auto result = set_applications_menu_entry(true, run_quiet);
  ASSERT_FALSE(result.ok());
  // The text comes from the system's error message, so the match relies on its English form.
  EXPECT_NE(result.error().find("No such file"), std::string::npos) << result.error();
}

TEST_F(AppImageInstall, RemovalCleansUpInEveryCase) {
  ASSERT_TRUE(set_applications_menu_entry(true, run_quiet).ok());
  // From here on the process no longer looks like an AppImage: the check answers no, yet removal
  // still has to clear the files.
  unsetenv("APPIMAGE");
  EXPECT_FALSE(appimage_in_applications_menu());
  auto result = set_applications_menu_entry(false, run_quiet);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(), "removed from the applications menu");
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_FALSE(fs::exists(data / "icons/hicolor/128x128/apps/quillmar-desktop.png"));
  EXPECT_FALSE(fs::exists(data / "icons/hicolor/32x32/apps/quillmar-desktop.png"));
  // A second removal finds nothing to delete and must report the same success.
  EXPECT_EQ(set_applications_menu_entry(false, run_quiet).value(),
            "removed from the applications menu");
  // Without both variables there is no data directory, so removal has nothing to touch and still
  // succeeds.
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  EXPECT_EQ(set_applications_menu_entry(false, run_quiet).value(),
            "removed from the applications menu");
  // The one recorded run comes from the install at the top of the test.
  EXPECT_EQ(runs.size(), 1u) << "removal does not refresh the database";
}

TEST_F(AppImageInstall, CheckComparesTheExecValueWithTheRunningAppImage) {
  struct Case {
    std::string entry_text;  // empty: no entry file
    std::optional<std::string> appimage;
    bool in_menu;
  };
  const std::string path = appimage.string();
  // The empty APPIMAGE row is true because an empty string is found in any value. The /x/$y row
  // matches only through the escaped form. The row with byte FF is false because read_text refuses
  // an entry that is not UTF-8.
  const Case cases[] = {
      {"Exec=\"" + path + "\"\n", path, true},
      {"Exec=" + path + " --flag\n", path, true},
      {"Exec=\"/other.AppImage\"\n", path, false},
      {"Name=no exec\n", path, false},
      {"", path, false},
      {"Exec=\"/anything\"\n", std::string(), true},
      {"Exec=\"" + path + "\"\n", std::nullopt, false},
      {"Exec=\"/x/\\\\$y\"\n", std::string("/x/$y"), true},
      {"Exec=\"/bad\xff\"\n", std::string("/bad\xff"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry_text);
    // Clears the entry of the row before, so the row with empty text really runs without a file;
    // remove just returns false when there is none.
    fs::remove(entry());
    if (!c.entry_text.empty()) write_file(entry(), c.entry_text);
    set_or_unset("APPIMAGE", c.appimage);
    EXPECT_EQ(appimage_in_applications_menu(), c.in_menu);
  }
}

TEST_F(AppImageInstall, StartUpRepairRewritesOnlyAnEntryWhoseTargetIsGone) {
  struct Case {
    const char* name;
    std::string entry_text;  // empty: no entry file
    bool rewritten;
  };
  // Has to exist on disk, because the repair spares an entry for another file only if stat finds
  // that file.
  write_file(dir.path() / "Other.AppImage", "ELF");
  // Moved.AppImage and the /gone path are never created, which makes their entries stale in the
  // quoted and the unquoted form.
  const Case cases[] = {
      {"target gone", "Exec=\"" + (dir.path() / "Moved.AppImage").string() + "\"\n", true},
      {"target gone, unquoted", "[Desktop Entry]\nExec=/gone/Quillmar.AppImage\n", true},
      {"points at the running AppImage", "Exec=\"" + appimage.string() + "\"\n", false},
      {"points at another existing file",
       "Exec=\"" + (dir.path() / "Other.AppImage").string() + "\"\n", false},
      {"no Exec line", "[Desktop Entry]\nName=x\n", false},
      {"no entry", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data);
    // The record grows across rows, so it is emptied to let each row count its own runs.
    runs.clear();
    if (!c.entry_text.empty()) write_file(entry(), c.entry_text);
    refresh_stale_menu_entry(run_quiet);
    if (c.rewritten) {
      // The repair goes through the full install, so the result equals a fresh entry for the
      // running AppImage and the database is refreshed once.
      EXPECT_EQ(read_file(entry()), menu_entry_text(appimage.string()).value());
      EXPECT_EQ(runs.size(), 1u);
    } else {
      // A missing file reads as the empty string here, which equals the entry_text of the "no
      // entry" row, so one comparison covers both unchanged and not created.
      EXPECT_EQ(fs::exists(entry()) ? read_file(entry()) : "", c.entry_text);
      EXPECT_TRUE(runs.empty());
    }
  }
}

TEST_F(AppImageInstall, RepairRecognisesAnEscapedPathOfTheRunningAppImage) {
  // The dollar sign and the quotation marks need escaping, so the stored value differs from the
  // plain path and a raw comparison cannot match.
  fs::path odd = dir.path() / "Quill$mar \"1\".AppImage";
  write_file(odd, "ELF");
  setenv("APPIMAGE", odd.c_str(), 1);
  ASSERT_TRUE(set_applications_menu_entry(true, run_quiet).ok());
  EXPECT_TRUE(appimage_in_applications_menu());
  // With the file gone, stat would report the entry as stale; only the comparison after unescaping
  // can keep it from being rewritten.
  fs::remove(odd);
  std::string before = read_file(entry());
  // Drops the refresh recorded by the install, so the final check sees only what the repair did.
  runs.clear();
  // The running AppImage is this path, so the entry is current even though the file is gone.
  refresh_stale_menu_entry(run_quiet);
  EXPECT_EQ(read_file(entry()), before);
  EXPECT_TRUE(runs.empty());
}
