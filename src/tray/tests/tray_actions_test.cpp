/*
 * Checks what the tray does in answer to the user: menu choices, bringing the window back, and
 * closing the window to the tray. The tests call the tray's functions on a FakeHost and then read
 * its records of window requests, exit codes and threads. A recorded thread body runs only through
 * run_threads, which lets a test tell a request that was started from one that was carried out.
 */
#include <gtest/gtest.h>

#include "fakes.h"
#include "tray/tray.h"

namespace quillmar::tray {
namespace {

using testing::FakeHost;
using Requests = std::vector<std::string>;

// Setup starts threads of its own; they are dropped unrun so that the tests count only those
// started by a menu choice.
std::shared_ptr<FakeHost> host_with_tray() {
  auto host = std::make_shared<FakeHost>();
  setup_app(host);
  host->threads.clear();
  return host;
}

// The near misses (other case, extra space, one letter short or long) show that identifiers are
// compared whole, and the ids of informational entries must do nothing.
TEST(TrayMenuEvent, ActsOnlyOnTheThreeExactIdentifiers) {
  struct {
    const char* id;
    Requests window;
    std::vector<int> exits;
    std::size_t threads;
  } cases[] = {
      {"open", {"show", "unminimize", "focus"}, {}, 0},
      {"quit", {}, {0}, 0},
      {"stop-sessions", {}, {}, 1},
      {"Open", {}, {}, 0},
      {" open", {}, {}, 0},
      {"quit ", {}, {}, 0},
      {"qui", {}, {}, 0},
      {"stop-session", {}, {}, 0},
      {"stop-sessionss", {}, {}, 0},
      {"info", {}, {}, 0},
      {"no-serving", {}, {}, 0},
      {"runner-0", {}, {}, 0},
      {"session-0", {}, {}, 0},
      {"", {}, {}, 0},
  };
  for (const auto& c : cases) {
    // A new host for each case, since the records only grow and would carry over to the next row.
    auto host = host_with_tray();
    on_tray_menu_event(host, c.id);
    EXPECT_EQ(host->window->requests, c.window) << c.id;
    EXPECT_EQ(host->exit_requests, c.exits) << c.id;
    EXPECT_EQ(host->threads.size(), c.threads) << c.id;
    EXPECT_EQ(host->terminate_calls, 0) << "the handler never waits for the request";
  }
}

// Two choices must leave two bodies waiting, and running them must end sessions twice: requests
// are not merged.
TEST(TrayMenuEvent, EachStopSessionsChoiceSendsItsOwnRequestOnItsOwnThread) {
  auto host = host_with_tray();
  on_tray_menu_event(host, "stop-sessions");
  on_tray_menu_event(host, "stop-sessions");
  ASSERT_EQ(host->threads.size(), 2u);
  host->run_threads();
  EXPECT_EQ(host->terminate_calls, 2);
}

// Goes through the handler stored when the tray was built, so it also covers the wiring that
// direct calls to on_tray_menu_event skip.
TEST(TrayMenuEvent, TheTrayHandlerReachesTheActions) {
  auto host = host_with_tray();
  auto tray = host->facility.main();
  ASSERT_TRUE(tray->handler);
  tray->handler("quit");
  EXPECT_EQ(host->exit_requests, std::vector<int>{0});
}

TEST(ShowMainWindow, MakesAllThreeRequestsInOrderWhateverFails) {
  auto host = std::make_shared<FakeHost>();
  host->window->fail_all = true;
  host->window->visible = false;
  show_main_window(*host);
  EXPECT_EQ(host->window->requests, (Requests{"show", "unminimize", "focus"}));

  host->window = nullptr;
  show_main_window(*host);  // no window: nothing happens
}

// The host without a tray never ran setup_app, so its runtime is null.
TEST(CloseToTray, HidesOnCloseRequestsOnlyWhileTheTrayExists) {
  const WindowEventKind others[] = {WindowEventKind::Resized,
                                    WindowEventKind::Moved,
                                    WindowEventKind::Destroyed,
                                    WindowEventKind::Focused,
                                    WindowEventKind::ScaleFactorChanged,
                                    WindowEventKind::DragDrop,
                                    WindowEventKind::ThemeChanged};
  auto with_tray = host_with_tray();
  auto without_tray = std::make_shared<FakeHost>();

  for (auto* host : {with_tray.get(), without_tray.get()}) {
    for (auto kind : others) {
      bool kept = false;
      on_window_close_to_tray(*host, *host->window, WindowEvent{kind, [&] { kept = true; }});
      EXPECT_FALSE(kept);
    }
    EXPECT_TRUE(host->window->requests.empty());
  }

  // Every close hides again, also after the window was shown.
  for (int i = 0; i < 3; ++i) {
    std::vector<std::string> order;
    on_window_close_to_tray(
        *with_tray, *with_tray->window,
        WindowEvent{WindowEventKind::CloseRequested, [&] {
                      order.push_back("keep-open");
                      // On the first close no hide may have been requested yet: the window has to
                      // be kept open before it is hidden.
                      EXPECT_TRUE(with_tray->window->requests.empty() ||
                                  with_tray->window->requests.back() != "hide" || i > 0);
                    }});
    EXPECT_EQ(order, std::vector<std::string>{"keep-open"});
    EXPECT_FALSE(with_tray->window->visible);
    // Shows the window again so that the next round starts from a visible one.
    show_main_window(*with_tray);
    EXPECT_TRUE(with_tray->window->visible);
  }

  bool kept = false;
  on_window_close_to_tray(*without_tray, *without_tray->window,
                          WindowEvent{WindowEventKind::CloseRequested, [&] { kept = true; }});
  // Without a tray there would be no way back to a hidden window, so the close must go ahead:
  // keep_open is not called and nothing is hidden.
  EXPECT_FALSE(kept);
  EXPECT_TRUE(without_tray->window->requests.empty());
}

}  // namespace
}  // namespace quillmar::tray
