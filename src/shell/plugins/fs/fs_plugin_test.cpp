/*
 * Checks the path scope, the option parser and the file calls of the plugin on real files. Tests
 * that touch the disk make their own TempDir, so they can run in any order and share nothing. Two
 * functions named `read_file` are in view here and the argument picks one: an fs::path goes to the
 * test helper and gives plain bytes to compare with, a std::string goes to the shell's function
 * and gives an Expected. Written content is mostly checked through the helper, so a fault in the
 * shell's reader can't hide one in its writer.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/plugins/fs/fs_plugin.h"
#include "testing/unit_test_support.h"

namespace fs = std::filesystem;
using namespace quillmar::shell;

using quillmar::test_support::read_file;
using quillmar::test_support::TempDir;

namespace {}  // namespace

TEST(FsScope, OnlyPickedFilesAndNotWhatALinkSwapPointsAt) {
  TempDir dir;
  fs::create_directories(dir.path() / "docs");
  std::ofstream(dir.path() / "docs/picked.txt") << "mine";
  std::ofstream(dir.path() / "secret.txt") << "secret";
  FsScope scope;
  scope.allow((dir.path() / "docs/picked.txt").string());
  scope.allow((dir.path() / "docs/new.txt").string());  // a save target that does not exist yet

  struct Case {
    fs::path path;
    bool allowed;
  };
  // Detours through "." and ".." have to end at the same key as the plain path, and they must not
  // lead out of what was picked. The folder of a picked file is not itself picked, and a relative
  // path is refused even though it looks like the picked one.
  const Case cases[] = {
      {dir.path() / "docs/picked.txt", true}, {dir.path() / "docs/../docs/picked.txt", true},
      {dir.path() / "docs/new.txt", true},    {dir.path() / "docs/./new.txt", true},
      {dir.path() / "secret.txt", false},     {dir.path() / "docs/../secret.txt", false},
      {dir.path() / "docs", false},           {"docs/picked.txt", false},
      {dir.path() / "docs/..", false},
  };
  for (const auto& c : cases) EXPECT_EQ(scope.allows(c.path.string()), c.allowed) << c.path;

  // The picked file replaced by a link to another file no longer counts as picked.
  fs::remove(dir.path() / "docs/picked.txt");
  // The scope still holds the key of docs/picked.txt, but canonicalising the path now follows the
  // link and gives secret.txt, which was not allowed in this scope.
  fs::create_symlink(dir.path() / "secret.txt", dir.path() / "docs/picked.txt");
  EXPECT_FALSE(scope.allows((dir.path() / "docs/picked.txt").string()));
  // A link picked by the user stands for its target.
  FsScope linked;
  // The link is resolved when it is allowed, so the key kept is that of secret.txt and the target
  // can then be named directly.
  linked.allow((dir.path() / "docs/picked.txt").string());
  EXPECT_TRUE(linked.allows((dir.path() / "secret.txt").string()));
}

TEST(WriteOptions, ReadsFlagsAndRefusesNonsense) {
  struct Case {
    const char* json;
    bool ok;
    // These defaults match those of WriteOptions, so a case that lists only its text and `ok` also
    // checks that flags left out keep their defaults.
    bool append = false;
    bool create = true;
    bool create_new = false;
  };
  // Empty text and null count as no options. A value of the wrong type is refused, not converted:
  // "yes" is no boolean and -1 does not fit the unsigned mode.
  const Case cases[] = {
      {"", true},
      {"null", true},
      {"{}", true},
      {R"({"append":true})", true, true},
      {R"({"create":false,"createNew":true})", true, false, false, true},
      {R"({"append":"yes"})", false},
      {R"({"mode":-1})", false},
      {"[1]", false},
      {"{", false},
  };
  for (const auto& c : cases) {
    auto options = read_write_options(c.json);
    // ASSERT ends the test on a mismatch, before value() is asked of a result that holds an error.
    ASSERT_EQ(options.ok(), c.ok) << c.json;
    if (!c.ok) continue;
    EXPECT_EQ(options.value().append, c.append) << c.json;
    EXPECT_EQ(options.value().create, c.create) << c.json;
    EXPECT_EQ(options.value().create_new, c.create_new) << c.json;
  }
}

TEST(WriteFile, ReplacesWholeFilesAndKeepsTheirMode) {
  TempDir dir;
  fs::path file = dir.path() / "out.bin";
  // The length is given because the text starts with a zero byte; without it the string would be
  // empty. Three odd bytes and " text" make 8.
  std::string bytes("\0\x01\xff text", 8);
  ASSERT_EQ(write_file(file.string(), bytes, {}), std::nullopt);
  EXPECT_EQ(read_file(file), bytes);

  ::chmod(file.c_str(), 0600);
  // A rename puts a new file in place of the old one, so 0600 survives only if write_file carries
  // the mode over.
  ASSERT_EQ(write_file(file.string(), "short", {}), std::nullopt);
  EXPECT_EQ(read_file(file), "short");
  struct stat info {};
  ::stat(file.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  WriteOptions append;
  append.append = true;
  ASSERT_EQ(write_file(file.string(), "+more", append), std::nullopt);
  EXPECT_EQ(read_file(file), "short+more");

  WriteOptions create_new;
  create_new.create_new = true;
  EXPECT_NE(write_file(file.string(), "x", create_new), std::nullopt);
  EXPECT_EQ(read_file(file), "short+more");

  WriteOptions no_create;
  no_create.create = false;
  EXPECT_NE(write_file((dir.path() / "absent").string(), "x", no_create), std::nullopt);
  EXPECT_FALSE(fs::exists(dir.path() / "absent"));

  auto error = write_file((dir.path() / "no-such-dir/x").string(), "x", {});
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("No such file"), std::string::npos);
  // No temporary file is left behind.
  int entries = 0;
  // A name with a leading dot weighs 100, so out.bin alone gives 1, a dot file beside it 101 and
  // another plain file 2.
  for (const auto& e : fs::directory_iterator(dir.path()))
    entries += e.path().filename().string().starts_with(".") ? 100 : 1;
  EXPECT_EQ(entries, 1);

  auto read = read_file(file.string());
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value(), "short+more");
  EXPECT_FALSE(read_file((dir.path() / "absent").string()).ok());
}

TEST(ReadFile, ReadsWholeFilesWhateverTheirStatedLength) {
  TempDir dir;
  std::string big(200000, '\0');
  // 13 is odd, so every 256 bytes run through all byte values, zero and line ends included.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 % 256);
  std::ofstream(dir.path() / "big.bin", std::ios::binary) << big;
  std::ofstream(dir.path() / "empty");
  struct Case {
    std::string path;
    std::string expected;  // "" with `prefix` set: only the start is known
    std::string prefix;
  };
  std::vector<Case> cases = {
      {(dir.path() / "big.bin").string(), big, ""},
      {(dir.path() / "empty").string(), "", ""},
      // Files of the process table state no length at all.
      {"/proc/self/status", "", "Name:"},
  };
  for (const auto& c : cases) {
    auto read = read_file(c.path);
    ASSERT_TRUE(read.ok()) << c.path << ": " << read.error();
    if (c.prefix.empty()) {
      // A plain truth check keeps 200000 raw bytes out of the failure message.
      EXPECT_TRUE(read.value() == c.expected) << c.path;
    } else {
      EXPECT_TRUE(read.value().starts_with(c.prefix)) << c.path;
      EXPECT_GT(read.value().size(), 100u) << c.path;
    }
  }
  auto folder = read_file(dir.path().string());
  ASSERT_FALSE(folder.ok());
  EXPECT_NE(folder.error().find("Is a directory"), std::string::npos) << folder.error();
}

TEST(StatFile, TellsKindAndLengthWithoutReading) {
  TempDir dir;
  // The unnamed stream closes at the end of the statement, so all five bytes are in the file
  // before it is measured.
  std::ofstream(dir.path() / "five.txt") << "hello";
  auto file = stat_file((dir.path() / "five.txt").string());
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_TRUE(file.value().is_file);
  EXPECT_FALSE(file.value().is_directory);
  EXPECT_EQ(file.value().size, 5u);

  auto folder = stat_file(dir.path().string());
  ASSERT_TRUE(folder.ok());
  EXPECT_FALSE(folder.value().is_file);
  EXPECT_TRUE(folder.value().is_directory);

  auto absent = stat_file((dir.path() / "absent").string());
  ASSERT_FALSE(absent.ok());
  EXPECT_NE(absent.error().find("No such file"), std::string::npos) << absent.error();
}
