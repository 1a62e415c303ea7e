/*
 * Checks how a state report reaches the tray: apply_tray_state replaces the menu, then the
 * tooltip, then the picture, and stores the report last. A failing step ends the run with its
 * text, leaves the earlier steps in place and keeps the report out of last_state. The tests start
 * from a tray built by setup_app, apply a report and compare the fake tray's fields and the stored
 * state.
 */
#include <gtest/gtest.h>

#include "fakes.h"
#include "tray/tray.h"

namespace quillmar::tray {
namespace {

using testing::FakeHost;
using testing::Op;

// The first entry carries the status line, which makes it a handy sign of which menu is attached.
// The menu must not be empty.
std::string first_text(const testing::FakeTray& tray) { return tray.menu->entries.front()->text; }

bool same_image(const shell::tray::Image& a, const shell::tray::Image& b) {
  return a.width == b.width && a.height == b.height && a.rgba == b.rgba;
}

// A host whose tray was built at setup on a panel of the given colour.
std::shared_ptr<FakeHost> host_with_tray(bool dark) {
  auto host = std::make_shared<FakeHost>();
  // The colour has to be set before setup_app, which reads the panel when it builds the tray.
  host->set_dark(dark);
  setup_app(host);
  host->threads.clear();  // the watcher and the menu-entry upkeep are not run here
  host->facility.calls.clear();
  return host;
}

// Differs from a default TrayState, so last_state shows whether the report was kept.
const TrayState kReport{true, "3.1", {{"Chat", "m", "healthy"}}, {"s"}};

TEST(ApplyTrayState, AppliesMenuTooltipPictureThenKeepsTheReport) {
  for (bool dark : {false, true}) {
    auto host = host_with_tray(dark);
    EXPECT_EQ(apply_tray_state(*host, kReport), std::nullopt);
    auto tray = host->facility.main();
    EXPECT_EQ(host->facility.calls.back(), "set-icon");
    EXPECT_EQ(first_text(*tray), "Quillmar is running \u00b7 3.1");
    EXPECT_EQ(tray->tooltip, "Quillmar \u2014 running on this computer");
    EXPECT_TRUE(same_image(tray->icon, tray_icon_image(dark, true))) << dark;
    EXPECT_EQ(host->runtime->last_state(), kReport);
  }
}

TEST(ApplyTrayState, UnreachableReportWithRunnersShowsTheNotRunningLook) {
  auto host = host_with_tray(true);
  TrayState report{false, "3.1", {{"Chat", "m", "healthy"}}, {"s"}};
  // Applying the running report first gives the second one something to undo; otherwise the
  // not-running look could be left over from setup.
  ASSERT_EQ(apply_tray_state(*host, kReport), std::nullopt);
  EXPECT_EQ(apply_tray_state(*host, report), std::nullopt);
  auto tray = host->facility.main();
  EXPECT_EQ(tray->menu->entries.size(), 4u);
  EXPECT_EQ(tray->tooltip, "Quillmar \u2014 not running on this computer");
  EXPECT_TRUE(same_image(tray->icon, tray_icon_image(true, false)));
}

TEST(ApplyTrayState, SameReportTwiceIsAppliedTwiceInFull) {
  auto host = host_with_tray(false);
  ASSERT_EQ(apply_tray_state(*host, kReport), std::nullopt);
  // A copy, because the log is cleared before the second run. Equal logs mean that an unchanged
  // report is not skipped.
  const auto first = host->facility.calls;
  host->facility.calls.clear();
  ASSERT_EQ(apply_tray_state(*host, kReport), std::nullopt);
  EXPECT_EQ(host->facility.calls, first);
}

TEST(ApplyTrayState, WithoutTrayOrRuntimeNothingChanges) {
  auto no_tray = std::make_shared<FakeHost>();
  // The first build fails, so setup_app leaves neither a tray nor a runtime behind.
  no_tray->facility.fail(Op::Build, 1, "tray icon error: no indicator");
  setup_app(no_tray);
  no_tray->facility.calls.clear();
  EXPECT_EQ(apply_tray_state(*no_tray, kReport), std::nullopt);
  EXPECT_TRUE(no_tray->facility.calls.empty());
  EXPECT_EQ(no_tray->runtime, nullptr);

  // A tray whose shared state is missing is left alone too.
  auto host = host_with_tray(false);
  // Keeps the runtime alive after the host lets go of it, so its state can still be read below.
  auto runtime = host->runtime;
  host->runtime.reset();
  EXPECT_EQ(apply_tray_state(*host, kReport), std::nullopt);
  EXPECT_TRUE(host->facility.calls.empty());
  EXPECT_EQ(runtime->last_state(), TrayState{});
}

// One failing operation, and which of the earlier steps must still show afterwards.
struct StepFailure {
  const char* name;
  Op op;
  bool menu_changed, tooltip_changed;
};

class ApplyTrayStateFailures : public ::testing::TestWithParam<StepFailure> {};

TEST_P(ApplyTrayStateFailures, StopWithTheTextAndKeepEarlierSteps) {
  const StepFailure& c = GetParam();
  auto host = host_with_tray(false);
  auto tray = host->facility.main();
  const auto old_icon = tray->icon;
  // Setup's own calls are already counted, so 1 means the first such call made by
  // apply_tray_state.
  host->facility.fail(c.op, 1, "tray icon error: refused");

  EXPECT_EQ(apply_tray_state(*host, kReport), "tray icon error: refused");
  // Each comparison gives whether the new value is there. A refused SetTooltip, for instance,
  // expects the new menu (true) but the old tooltip (false).
  EXPECT_EQ(first_text(*tray) == "Quillmar is running \u00b7 3.1", c.menu_changed);
  EXPECT_EQ(tray->tooltip == "Quillmar \u2014 running on this computer", c.tooltip_changed);
  // Holds in all four cases, since the picture is the last step on the tray and is either refused
  // or never reached.
  EXPECT_TRUE(same_image(tray->icon, old_icon));
  EXPECT_EQ(host->runtime->last_state(), TrayState{});
}

// The names use underscores because GoogleTest accepts only letters, digits and underscores in
// them.
INSTANTIATE_TEST_SUITE_P(
    Steps, ApplyTrayStateFailures,
    ::testing::Values(StepFailure{"building_the_menu", Op::TextEntry, false, false},
                      StepFailure{"replacing_the_menu", Op::SetMenu, false, false},
                      StepFailure{"setting_the_tooltip", Op::SetTooltip, true, false},
                      StepFailure{"setting_the_picture", Op::SetIcon, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmar::tray
