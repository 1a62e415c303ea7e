/*
 * Tests the tray menu in two stages: the plain list of entries worked out from a state, and the
 * menu built from that list through a facility. Entries are flattened to short text lines so that
 * a table can state a whole menu. The recording facility notes each call and can be told to fail
 * at a chosen one, which pins down the order of creation and the point where building stops.
 * Further cases cover very long lists and very long texts.
 */
#include <gtest/gtest.h>

#include "fakes.h"
#include "testing/unit_test_support.h"
#include "tray/tray_menu.h"

namespace quillmar::tray {
namespace {

using testing::FakeMenu;
using testing::Op;
using testing::RecordingFacility;
using Lines = std::vector<std::string>;

// Gives "id|text|on" or "id|text|off". A separator becomes "---" whatever its other fields hold,
// so those are not compared.
std::string render(const MenuEntrySpec& e) {
  if (e.separator) return "---";
  return e.id + "|" + e.text + (e.enabled ? "|on" : "|off");
}

Lines render(const std::vector<MenuEntrySpec>& entries) {
  Lines out;
  for (const auto& e : entries) out.push_back(render(e));
  return out;
}

const std::string kOpen = "open|Open Quillmar|on";
const std::string kQuit = "quit|Quit Quillmar|on";
const std::string kStop = "stop-sessions|End every session here and turn sessions off|on";

struct MenuCase {
  const char* name;
  TrayState state;
  Lines lines;
};

// The status line comes first, then the runners or a no-serving line. Sessions add a block of
// their own, closed by the stop entry, between two separators; without sessions a single separator
// remains. A runner's state is shown in brackets unless it is exactly "healthy", so "Healthy",
// "healthy " and "" are all shown. An unreachable state hides its version, runners and sessions.
const MenuCase kMenus[] = {
    {"empty state", TrayState{}, {"info|Quillmar is not running here|off", "---", kOpen, kQuit}},
    {"unreachable ignores the rest",
     TrayState{false, "9.9", {{"Chat", "m", "healthy"}}, {"s"}},
     {"info|Quillmar is not running here|off", "---", kOpen, kQuit}},
    {"reachable alone",
     TrayState{true, "", {}, {}},
     {"info|Quillmar is running|off", "no-serving|Not serving any model|off", "---", kOpen, kQuit}},
    {"version of blanks is shown",
     TrayState{true, "  ", {}, {}},
     {"info|Quillmar is running \u00b7   |off", "no-serving|Not serving any model|off", "---",
      kOpen, kQuit}},
    {"two runners",
     TrayState{true, "1.2", {{"Chat", "llama_3_8b", "healthy"}, {"Images", "sd", "Healthy"}}, {}},
     {"info|Quillmar is running \u00b7 1.2|off", "runner-0|Serving Chat \u2014 llama_3_8b|off",
      "runner-1|Serving Images \u2014 sd (Healthy)|off", "---", kOpen, kQuit}},
    {"runner states",
     TrayState{true, "", {{"A", "a", ""}, {"B", "b", "healthy "}, {"C", "c", "starting"}}, {}},
     {"info|Quillmar is running|off", "runner-0|Serving A \u2014 a ()|off",
      "runner-1|Serving B \u2014 b (healthy )|off", "runner-2|Serving C \u2014 c (starting)|off",
      "---", kOpen, kQuit}},
    {"one session",
     TrayState{true, "", {}, {"This device is driving Coder in repo"}},
     {"info|Quillmar is running|off", "no-serving|Not serving any model|off", "---",
      "session-0|This device is driving Coder in repo|off", kStop, "---", kOpen, kQuit}},
    {"runners and sessions",
     TrayState{true, "2", {{"Chat", "m", "healthy"}}, {"", "b"}},
     {"info|Quillmar is running \u00b7 2|off", "runner-0|Serving Chat \u2014 m|off", "---",
      "session-0||off", "session-1|b|off", kStop, "---", kOpen, kQuit}},
};

class TrayMenuTable : public ::testing::TestWithParam<MenuCase> {};

TEST_P(TrayMenuTable, EntriesAndBuiltMenuMatch) {
  const MenuCase& c = GetParam();
  // The list is checked before the built menu, so a failure here points to the entries and not to
  // the building.
  EXPECT_EQ(render(tray_menu_entries(c.state)), c.lines);

  RecordingFacility facility;
  auto menu = build_tray_menu(facility, c.state);
  ASSERT_TRUE(menu.ok()) << menu.error();
  Lines built;
  // The cast is unchecked; it holds because the menu came from the recording facility, which makes
  // FakeMenu objects.
  for (const auto& e : std::static_pointer_cast<FakeMenu>(*menu)->entries) {
    // Copying back into a spec lets both halves of the test use the same rendering, and so the
    // same expected lines.
    built.push_back(render(MenuEntrySpec{e->separator, e->id, e->text, e->enabled}));
  }
  EXPECT_EQ(built, c.lines);
}

INSTANTIATE_TEST_SUITE_P(States, TrayMenuTable, ::testing::ValuesIn(kMenus),
                         quillmar::test_support::ParamName());

TEST(TrayMenu, ManyRunnersNumberWithoutLeadingZeros) {
  // The round brackets pick the count-and-value constructor: twelve equal runners.
  TrayState state{true, "", std::vector<TrayRunner>(12, TrayRunner{"M", "x", "healthy"}), {}};
  auto entries = tray_menu_entries(state);
  // The status line sits at index 0, so runner n is found at index n + 1.
  EXPECT_EQ(entries[1].id, "runner-0");
  EXPECT_EQ(entries[11].id, "runner-10");
  EXPECT_EQ(entries[12].id, "runner-11");
}

TEST(TrayMenu, AnyReportGivesABoundedMenu) {
  // Only ids are compared here, because the texts of the numbered entries are covered by the table
  // above.
  auto ids = [](const std::vector<MenuEntrySpec>& entries) {
    Lines out;
    for (const auto& e : entries) out.push_back(e.separator ? "---" : e.id);
    return out;
  };
  auto numbered = [](const std::string& prefix, std::size_t n) {
    Lines out;
    // Numbering starts at 0, so a count of 20 ends with the suffix 19.
    for (std::size_t i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
    return out;
  };
  auto join = [](std::initializer_list<Lines> parts) {
    Lines out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  // Built once and shared: each case copies the first part of these lists that it needs.
  const std::vector<TrayRunner> runners(100'000, TrayRunner{"Chat", "m", "healthy"});
  const std::vector<std::string> sessions(100'000, "s");
  // Inputs are given relative to kMenuListLimit but the expected ids use a plain 20, so changing
  // the limit makes this test fail until the ids follow. At the limit no "more" entry appears. One
  // above it, the first 20 stay and the extra entry counts the rest: 21 - 20 = 1, and 100000 - 20
  // = 99980. Runners and sessions are limited separately.
  struct Case {
    const char* name;
    std::size_t runners, sessions;
    Lines ids;
    Lines more;  // the texts of the "more" entries
  } cases[] = {
      {"at the limit",
       kMenuListLimit,
       kMenuListLimit,
       join({{"info"},
             numbered("runner-", 20),
             {"---"},
             numbered("session-", 20),
             {"stop-sessions", "---", "open", "quit"}}),
       {}},
      {"one more of each",
       kMenuListLimit + 1,
       kMenuListLimit + 1,
       join({{"info"},
             numbered("runner-", 20),
             {"runner-more", "---"},
             numbered("session-", 20),
             {"session-more", "stop-sessions", "---", "open", "quit"}}),
       {"\u2026 and 1 more", "\u2026 and 1 more"}},
      {"a hundred thousand of each",
       100'000,
       100'000,
       join({{"info"},
             numbered("runner-", 20),
             {"runner-more", "---"},
             numbered("session-", 20),
             {"session-more", "stop-sessions", "---", "open", "quit"}}),
       {"\u2026 and 99980 more", "\u2026 and 99980 more"}},
  };
  for (const auto& c : cases) {
    // The inner braces hold iterator pairs, so each list is a prefix of the shared one.
    TrayState state{true,
                    "",
                    {runners.begin(), runners.begin() + c.runners},
                    {sessions.begin(), sessions.begin() + c.sessions}};
    auto entries = tray_menu_entries(state);
    EXPECT_EQ(ids(entries), c.ids) << c.name;
    Lines more;
    for (const auto& e : entries) {
      // Matches both "runner-more" and "session-more", in menu order; c.more lists the texts in
      // that same order.
      if (e.id.ends_with("-more")) {
        more.push_back(e.text);
        // The "more" entries only inform, so they must not be clickable.
        EXPECT_FALSE(e.enabled) << c.name;
      }
    }
    EXPECT_EQ(more, c.more) << c.name;
  }
}

TEST(TrayMenu, LongTextsAreCutAtACharacter) {
  const std::string e_acute = "\u00e9";
  auto repeat = [](const std::string& unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
  };
  // The limit counts characters, not bytes: the accented letter takes two bytes in UTF-8 and the
  // emoji four. A text of exactly the limit stays whole. In the last case the letters and the
  // first emoji fill the limit, so the second emoji gives way to the ellipsis, which comes on top
  // of the limit.
  struct Case {
    std::string session;
    std::string shown;
  } cases[] = {
      {repeat("a", kMenuTextLimit), repeat("a", kMenuTextLimit)},
      {repeat("a", kMenuTextLimit + 1), repeat("a", kMenuTextLimit) + "\u2026"},
      {repeat(e_acute, 1'000'000), repeat(e_acute, kMenuTextLimit) + "\u2026"},
      {repeat("a", kMenuTextLimit - 1) + "\U0001F600\U0001F600",
       repeat("a", kMenuTextLimit - 1) + "\U0001F600\u2026"},
  };
  for (const auto& c : cases) {
    auto entries = tray_menu_entries(TrayState{true, "", {}, {c.session}});
    // Index 3 is the session, after the status line, the no-serving line and a separator.
    EXPECT_EQ(entries[3].text, c.shown) << c.session.size();
  }
  auto status = tray_menu_entries(TrayState{true, repeat("9", 5000), {}, {}})[0].text;
  // The limit applies to the whole line, not to the version alone. The words before the version
  // take 22 characters, the middle dot counting as one, which leaves kMenuTextLimit - 22 digits.
  EXPECT_EQ(status, "Quillmar is running \u00b7 " + repeat("9", kMenuTextLimit - 22) + "\u2026");
}

// Building a menu for one session: entries are created first (info, no-serving, separator,
// session-0, stop-sessions, separator, open, quit), then the menu, then eight appends.
struct BuildFailure {
  const char* name;
  Op op;
  // Counts from 1 among calls of the same kind: the third text entry is session-0, although the
  // separator before it makes that the fourth call.
  int nth;
  // The calls made, in order, before the building gave up.
  Lines calls;
};

// Text entries are recorded with their id, separators without one, so the two separators look
// alike here.
const Lines kCreates = {"text info",          "text no-serving", "separator", "text session-0",
                        "text stop-sessions", "separator",       "text open", "text quit"};

// Starts from a copy of the full creation list, for failures that show only after all eight
// entries were attempted.
Lines creates_then(std::initializer_list<std::string> rest) {
  Lines out = kCreates;
  out.insert(out.end(), rest);
  return out;
}

// A failed text entry stops the building at once. A failed separator is held back until its turn
// to be appended: the first is the third entry, so two appends go through before it; the second is
// the sixth, so five do. The failing call is itself recorded, which is why a refused first append
// still shows one "append" and a refused eighth shows eight.
const BuildFailure kFailures[] = {
    {"first text entry", Op::TextEntry, 1, {"text info"}},
    {"a later text entry",
     Op::TextEntry,
     3,
     {"text info", "text no-serving", "separator", "text session-0"}},
    // A failed separator is only reported in its place once the menu exists.
    {"first separator", Op::Separator, 1, creates_then({"menu", "append", "append"})},
    {"second separator", Op::Separator, 2,
     creates_then({"menu", "append", "append", "append", "append", "append"})},
    {"the menu", Op::Menu, 1, creates_then({"menu"})},
    {"first append", Op::Append, 1, creates_then({"menu", "append"})},
    {"last append", Op::Append, 8,
     creates_then(
         {"menu", "append", "append", "append", "append", "append", "append", "append", "append"})},
};

class BuildTrayMenuFailures : public ::testing::TestWithParam<BuildFailure> {};

TEST_P(BuildTrayMenuFailures, StopAtTheRightCallWithTheFacilityText) {
  const BuildFailure& c = GetParam();
  RecordingFacility facility;
  facility.fail(c.op, c.nth, "menu error: refused");
  // One session and no runners give exactly the eight entries that kCreates lists.
  auto menu = build_tray_menu(facility, TrayState{true, "", {}, {"s"}});
  ASSERT_FALSE(menu.ok());
  EXPECT_EQ(menu.error(), "menu error: refused");
  // An exact match also shows that no call followed the failure.
  EXPECT_EQ(facility.calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(Failures, BuildTrayMenuFailures, ::testing::ValuesIn(kFailures),
                         quillmar::test_support::ParamName());

TEST(BuildTrayMenu, MenuFailureComesBeforeAnEarlierSeparatorFailure) {
  RecordingFacility facility;
  // This separator is created before the menu, but its failure waits for the append stage. The
  // menu fails before that stage, so its text is the one returned.
  facility.fail(Op::Separator, 1, "menu error: separator");
  facility.fail(Op::Menu, 1, "runtime error: failed to send message to the webview");
  auto menu = build_tray_menu(facility, TrayState{});
  ASSERT_FALSE(menu.ok());
  EXPECT_EQ(menu.error(), "runtime error: failed to send message to the webview");
}

}  // namespace
}  // namespace quillmar::tray
