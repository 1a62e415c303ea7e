// The panel probe with fake `gdbus` and `gsettings` programs as the only ones on PATH, run
// through the application's time-limited child-process runner.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "lib/process/child_process.h"
#include "testing/unit_test_support.h"
#include "tray/tray_icons.h"

namespace {

namespace fs = std::filesystem;

// Script bodies: each logs its name and arguments, then behaves as the case says.
constexpr char kMissing[] = "";
// With exec the sleep takes the place of the shell, so it is the very process the runner started.
// The path is absolute because PATH holds only the test's directory.
constexpr char kHang[] = "exec /bin/sleep 30\n";

struct ProbeCase {
  const char* name;
  const char* gdbus;      // script body, or kMissing for no such program
  const char* gsettings;  // likewise
  bool dark;
  // Whether the portal's answer leaves the decision to gsettings; false also where no gsettings
  // exists to leave a log line.
  bool gsettings_run;
};

// The portal value 1 means dark, 2 light and 0 no preference. In the first two cases gsettings
// would say the opposite, which shows that the portal wins. Output from a failing program or
// output that isn't UTF-8 counts as no answer, and with no answer at all the result is dark.
const ProbeCase kCases[] = {
    {"portal dark", "printf '(<<uint32 1>>,)\\n'\n", "printf \"'prefer-light'\\n\"\n", true, false},
    {"portal light", "printf '(<<uint32 2>>,)\\n'\n", "printf \"'prefer-dark'\\n\"\n", false,
     false},
    {"no preference then gnome default", "printf '(<<uint32 0>>,)\\n'\n",
     "printf \"'default'\\n\"\n", true, true},
    {"no preference then gnome light", "printf '(<<uint32 0>>,)\\n'\n",
     "printf \"'prefer-light'\\n\"\n", false, true},
    {"portal missing then gnome light", kMissing, "printf \"'prefer-light'\\n\"\n", false, true},
    {"portal fails after printing light", "printf '(<<uint32 2>>,)\\n'; exit 1\n",
     "printf \"'prefer-dark'\\n\"\n", true, true},
    {"portal prints non-UTF-8", "printf '\\377(<<uint32 2>>,)\\n'\n", "printf \"'default'\\n\"\n",
     true, true},
    {"gnome prints non-UTF-8", kMissing, "printf \"\\377'prefer-light'\\n\"\n", true, true},
    {"neither installed", kMissing, kMissing, true, false},
    {"portal hangs then gnome light", kHang, "printf \"'prefer-light'\\n\"\n", false, true},
};

class ProbeWithPrograms : public ::testing::TestWithParam<ProbeCase> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tray-probe-XXXXXX";
    dir_ = mkdtemp(pattern);
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    // PATH is replaced, not extended, so programs installed on the machine can't be picked up.
    setenv("PATH", dir_.c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    fs::remove_all(dir_);
  }
  void write_program(const std::string& name, const char* body) {
    if (std::string(body).empty()) return;
    const fs::path file = dir_ / name;
    // The log line comes before the body, so a script that hangs or fails is still recorded. The
    // temporary stream closes at the end of this statement, before the script can be run;
    // executing a file still open for writing would fail.
    std::ofstream(file) << "#!/bin/sh\necho \"" << name << " $*\" >> '" << (dir_ / "log").string()
                        << "'\n"
                        << body;
    chmod(file.c_str(), 0755);
  }
  std::string log() {
    // If no program ran there is no file, and the result is an empty string.
    std::ifstream in(dir_ / "log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
  std::string saved_path_;
};

TEST_P(ProbeWithPrograms, Decides) {
  const ProbeCase& c = GetParam();
  write_program("gdbus", c.gdbus);
  write_program("gsettings", c.gsettings);
  const bool dark = quillmar::tray::probe_panel_dark(&quillmar::process::run_capture_with_timeout);
  EXPECT_EQ(dark, c.dark);

  // Comparing the whole log checks the arguments, the order and that nothing ran twice. A program
  // that isn't installed can't log, so its line is left out.
  std::string expected;
  if (*c.gdbus) {
    expected +=
        "gdbus call --session --dest org.freedesktop.portal.Desktop --object-path "
        "/org/freedesktop/portal/desktop --method org.freedesktop.portal.Settings.Read "
        "org.freedesktop.appearance color-scheme\n";
  }
  if (c.gsettings_run && *c.gsettings) {
    expected += "gsettings get org.gnome.desktop.interface color-scheme\n";
  }
  EXPECT_EQ(log(), expected);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProbeWithPrograms, ::testing::ValuesIn(kCases),
                         quillmar::test_support::ParamName());

}  // namespace
