/*
 * Tests the command dispatch through `run_app_command`, with fakes in place of the window, tray,
 * agent and autostart backend. `Fakes` fills a `CommandServices` and records what reaches it; its
 * `run` sends one command and returns the captured `Answer`. Worker bodies normally run in place
 * through `inline_blocking`, so an answer is there as soon as the dispatch returns. One test uses
 * the real pool and a GLib main loop instead, to check which threads the body and the answer run
 * on. Several tests change environment variables, which stay changed for the rest of the process.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lib/commands/commands.h"
#include "shell/core/loop.h"

using namespace quillmar::commands;
using quillmar::shell::Error;

namespace {

// `count` reveals a call answered twice or not at all. A command that answers JSON null leaves
// `value` set and holding null, which differs from an empty `value`, where `resolve` was not
// called.
struct Answer {
  int count = 0;
  std::optional<Json> value;
  std::optional<std::string> error;
};

// The callbacks keep a reference to `answer`, so it must outlive the call and any worker that
// still has to answer it.
CommandCall call_of(const std::string& name, const std::string& args, Answer& answer) {
  CommandCall call;
  call.name = name;
  call.args_json = args;
  call.resolve = [&answer](Json v) {
    ++answer.count;
    answer.value = std::move(v);
  };
  call.reject = [&answer](std::string e) {
    ++answer.count;
    answer.error = std::move(e);
  };
  return call;
}

// Runs worker bodies in place, turning an escaping exception into the worker's failure text as
// the real pool does.
void inline_blocking(const std::string&, std::function<quillmar::shell::Expected<Json>()> body,
                     std::function<void(quillmar::shell::Expected<Json>)> done) {
  // Optional because the outcome is assigned inside the `try` but used after it.
  std::optional<quillmar::shell::Expected<Json>> outcome;
  try {
    outcome = body();
  } catch (const std::exception& e) {
    done(Error{e.what()});
    return;
  }
  // Outside the `try`, so that an exception thrown by `done` is not taken for a failure of the
  // body and answered a second time.
  done(std::move(*outcome));
}

// The service lambdas capture `this`, so an instance must stay where it was built: a copy's
// services would still change the original's fields.
struct Fakes {
  // -1 means no exit was requested; `quit_app` passes 0.
  int exits = -1;
  std::vector<TrayState> tray_states;
  std::optional<std::string> tray_failure;
  bool has_tray = true;
  std::vector<bool> autostart_changes;
  bool autostart_on = false;
  std::optional<std::string> autostart_failure;
  bool autostart_query_fails = false;
  CommandServices services;

  Fakes() {
    services.exit_app = [this](int code) { exits = code; };
    services.tray_update = [this](const TrayState& s) -> std::optional<std::string> {
      // Stands for a service that exists while there is no tray, which answers no failure. The
      // tests cover an empty service separately.
      if (!has_tray) return std::nullopt;
      if (tray_failure) return tray_failure;
      // Reached only on success, so the size of `tray_states` counts the updates that took effect.
      tray_states.push_back(s);
      return std::nullopt;
    };
    services.probe_panel_dark = [] { return false; };
    services.take_window_crash = [] { return std::optional<std::string>("window panicked: x"); };
    services.read_control_token = [] { return std::optional<std::string>("tok"); };
    services.ensure_agent = [] { return true; };
    services.autostart_is_enabled = [this]() -> quillmar::shell::Expected<bool> {
      if (autostart_query_fails) return Error{"cannot inspect"};
      return autostart_on;
    };
    services.autostart_set = [this](bool on) -> std::optional<std::string> {
      // Recorded before the failure check, so failed attempts appear too, while `autostart_on`
      // changes only on success.
      autostart_changes.push_back(on);
      if (autostart_failure) return autostart_failure;
      autostart_on = on;
      return std::nullopt;
    };
    services.run_blocking = inline_blocking;
  }

  // Needs a runner that works in place: with the real pool, `count` could still be 0 at the check,
  // and the worker would later write to an `answer` that no longer exists.
  Answer run(const std::string& name, const std::string& args = "{}") {
    Answer answer;
    bool handled = run_app_command(call_of(name, args, answer), services);
    EXPECT_TRUE(handled) << name;
    EXPECT_EQ(answer.count, 1) << name << " must be answered exactly once";
    return answer;
  }
};

}  // namespace

TEST(Dispatch, OnlyTheTwelveExactNamesAreHandled) {
  // Near misses in case, spacing, length and a trailing newline. `quit_app ` has 9 characters and
  // fails on length alone, while `updater_key_presenT` has the right 19 and fails only in the text
  // comparison.
  const char* unknown[] = {"Quit_app",
                           "quit_app ",
                           " quit_app",
                           "",
                           "quit",
                           "plugin:app|version",
                           "tray_updatex",
                           "AGENT_CONTROL_TOKEN",
                           "updater_key_presenT",
                           "set_appimage_in_applications_men",
                           "ensure_agent_running\n"};
  Fakes fakes;
  for (const char* name : unknown) {
    Answer answer;
    EXPECT_FALSE(run_app_command(call_of(name, "{}", answer), fakes.services)) << name;
    EXPECT_EQ(answer.count, 0) << name;
  }
  EXPECT_EQ(fakes.exits, -1);
}

TEST(Dispatch, EachCommandAnswersItsValue) {
  // Keeps the two applications-menu rows from depending on the home directory and data directory
  // of the machine running the tests.
  setenv("HOME", "/nonexistent-home-for-test", 1);
  unsetenv("XDG_DATA_HOME");
  unsetenv("APPIMAGE");
  struct Case {
    std::string name;
    std::string args;
    Json value;
  };
  const Case cases[] = {
      {"quit_app", "{}", nullptr},
      {"tray_update", R"({"state":{}})", nullptr},
      {"os_panel_is_dark", "{}", false},
      {"take_window_crash", "{}", "window panicked: x"},
      {"set_start_at_login", R"({"enabled":true})", true},
      {"agent_control_token", "{}", "tok"},
      {"updater_key_present", "{}", false},
      {"ensure_agent_running", "{}", true},
      {"installed_as_appimage", "{}", false},
      {"start_at_login_enabled", "{}", false},
      {"appimage_in_applications_menu", "{}", false},
      {"set_appimage_in_applications_menu", R"({"enabled":false})",
       "removed from the applications menu"},
  };
  for (const auto& c : cases) {
    // A fresh set for each row: `set_start_at_login` turns the fake on, and the later
    // `start_at_login_enabled` row expects it off.
    Fakes fakes;
    Answer answer = fakes.run(c.name, c.args);
    EXPECT_EQ(answer.error, std::nullopt) << c.name;
    EXPECT_EQ(answer.value, c.value) << c.name;
  }
}

TEST(Dispatch, BooleanArgumentErrors) {
  struct Case {
    std::string args;
    std::string reason;
  };
  for (std::string command : {"set_start_at_login", "set_appimage_in_applications_menu"}) {
    // The first four share one reason: keys are case-sensitive, and text that is no JSON object is
    // read as an empty one. The other four have the key but with a value of the wrong type.
    const Case cases[] = {
        {"{}", "command " + command + " missing required key enabled"},
        {R"({"Enabled":true})", "command " + command + " missing required key enabled"},
        {"not json", "command " + command + " missing required key enabled"},
        {"[true]", "command " + command + " missing required key enabled"},
        {R"({"enabled":"true"})", R"(invalid type: string "true", expected a boolean)"},
        {R"({"enabled":1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"enabled":null})", "invalid type: null, expected a boolean"},
        {R"({"enabled":{}})", "invalid type: map, expected a boolean"},
    };
    for (const auto& c : cases) {
      Fakes fakes;
      Answer answer = fakes.run(command, c.args);
      EXPECT_EQ(answer.error, "invalid args `enabled` for command `" + command + "`: " + c.reason)
          << c.args;
      // The argument must be refused before the backend is touched.
      EXPECT_TRUE(fakes.autostart_changes.empty());
    }
  }
}

TEST(TrayUpdate, PassesTheStateOnOrRejects) {
  Fakes fakes;
  EXPECT_EQ(fakes.run("tray_update", R"({"state":{"reachable":true}})").value, Json(nullptr));
  ASSERT_EQ(fakes.tray_states.size(), 1u);
  EXPECT_TRUE(fakes.tray_states[0].reachable);

  EXPECT_EQ(fakes.run("tray_update", "{}").error,
            "invalid args `state` for command `tray_update`: command tray_update missing required "
            "key state");
  EXPECT_EQ(fakes.run("tray_update", R"({"state":{"version":1}})").error,
            "invalid args `state` for command `tray_update`: invalid type: integer `1`, expected a "
            "string");
  EXPECT_EQ(fakes.run("tray_update", R"({"state":{"version":"a","version":"b"}})").error,
            "invalid args `state` for command `tray_update`: duplicate field `version`");
  // Still the one state from the first call: none of the three rejected calls reached the service.
  EXPECT_EQ(fakes.tray_states.size(), 1u);

  // Only the state's own fields may not repeat: other keys are ignored, repeated or not, also
  // beside it in the argument object.
  EXPECT_EQ(
      fakes.run("tray_update", R"({"state":{"x":1,"x":2,"reachable":true},"y":1,"y":2})").value,
      Json(nullptr));
  ASSERT_EQ(fakes.tray_states.size(), 2u);
  EXPECT_TRUE(fakes.tray_states[1].reachable);

  // A failure from the service is passed on as it is, without the `invalid args` prefix.
  fakes.tray_failure = "menu item could not be created";
  EXPECT_EQ(fakes.run("tray_update", R"({"state":{}})").error, "menu item could not be created");

  fakes.has_tray = false;
  EXPECT_EQ(fakes.run("tray_update", R"({"state":{}})").value, Json(nullptr));
  // An empty service answers null just like one that has no tray.
  fakes.services.tray_update = nullptr;
  EXPECT_EQ(fakes.run("tray_update", R"({"state":{}})").value, Json(nullptr));
  // Neither the failed update nor the two without a tray were recorded, so the count stays at 2.
  EXPECT_EQ(fakes.tray_states.size(), 2u);
}

TEST(StartAtLogin, ChangesAndReportsTheBackend) {
  Fakes fakes;
  EXPECT_EQ(fakes.run("set_start_at_login", R"({"enabled":true})").value, Json(true));
  EXPECT_EQ(fakes.run("start_at_login_enabled").value, Json(true));
  EXPECT_EQ(fakes.run("set_start_at_login", R"({"enabled":false})").value, Json(false));
  EXPECT_EQ(fakes.autostart_changes, (std::vector<bool>{true, false}));

  // The setter fails here, so its text is the answer and the state is not queried.
  fakes.autostart_failure = "Permission denied";
  EXPECT_EQ(fakes.run("set_start_at_login", R"({"enabled":true})").error, "Permission denied");
  fakes.autostart_failure.reset();
  // Now the setter succeeds and reading back fails. The same query failure rejects
  // `set_start_at_login` but turns into false for `start_at_login_enabled`.
  fakes.autostart_query_fails = true;
  EXPECT_EQ(fakes.run("set_start_at_login", R"({"enabled":true})").error, "cannot inspect");
  EXPECT_EQ(fakes.run("start_at_login_enabled").value, Json(false))
      << "a failing backend answers false";
}

TEST(WorkerCommands, FailuresBecomeTheirFallbackOrTheirText) {
  Fakes fakes;
  // The exception becomes an error in `inline_blocking`, and the command's fallback value replaces
  // it. `ensure_agent_running` has no fallback, so there the text comes through.
  fakes.services.probe_panel_dark = []() -> bool { throw std::runtime_error("gdbus exploded"); };
  EXPECT_EQ(fakes.run("os_panel_is_dark").value, Json(true));
  fakes.services.ensure_agent = []() -> bool { throw std::runtime_error("agent start failed"); };
  EXPECT_EQ(fakes.run("ensure_agent_running").error, "agent start failed");
  // False is an ordinary answer of the agent service, not a failure.
  fakes.services.ensure_agent = [] { return false; };
  EXPECT_EQ(fakes.run("ensure_agent_running").value, Json(false));
  // Here the body returns an error and does not throw; it must reject the call all the same.
  unsetenv("APPIMAGE");
  EXPECT_EQ(fakes.run("set_appimage_in_applications_menu", R"({"enabled":true})").error,
            "this build is not an AppImage");
}

TEST(WorkerCommands, ThePoolRunsTheBodyElsewhereAndAnswersOnTheLoopThread) {
  // The test thread takes the part of the loop thread, as no application is running here to do it.
  quillmar::shell::loop_control::claim_loop_thread();
  Fakes fakes;
  // With no runner set, `on_worker` falls back to the shell's pool.
  fakes.services.run_blocking = nullptr;
  const auto loop_thread = std::this_thread::get_id();
  std::thread::id body_thread;
  fakes.services.ensure_agent = [&]() -> bool {
    // Written on the worker and read only after the answer has arrived on the loop thread.
    body_thread = std::this_thread::get_id();
    throw std::runtime_error("worker blew up");
  };
  std::optional<Answer> answer;
  std::thread::id answered_on;
  CommandCall call;
  call.name = "ensure_agent_running";
  call.reject = [&](std::string e) {
    answered_on = std::this_thread::get_id();
    answer = Answer{1, std::nullopt, e};
  };
  call.resolve = [&](Json v) { answer = Answer{1, v, std::nullopt}; };
  // True comes back while the answer is still pending. The loop below blocks in each iteration
  // until something is dispatched, so an answer that is not delivered makes this test hang, not
  // fail.
  ASSERT_TRUE(run_app_command(call, fakes.services));
  while (!answer) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(answer->error, "worker blew up");
  EXPECT_NE(body_thread, loop_thread);
  EXPECT_EQ(answered_on, loop_thread);
}

TEST(Environment, InstalledAsAppImageCountsAnEmptyValue) {
  Fakes fakes;
  // `getenv` returns a non-null pointer for a variable that is set but empty.
  setenv("APPIMAGE", "", 1);
  EXPECT_EQ(fakes.run("installed_as_appimage").value, Json(true));
  unsetenv("APPIMAGE");
  EXPECT_EQ(fakes.run("installed_as_appimage").value, Json(false));
}

TEST(OptionalTexts, NoneAnswersNull) {
  Fakes fakes;
  fakes.services.take_window_crash = [] { return std::optional<std::string>(); };
  fakes.services.read_control_token = [] { return std::optional<std::string>(); };
  EXPECT_EQ(fakes.run("take_window_crash").value, Json(nullptr));
  EXPECT_EQ(fakes.run("agent_control_token").value, Json(nullptr));
}

TEST(UpdaterKeyPresent, OnlyANonBlankTextPubkey) {
  struct Case {
    const char* settings;
    bool present;
  };
  // The first two rows show that surrounding blanks do not matter once there is other text. The
  // rest fail one step each: blank text, a value that is not text, a missing key, an `updater`
  // that is no object, and settings that are no object.
  const Case cases[] = {
      {R"({"updater":{"pubkey":"dW50cnVzdGVk"}})", true},
      {R"({"updater":{"pubkey":"  x  "}})", true},
      {R"({"updater":{"pubkey":"   "}})", false},
      {R"({"updater":{"pubkey":"\t\n"}})", false},
      {R"({"updater":{"pubkey":""}})", false},
      {R"({"updater":{"pubkey":42}})", false},
      {R"({"updater":{"pubkey":null}})", false},
      {R"({"updater":{}})", false},
      {R"({"updater":"pubkey"})", false},
      {R"({"other":{"pubkey":"x"}})", false},
      {"{}", false},
      {"[]", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(updater_key_present(Json::parse(c.settings)), c.present) << c.settings;
  }
}

TEST(WorkerCommands, MenuEntryChangesShareOneLaneSoTheyLandInTheOrderAsked) {
  Fakes fakes;
  std::vector<std::string> lanes;
  // Notes the lane and then runs the body in place, so `lanes` lists the commands in the order
  // they were sent.
  fakes.services.run_blocking = [&](const std::string& lane, auto body, auto done) {
    lanes.push_back(lane);
    inline_blocking(lane, std::move(body), std::move(done));
  };
  // Makes the "on" request fail in its body, which does not matter here: the lane is recorded
  // before the body runs, and an error still counts as one answer.
  unsetenv("APPIMAGE");
  fakes.run("set_appimage_in_applications_menu", R"({"enabled":true})");
  fakes.run("set_appimage_in_applications_menu", R"({"enabled":false})");
  fakes.run("ensure_agent_running");
  ASSERT_EQ(lanes.size(), 3u);
  // Checked on its own because two empty lanes would also compare equal below, yet an empty lane
  // gives no ordering.
  EXPECT_FALSE(lanes[0].empty())
      << "an unordered worker lets an earlier \"on\" land after a later \"off\"";
  EXPECT_EQ(lanes[0], lanes[1]);
  EXPECT_NE(lanes[0], lanes[2]) << "menu changes must not wait behind an agent start";
}
