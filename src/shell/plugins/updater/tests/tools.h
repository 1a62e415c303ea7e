// Helpers for the updater tests: temporary directories, files, and the real `minisign` tool.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace quillmar::plugins::updater::testing {

// The process id and the test's name keep parallel runs apart. Call it only while a test runs,
// since current_test_info() is null outside one. Leftovers under the same name are deleted first.
inline std::filesystem::path fresh_dir(const std::string& tag) {
  auto dir = std::filesystem::temp_directory_path() /
             ("updater-test-" + tag + "-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// Asks the shell, so the tool is looked up on the same PATH that run uses later.
inline bool have(const char* tool) {
  std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

inline bool run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Keeps spaces and other shell characters literal; the path itself must hold no single quote.
inline std::string quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// A throw-away key pair made by the real tool, without a password.
struct KeyPair {
  std::filesystem::path pub, sec;
  std::string pub_text() const { return read_file(pub); }
};

inline KeyPair make_keys(const std::filesystem::path& dir, const std::string& name) {
  KeyPair k{dir / (name + ".pub"), dir / (name + ".key")};
  // -W leaves the secret key unencrypted, so signing later does not stop for a password, and -f
  // overwrites existing files.
  EXPECT_TRUE(run("minisign -G -W -f -p " + quote(k.pub) + " -s " + quote(k.sec)));
  return k;
}

// Signs `file` with the real tool; answers the signature file's text.
inline std::string sign(const KeyPair& k, const std::filesystem::path& file, bool legacy,
                        const std::string& trusted = "timestamp:1 file:quillmar.AppImage") {
  auto sig = file.string() + ".minisig";
  // Signing the same file again overwrites its .minisig, so callers keep the returned text. -l
  // selects the legacy form, which signs the file's bytes rather than their hash.
  EXPECT_TRUE(run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quote(k.sec) +
                  " -m " + quote(file) + " -x " + quote(sig) + " -t '" + trusted + "'"));
  return read_file(sig);
}

}  // namespace quillmar::plugins::updater::testing
