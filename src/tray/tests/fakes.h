// A recording tray facility and a fake application host for the tray's tests.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "shell/tray/tray_facility.h"
#include "tray/host.h"

namespace quillmar::tray::testing {

namespace f = quillmar::shell::tray;

// Operations of the facility, as the failure plan names them.
enum class Op { TextEntry, Separator, Menu, Append, Build, SetMenu, SetTooltip, SetIcon };

// A separator keeps the defaults: empty id and text, and enabled false.
struct FakeEntry : f::MenuEntry {
  bool separator = false;
  std::string id, text;
  bool enabled = false;
};

struct FakeMenu : f::Menu {
  std::vector<std::shared_ptr<FakeEntry>> entries;
};

// Holds what build_tray_icon was given and what later set calls changed, so a test reads the
// tray's present look straight from the fields.
struct FakeTray : f::TrayIcon {
  explicit FakeTray(std::string i) : id_(std::move(i)) {}
  const std::string& id() const override { return id_; }
  std::string id_;
  std::shared_ptr<FakeMenu> menu;
  std::string tooltip;
  f::Image icon;
  bool menu_on_left_click = false;
  f::MenuEventHandler handler;
};

// Records every call in order ("text info", "separator", "menu", "append", "build main",
// "set-menu", "set-tooltip", "set-icon") and fails the n-th following call (counting from 1) of
// a chosen operation with a chosen text.
class RecordingFacility : public f::TrayFacility {
 public:
  // Counts from the calls already made, not from the start. After four text entries,
  // fail(Op::TextEntry, 1, ...) stores the key {TextEntry, 5}, so the very next text entry fails.
  void fail(Op op, int nth, std::string text) {
    failures_[{op, counts_[op] + nth}] = std::move(text);
  }
  // Drops the planned failures but leaves the counts running, which is fine because fail() adds to
  // the current count.
  void clear_failures() { failures_.clear(); }

  std::vector<std::string> calls;
  std::map<std::string, std::shared_ptr<FakeTray>> trays;

  f::Outcome<f::MenuEntryRef> create_text_entry(const std::string& id, const std::string& text,
                                                bool enabled) override {
    // The call is logged before the failure check, here and in the other operations, so a refused
    // call still shows up in `calls`.
    calls.push_back("text " + id);
    if (auto err = failure(Op::TextEntry)) return f::Outcome<f::MenuEntryRef>::failure(*err);
    auto e = std::make_shared<FakeEntry>();
    e->id = id;
    e->text = text;
    e->enabled = enabled;
    return f::MenuEntryRef(e);
  }
  f::Outcome<f::MenuEntryRef> create_separator() override {
    calls.push_back("separator");
    if (auto err = failure(Op::Separator)) return f::Outcome<f::MenuEntryRef>::failure(*err);
    auto e = std::make_shared<FakeEntry>();
    e->separator = true;
    return f::MenuEntryRef(e);
  }
  f::Outcome<f::MenuRef> create_menu() override {
    calls.push_back("menu");
    if (auto err = failure(Op::Menu)) return f::Outcome<f::MenuRef>::failure(*err);
    return f::MenuRef(std::make_shared<FakeMenu>());
  }
  f::Status append(const f::MenuRef& menu, const f::MenuEntryRef& entry) override {
    calls.push_back("append");
    if (auto err = failure(Op::Append)) return f::Status::failure(*err);
    // The casts are unchecked: the menu and the entry must have been made by this facility.
    std::static_pointer_cast<FakeMenu>(menu)->entries.push_back(
        std::static_pointer_cast<FakeEntry>(entry));
    return f::succeeded();
  }
  f::Outcome<f::TrayIconRef> build_tray_icon(f::TrayIconSettings s) override {
    calls.push_back("build " + s.id);
    // A refused build returns before anything is registered, so tray_icon_by_id and main() go on
    // finding no new tray.
    if (auto err = failure(Op::Build)) return f::Outcome<f::TrayIconRef>::failure(*err);
    auto t = std::make_shared<FakeTray>(s.id);
    t->menu = std::static_pointer_cast<FakeMenu>(s.menu);
    t->tooltip = s.tooltip;
    t->icon = s.icon;
    t->menu_on_left_click = s.menu_on_left_click;
    t->handler = s.on_menu_event;
    std::lock_guard lock(mutex_);
    // Building a second tray with the same id replaces the first in the map; a test that still
    // holds the old pointer keeps the old tray.
    trays[s.id] = t;
    return f::TrayIconRef(t);
  }
  f::TrayIconRef tray_icon_by_id(std::string_view id) override {
    std::lock_guard lock(mutex_);
    auto it = trays.find(std::string(id));
    return it == trays.end() ? nullptr : it->second;
  }
  f::Status set_menu(const f::TrayIconRef& tray, const f::MenuRef& menu) override {
    calls.push_back("set-menu");
    // On failure the tray keeps its former menu; set_tooltip and set_icon leave their fields alone
    // in the same way.
    if (auto err = failure(Op::SetMenu)) return f::Status::failure(*err);
    std::static_pointer_cast<FakeTray>(tray)->menu = std::static_pointer_cast<FakeMenu>(menu);
    return f::succeeded();
  }
  f::Status set_tooltip(const f::TrayIconRef& tray, const std::string& text) override {
    calls.push_back("set-tooltip");
    if (auto err = failure(Op::SetTooltip)) return f::Status::failure(*err);
    std::static_pointer_cast<FakeTray>(tray)->tooltip = text;
    return f::succeeded();
  }
  f::Status set_icon(const f::TrayIconRef& tray, const f::Image& icon) override {
    calls.push_back("set-icon");
    if (auto err = failure(Op::SetIcon)) return f::Status::failure(*err);
    std::static_pointer_cast<FakeTray>(tray)->icon = icon;
    return f::succeeded();
  }

  // The tray registered under "main" with its concrete type, or null when none was built, so tests
  // can look at the fields without a cast.
  std::shared_ptr<FakeTray> main() {
    std::lock_guard lock(mutex_);
    auto it = trays.find("main");
    return it == trays.end() ? nullptr : it->second;
  }

 private:
  // Counts this call and gives the planned text if its number is in the plan. The count goes up
  // even when nothing is planned, since fail() relies on it. The plan entry stays in the map but
  // cannot match again, because the count only grows.
  std::optional<std::string> failure(Op op) {
    int n = ++counts_[op];
    auto it = failures_.find({op, n});
    if (it == failures_.end()) return std::nullopt;
    return it->second;
  }
  std::map<Op, int> counts_;
  std::map<std::pair<Op, int>, std::string> failures_;
  // Held while the methods here look up or insert in `trays`. The call log and the failure counts
  // are kept without it, so facility calls belong on one thread at a time.
  std::mutex mutex_;
};

struct FakeWindow : Window {
  std::vector<std::string> requests;
  bool fail_all = false;
  bool visible = true;
  // Logs the request and gives its answer. With fail_all set the request is still logged, so a
  // test can see whether the caller went on after a failure.
  bool record(const std::string& r) {
    requests.push_back(r);
    return !fail_all;
  }
  bool show() override {
    // Visibility changes even when fail_all makes the answer false; the flag shows the last show
    // or hide asked for, not its success.
    visible = true;
    return record("show");
  }
  bool hide() override {
    visible = false;
    return record("hide");
  }
  bool unminimize() override { return record("unminimize"); }
  bool focus() override { return record("focus"); }
};

// The host's answers are set by the test; threads are recorded and run only when the test
// asks, so nothing runs behind its back.
class FakeHost : public TrayHost {
 public:
  RecordingFacility facility;
  std::shared_ptr<TrayRuntime> runtime;
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
  std::vector<int> exit_requests;
  std::vector<std::function<void()>> threads;
  std::optional<int> refuse_threads;  // errno to throw when a thread is to be started
  // No output from either program until the test calls set_panel or fills the map.
  std::map<std::string, std::optional<std::string>> outputs{{"gdbus", std::nullopt},
                                                            {"gsettings", std::nullopt}};
  std::vector<std::string> programs_run;
  std::optional<std::filesystem::path> config_dir;
  std::optional<std::string> autostart_error;
  int autostart_calls = 0;
  std::vector<std::string> args{"/usr/bin/quillmar-desktop"};
  int terminate_calls = 0;
  int refresh_calls = 0;
  std::vector<std::chrono::milliseconds> sleeps;
  std::function<void(int)> on_sleep;  // called with the number of the sleep, from 1

  // Takes the same lock as run_capture_with_timeout, so the answers can be changed while another
  // thread is reading them.
  void set_panel(std::optional<std::string> portal, std::optional<std::string> gnome) {
    std::lock_guard lock(mutex_);
    outputs["gdbus"] = std::move(portal);
    outputs["gsettings"] = std::move(gnome);
  }
  // Only the portal's answer tells dark (1) from light (2); the gsettings answer is 'default' in
  // both cases.
  void set_dark(bool dark) { set_panel(dark ? "(<<uint32 1>>,)" : "(<<uint32 2>>,)", "'default'"); }

  void run_threads() {
    // The list is taken out before any body runs. A body that calls spawn_detached then adds to
    // the emptied list instead of the one being walked, and its thread waits for the next
    // run_threads. The bodies run one after another on the caller's thread.
    auto pending = std::move(threads);
    threads.clear();
    for (auto& body : pending) body();
  }

  shell::tray::TrayFacility& tray_facility() override { return facility; }
  std::shared_ptr<TrayRuntime> tray_runtime() override {
    std::lock_guard lock(mutex_);
    return runtime;
  }
  void manage_tray_runtime(std::shared_ptr<TrayRuntime> r) override {
    std::lock_guard lock(mutex_);
    runtime = std::move(r);
  }
  std::shared_ptr<Window> main_window() override { return window; }
  void request_exit(int code) override { exit_requests.push_back(code); }
  void spawn_detached(std::function<void()> body) override {
    // Throws before the body is recorded, so a refused thread never appears in `threads`.
    if (refuse_threads) throw std::system_error(*refuse_threads, std::generic_category());
    threads.push_back(std::move(body));
  }
  std::optional<std::string> run_capture_with_timeout(const std::string& program,
                                                      const std::vector<std::string>& a,
                                                      unsigned seconds) override {
    std::lock_guard lock(mutex_);
    // Builds one readable line per run: program "gdbus" with the argument "call" and 2 seconds is
    // logged as "gdbus call [2s]".
    std::string line = program;
    for (const auto& x : a) line += " " + x;
    programs_run.push_back(line + " [" + std::to_string(seconds) + "s]");
    // A program that is not in the map gets an empty entry and so answers with no output.
    return outputs[program];
  }
  std::optional<std::filesystem::path> app_config_dir() override { return config_dir; }
  std::optional<std::string> enable_start_at_login() override {
    ++autostart_calls;
    return autostart_error;
  }
  std::vector<std::string> process_args() override { return args; }
  void terminate_all_sessions() override { ++terminate_calls; }
  void refresh_stale_menu_entry() override { ++refresh_calls; }
  void sleep_for(std::chrono::milliseconds period) override {
    // Returns without waiting. The period is recorded first, so the hook's number equals the size
    // of `sleeps`, and the hook can change the host between two rounds of a loop.
    sleeps.push_back(period);
    if (on_sleep) on_sleep(static_cast<int>(sleeps.size()));
  }

 private:
  std::mutex mutex_;
};

}  // namespace quillmar::tray::testing
