/*
 * Tests the watcher that follows the panel's colour and swaps the tray icon, one sleep and one
 * reading per cycle. No real time passes: the fake host's sleep hook sets the next reading, notes
 * the icon left by the cycle before, and finally removes the shared state, which ends the loop.
 * Several tests first apply a report, because the picture depends on the last complete report as
 * well as on the panel.
 */
#include <gtest/gtest.h>

#include "fakes.h"
#include "tray/tray.h"

namespace quillmar::tray {
namespace {

using testing::FakeHost;
using testing::Op;

// A host whose tray was built on a light panel.
std::shared_ptr<FakeHost> host_with_tray() {
  auto host = std::make_shared<FakeHost>();
  host->set_dark(false);
  setup_app(host);
  // Drops the watcher and upkeep threads that setup_app handed over, and empties the records so
  // that later counts begin at zero.
  host->threads.clear();
  host->facility.calls.clear();
  host->programs_run.clear();
  return host;
}

// Runs the watcher with a script of panel readings, one per cycle; after the last one the
// shared state disappears so that the watcher ends. Gives the icons set, in order.
std::vector<shell::tray::Image> watch(FakeHost& host, std::vector<bool> readings,
                                      std::function<void(int cycle)> before_cycle = {}) {
  std::vector<shell::tray::Image> icons;
  // Holds the shared state while the host gives it up to end the loop; it is handed back below so
  // tests can examine it.
  std::shared_ptr<TrayRuntime> runtime = host.runtime;
  // Sleep n comes before reading n, so the icon noted here is the result of cycle n - 1. The first
  // sleep has no cycle behind it. Three readings therefore give three icons and four sleeps.
  host.on_sleep = [&](int n) {
    if (n > 1) icons.push_back(host.facility.main()->icon);
    if (n > static_cast<int>(readings.size())) {
      host.manage_tray_runtime(nullptr);
      return;
    }
    host.set_dark(readings[n - 1]);
    if (before_cycle) before_cycle(n);
  };
  // The deleter does nothing because the caller still owns the host; an ordinary one would destroy
  // it a second time.
  tray_theme_watch(std::shared_ptr<FakeHost>(&host, [](FakeHost*) {}));
  host.runtime = runtime;
  return icons;
}

TEST(TrayThemeWatch, SleepsThirtySecondsBeforeEveryReading) {
  auto host = host_with_tray();
  watch(*host, {false, false, false});
  // Three scripted cycles plus the one that finds the state gone.
  EXPECT_EQ(host->sleeps, std::vector<std::chrono::milliseconds>(4, std::chrono::seconds(30)));
  EXPECT_EQ(host->programs_run.size(), 4u) << "a probe each cycle, the last finds no state";
}

TEST(TrayThemeWatch, CyclesWithoutChangeNeverReachTheTray) {
  auto host = host_with_tray();
  watch(*host, {false, false});
  EXPECT_TRUE(host->facility.calls.empty());
  EXPECT_FALSE(host->runtime->panel_dark());
}

TEST(TrayThemeWatch, ChangeSetsThePictureForTheNewPanelAndTheLastFullReport) {
  auto host = host_with_tray();
  ASSERT_EQ(apply_tray_state(*host, TrayState{true, "", {}, {}}), std::nullopt);
  // Removes the calls made by the report, leaving only those of the watcher.
  host->facility.calls.clear();
  auto icons = watch(*host, {true, true, false});
  ASSERT_EQ(icons.size(), 3u);
  EXPECT_EQ(icons[0].rgba, tray_icon_image(true, true).rgba);
  EXPECT_EQ(icons[1].rgba, tray_icon_image(true, true).rgba);
  EXPECT_EQ(icons[2].rgba, tray_icon_image(false, true).rgba);
  // Light to dark and dark to light set the icon once each; the repeated dark reading in between
  // sets nothing.
  EXPECT_EQ(host->facility.calls, (std::vector<std::string>{"set-icon", "set-icon"}));
  // Only the icon changes; menu and tooltip keep what the report gave them.
  EXPECT_EQ(host->facility.main()->tooltip, "Quillmar \u2014 running on this computer");
}

TEST(TrayThemeWatch, BeforeAnyReportTheNotReachablePictureIsUsed) {
  auto host = host_with_tray();
  // Setup leaves an empty state behind, whose reachable flag is false.
  auto icons = watch(*host, {true});
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].rgba, tray_icon_image(true, false).rgba);
}

TEST(TrayThemeWatch, AReportThatStoppedPartWayDoesNotCount) {
  auto host = host_with_tray();
  // Only the first icon change is refused, so the watcher's own change below goes through.
  host->facility.fail(Op::SetIcon, 1, "tray icon error: refused");
  ASSERT_TRUE(apply_tray_state(*host, TrayState{true, "", {}, {}}).has_value());
  auto icons = watch(*host, {true});
  // The dark picture shows that the watcher acted, and the unreachable one that the refused report
  // was not kept as the last state.
  EXPECT_EQ(icons.back().rgba, tray_icon_image(true, false).rgba);
}

TEST(TrayThemeWatch, AChangeIsNotRetriedWhenThePictureCouldNotBeSet) {
  struct {
    const char* name;
    std::function<void(FakeHost&)> break_tray;
  } cases[] = {
      {"set-icon fails",
       [](FakeHost& h) { h.facility.fail(Op::SetIcon, 1, "runtime error: failed to send"); }},
      {"tray icon missing", [](FakeHost& h) { h.facility.trays.clear(); }},
  };
  for (const auto& c : cases) {
    auto host = host_with_tray();
    // Held separately because the second case empties the host's list of trays.
    auto tray = host->facility.main();
    const auto light = tray->icon;
    c.break_tray(*host);
    host->on_sleep = nullptr;
    host->set_dark(true);
    // A picture that cannot be set does not end the watcher: the cycle still asks to go on.
    EXPECT_TRUE(tray_theme_cycle(*host)) << c.name;
    // The new colour is stored despite the failure. The next cycle then reads dark, sees no
    // difference and leaves the tray alone, so the light icon stays.
    EXPECT_TRUE(host->runtime->panel_dark()) << c.name;
    host->facility.calls.clear();
    EXPECT_TRUE(tray_theme_cycle(*host)) << c.name;
    EXPECT_TRUE(host->facility.calls.empty()) << c.name;
    EXPECT_EQ(tray->icon.rgba, light.rgba) << c.name;
  }
}

TEST(TrayThemeWatch, EndsWhenTheSharedStateIsGone) {
  // setup_app is not run, so this host never had a shared state.
  auto host = std::make_shared<FakeHost>();
  EXPECT_FALSE(tray_theme_cycle(*host));
  EXPECT_TRUE(host->facility.calls.empty());
}

}  // namespace
}  // namespace quillmar::tray
