// The relaunch helper against a private session bus (the test runs under dbus-run-session).
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "shell/plugins/updater/relaunch.h"
#include "tools.h"

namespace quillmar::plugins::updater {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// Waits up to 200 × 50 ms, about 10 seconds. It sees that the file exists, not that its content is
// complete.
bool appears(const std::filesystem::path& file) {
  for (int i = 0; i < 200; ++i) {
    if (std::filesystem::exists(file)) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

class RelaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no session bus";
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus_, nullptr);
    dir_ = fresh_dir("relaunch");
    // The process id keeps test runs on the same bus from sharing a name.
    name_ = "ai.quillmar.test.R" + std::to_string(::getpid()) + ".SingleInstance";
  }
  void TearDown() override {
    if (bus_ != nullptr) g_object_unref(bus_);
    std::filesystem::remove_all(dir_);
  }

  // This process plays the old instance by holding the name on its own connection. The call takes
  // over the floating parameters; the reply belongs to us and is released.
  void own(bool take) {
    GVariant* r = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        take ? "RequestName" : "ReleaseName",
        take ? g_variant_new("(su)", name_.c_str(), 4u) : g_variant_new("(s)", name_.c_str()),
        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    g_variant_unref(r);
  }

  // After the script, "sh" becomes $0, "started" $1 and the marker path $2. 300 polls of 100 ms
  // make 30 seconds, longer than appears waits, so a marker seen in time cannot come from the
  // limit running out.
  RelaunchPlan plan(const std::filesystem::path& marker, int steps = 300) {
    return RelaunchPlan{"/bin/sh", {"-c", "printf '%s' \"$1\" > \"$2\"", "sh", "started", marker.string()},
                        name_, steps};
  }

  GDBusConnection* bus_ = nullptr;
  std::filesystem::path dir_;
  std::string name_;
};

TEST_F(RelaunchTest, StartsOnlyOnceTheOldInstanceLeftTheBusName) {
  own(true);
  auto marker = dir_ / "started";
  ASSERT_TRUE(spawn_relauncher(plan(marker)).ok());
  // Long enough for several polls while the name is still held.
  std::this_thread::sleep_for(700ms);
  EXPECT_FALSE(std::filesystem::exists(marker)) << "started while the old instance still runs";
  own(false);
  EXPECT_TRUE(appears(marker));
}

TEST_F(RelaunchTest, StartsAtOnceWithoutAnOwnerAndAfterTheLimitWithOne) {
  auto first = dir_ / "first";
  ASSERT_TRUE(spawn_relauncher(plan(first)).ok());
  EXPECT_TRUE(appears(first));

  own(true);
  auto second = dir_ / "second";
  // Three polls, about 300 ms, with the name held throughout: here the limit must start the
  // program.
  ASSERT_TRUE(spawn_relauncher(plan(second, 3)).ok());
  EXPECT_TRUE(appears(second));
  own(false);
}

TEST_F(RelaunchTest, ArgumentsReachTheProgramVerbatim) {
  auto marker = dir_ / "args";
  // If a shell expanded this text on the way, the touch would create `pwned`. The bus name is
  // invalid and holds a command substitution too, yet the program must still start.
  const std::string tricky = "$(touch " + (dir_ / "pwned").string() + "); `id` \"q\" 'a' ;|&";
  RelaunchPlan p{"/bin/sh", {"-c", "printf '%s' \"$1\" > \"$2\"", "sh", tricky, marker.string()},
                 "bad name with spaces; $(id)", 2};
  ASSERT_TRUE(spawn_relauncher(p).ok());
  ASSERT_TRUE(appears(marker));
  // The shell creates the file before printf fills it, so the content gets a moment to arrive.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(read_file(marker), tricky);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned"));
}

TEST(RelaunchPlanTest, PrefersTheAppImage) {
  ::setenv("APPIMAGE", "/home/u/Apps/Quillmar.AppImage", 1);
  auto p = relaunch_plan({"--hidden"}, "ai.quillmar.desktop");
  EXPECT_EQ(p.program, "/home/u/Apps/Quillmar.AppImage");
  EXPECT_EQ(p.args, std::vector<std::string>{"--hidden"});
  EXPECT_EQ(p.bus_name, "ai.quillmar.desktop.SingleInstance");
  ::unsetenv("APPIMAGE");
  // Without APPIMAGE the plan names the running executable, resolved from its /proc link.
  EXPECT_EQ(relaunch_plan({}, "x").program, std::filesystem::read_symlink("/proc/self/exe").string());
}

}  // namespace
}  // namespace quillmar::plugins::updater
