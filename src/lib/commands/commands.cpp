/*
 * Answers the page's own commands. `run_app_command` finds the command from its name, checks the
 * arguments where there are some, calls the matching service and resolves or rejects the call.
 * Quick commands are answered before it returns; those that may block go through `on_worker`,
 * which hands a body to the worker runner and answers from its outcome later. Because of that,
 * worker bodies capture copies of the services they need and do not refer to the `CommandServices`
 * they came from.
 */
#include "lib/commands/commands.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "lib/desktop/appimage.h"
#include "shell/core/workers.h"

namespace quillmar::commands {
namespace {

using shell::Error;
using shell::StrictJson;

// Keeps the parsed arguments; a text that is no JSON at all reads as an empty object, so that
// each argument is then reported missing.
StrictJson parse_args(const std::string& text) {
  auto parsed = shell::parse_json_strict(text);
  // Valid JSON that is not an object, such as `[true]`, is replaced as well, so callers can look
  // up keys without checking the type first.
  if (parsed && parsed.value().value.is_object()) return std::move(parsed.value());
  StrictJson empty;
  empty.value = Json::object();
  return empty;
}

// The twelve names, shortest first; the dispatch compares lengths before texts.
enum class Command {
  QuitApp,
  TrayUpdate,
  OsPanelIsDark,
  TakeWindowCrash,
  SetStartAtLogin,
  AgentControlToken,
  UpdaterKeyPresent,
  EnsureAgentRunning,
  InstalledAsAppimage,
  StartAtLoginEnabled,
  AppimageInApplicationsMenu,
  SetAppimageInApplicationsMenu,
};

// Exact, case-sensitive match. Each case number must equal the length of the names below it, or a
// name could not be reached: `tray_updatex` has 12 characters, finds no case and gives none. Two
// names share length 19, so that case compares twice.
std::optional<Command> match(std::string_view name) {
  switch (name.size()) {
    case 8:
      if (name == "quit_app") return Command::QuitApp;
      break;
    case 11:
      if (name == "tray_update") return Command::TrayUpdate;
      break;
    case 16:
      if (name == "os_panel_is_dark") return Command::OsPanelIsDark;
      break;
    case 17:
      if (name == "take_window_crash") return Command::TakeWindowCrash;
      break;
    case 18:
      if (name == "set_start_at_login") return Command::SetStartAtLogin;
      break;
    case 19:
      if (name == "agent_control_token") return Command::AgentControlToken;
      if (name == "updater_key_present") return Command::UpdaterKeyPresent;
      break;
    case 20:
      if (name == "ensure_agent_running") return Command::EnsureAgentRunning;
      break;
    case 21:
      if (name == "installed_as_appimage") return Command::InstalledAsAppimage;
      break;
    case 22:
      if (name == "start_at_login_enabled") return Command::StartAtLoginEnabled;
      break;
    case 29:
      if (name == "appimage_in_applications_menu") return Command::AppimageInApplicationsMenu;
      break;
    case 33:
      if (name == "set_appimage_in_applications_menu")
        return Command::SetAppimageInApplicationsMenu;
      break;
    default: break;
  }
  return std::nullopt;
}

// A missing text is a normal answer, JSON null, and not a rejection.
void respond_optional_text(const CommandCall& call, const std::optional<std::string>& text) {
  call.resolve(text ? Json(*text) : Json(nullptr));
}

void pooled_run_blocking(const std::string& lane, std::function<Expected<Json>()> body,
                         std::function<void(Expected<Json>)> done) {
  shell::run_blocking<Expected<Json>>(
      std::move(body),
      [done = std::move(done)](shell::Outcome<Expected<Json>> outcome) {
        // `ok()` says only that the body ran to its end; the value inside may still be an error
        // the body returned. Both kinds of failure reach `done` as an `Expected` without a value.
        if (outcome.ok()) done(std::move(outcome.value()));
        else done(Error{outcome.error()});
      },
      lane);
}

// `ensure_agent` serialises whole runs with a lock of its own; its lane keeps the repairs that wait
// for it off the workers the other commands need.
constexpr char kEnsureAgentLane[] = "ensure_agent";

// Changes of the applications-menu entry take effect in the order the page asked for them: an "on"
// overtaken by a later "off" on another worker would leave the entry on disk with the switch off.
constexpr char kApplicationsMenuLane[] = "applications_menu";

// Starts a worker body and answers from its outcome; `on_failure` turns a worker failure into an
// answer when the command has a fallback value.
void on_worker(const CommandCall& call, const CommandServices& services,
               std::function<Expected<Json>()> body, std::optional<Json> on_failure = std::nullopt,
               const std::string& lane = {}) {
  // The callbacks are copied because the call may be gone when the worker finishes. The fallback
  // covers errors returned by the body as well as worker failures.
  auto done = [resolve = call.resolve, reject = call.reject, on_failure](Expected<Json> outcome) {
    if (outcome) resolve(outcome.value());
    else if (on_failure) resolve(*on_failure);
    else reject(outcome.error());
  };
  RunBlocking run =
      services.run_blocking ? services.run_blocking : RunBlocking(pooled_run_blocking);
  // An injected runner may run everything in place, so the call can already be answered when this
  // returns.
  run(lane, std::move(body), std::move(done));
}

}  // namespace

std::string invalid_args(const std::string& arg, const std::string& command,
                         const std::string& reason) {
  return "invalid args `" + arg + "` for command `" + command + "`: " + reason;
}

Expected<bool> read_bool_arg(const StrictJson& args, const std::string& command,
                             const std::string& key) {
  const Json& object = args.value;
  // This check has to come before the lookup below: `operator[]` on a const object requires the
  // key to exist.
  if (!object.is_object() || !object.contains(key)) {
    return Error{invalid_args(key, command, "command " + command + " missing required key " + key)};
  }
  const Json& value = object[key];
  // Nothing is converted: `1` and `"true"` are rejected.
  if (!value.is_boolean())
    return Error{invalid_args(key, command, shell::invalid_type(value, "a boolean"))};
  return value.get<bool>();
}

// Tests the type at each level before going deeper, so settings of an unexpected shape give false
// and do not throw.
bool updater_key_present(const Json& plugin_settings) {
  if (!plugin_settings.is_object()) return false;
  auto updater = plugin_settings.find("updater");
  if (updater == plugin_settings.end() || !updater->is_object()) return false;
  auto pubkey = updater->find("pubkey");
  if (pubkey == updater->end() || !pubkey->is_string()) return false;
  const std::string& text = pubkey->get_ref<const std::string&>();
  // Three spaces give `npos` and so false; `"  x  "` finds index 2 and gives true. The key's
  // content is not examined further.
  return text.find_first_not_of(" \t\n\r\f\v") != std::string::npos;
}

// Every path through a case must answer exactly once, which is why each early rejection is
// followed by `break`. A service left empty has its own result in each case: a null answer, a
// fallback value or a rejection.
bool run_app_command(CommandCall call, const CommandServices& services) {
  auto command = match(call.name);
  if (!command) return false;

  switch (*command) {
    case Command::QuitApp:
      if (services.exit_app) services.exit_app(0);
      call.resolve(nullptr);
      break;

    case Command::TrayUpdate: {
      StrictJson args = parse_args(call.args_json);
      if (!args.value.contains("state")) {
        call.reject(
            invalid_args("state", call.name, "command tray_update missing required key state"));
        break;
      }
      // A plain `Json` can no longer show that a field was given twice, so the whole `StrictJson`
      // is passed with a pointer to the state.
      auto state = tray::read_tray_state(args, "/state");
      if (!state) {
        call.reject(invalid_args("state", call.name, state.error()));
        break;
      }
      std::optional<std::string> failure;
      if (services.tray_update) failure = services.tray_update(state.value());
      if (failure) call.reject(*failure);
      else call.resolve(nullptr);
      break;
    }

    case Command::OsPanelIsDark: {
      auto probe = services.probe_panel_dark;
      // With no probe, or one that fails, the panel counts as dark.
      on_worker(
          call, services, [probe]() -> Expected<Json> { return Json(probe ? probe() : true); },
          Json(true));
      break;
    }

    case Command::TakeWindowCrash:
      respond_optional_text(
          call, services.take_window_crash ? services.take_window_crash() : std::nullopt);
      break;

    case Command::SetStartAtLogin: {
      auto enabled = read_bool_arg(parse_args(call.args_json), call.name, "enabled");
      if (!enabled) {
        call.reject(enabled.error());
        break;
      }
      // Both services are required before anything changes, since the answer is read back through
      // the second.
      if (!services.autostart_set || !services.autostart_is_enabled) {
        call.reject("start at login is not available");
        break;
      }
      if (auto error = services.autostart_set(enabled.value())) {
        call.reject(*error);
        break;
      }
      // Answers what the backend now reports, not what was asked for. If this query fails the call
      // is rejected although the change was made.
      auto now = services.autostart_is_enabled();
      if (now) call.resolve(now.value());
      else call.reject(now.error());
      break;
    }

    case Command::AgentControlToken:
      respond_optional_text(
          call, services.read_control_token ? services.read_control_token() : std::nullopt);
      break;

    case Command::UpdaterKeyPresent:
      call.resolve(updater_key_present(services.plugin_settings));
      break;

    case Command::EnsureAgentRunning: {
      auto ensure = services.ensure_agent;
      on_worker(
          call, services,
          [ensure]() -> Expected<Json> {
            // Returned as an error from the body, so it is rejected along the same path as an
            // exception from `ensure`.
            if (!ensure) return Error{"agent supervision is not available"};
            return Json(ensure());
          },
          std::nullopt, kEnsureAgentLane);
      break;
    }

    // Only the variable's existence counts; an empty value also answers true.
    case Command::InstalledAsAppimage: call.resolve(std::getenv("APPIMAGE") != nullptr); break;

    case Command::StartAtLoginEnabled: {
      bool enabled = false;
      if (services.autostart_is_enabled) {
        auto answer = services.autostart_is_enabled();
        // A failed query reads as false, so the page cannot tell it from a disabled setting.
        enabled = answer && answer.value();
      }
      call.resolve(enabled);
      break;
    }

    case Command::AppimageInApplicationsMenu:
      call.resolve(desktop::appimage_in_applications_menu());
      break;

    case Command::SetAppimageInApplicationsMenu: {
      auto enabled = read_bool_arg(parse_args(call.args_json), call.name, "enabled");
      if (!enabled) {
        call.reject(enabled.error());
        break;
      }
      auto run_quiet = services.run_quiet;
      bool on = enabled.value();
      // Argument errors were answered above, so only valid requests take a turn in the lane.
      on_worker(
          call, services,
          [run_quiet, on]() -> Expected<Json> {
            auto outcome = desktop::set_applications_menu_entry(on, run_quiet);
            if (!outcome) return Error{outcome.error()};
            return Json(outcome.value());
          },
          std::nullopt, kApplicationsMenuLane);
      break;
    }
  }
  // Means the name was recognised, also when the call was rejected or its answer is still to come
  // from a worker.
  return true;
}

}  // namespace quillmar::commands
