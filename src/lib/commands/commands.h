// The application's own commands of the page: exactly twelve names, told apart by length, then by
// text. Everything they reach outside this file comes in through `CommandServices`, so the
// dispatch is tested without a window, an agent or a tray.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/bridge/expected.h"
#include "shell/bridge/strict_json.h"
#include "tray/tray_state.h"

namespace quillmar::commands {

using Json = nlohmann::ordered_json;
using shell::Expected;

using tray::TrayState;

// A call from the page: the name, the argument object as JSON text, and a one-shot answer.
struct CommandCall {
  std::string name;
  std::string args_json = "{}";
  std::function<void(Json)> resolve;
  std::function<void(std::string)> reject;
};

// Runs `body` on a blocking worker and calls `done` with its outcome, or with the worker's failure
// text when the body panicked or was cancelled. Bodies of one non-empty `lane` run one at a time,
// and one waiting for its turn holds no worker.
using RunBlocking =
    std::function<void(const std::string& lane, std::function<Expected<Json>()> body,
                       std::function<void(Expected<Json>)> done)>;

struct CommandServices {
  std::function<void(int code)> exit_app;
  // Updates the tray for the state and stores it; answers the text of the first failing step.
  // Empty (or answering none) while there is no tray.
  std::function<std::optional<std::string>(const TrayState&)> tray_update;
  std::function<bool()> probe_panel_dark;
  std::function<std::optional<std::string>()> take_window_crash;
  std::function<std::optional<std::string>()> read_control_token;
  std::function<bool()> ensure_agent;  // may throw; the failure's text rejects the call
  std::function<Expected<bool>()> autostart_is_enabled;
  std::function<std::optional<std::string>(bool enabled)> autostart_set;  // error text
  // Runs a program quietly with a limit in seconds (the desktop database refresh).
  std::function<void(const std::string&, const std::vector<std::string>&, int)> run_quiet;
  // The configuration's plugin settings map.
  Json plugin_settings = Json::object();
  // Empty: the shell's pool of blocking workers, answering on the loop thread.
  RunBlocking run_blocking;
};

// True when `call.name` is one of the twelve; the call is then answered (now or by a worker).
// False leaves the call unanswered for the shell, which rejects it as not found.
bool run_app_command(CommandCall call, const CommandServices& services);

// Reads a boolean argument; errors are the invalid-argument texts.
Expected<bool> read_bool_arg(const shell::StrictJson& args, const std::string& command,
                             const std::string& key);
// "invalid args `<arg>` for command `<command>`: <reason>"
std::string invalid_args(const std::string& arg, const std::string& command,
                         const std::string& reason);

// `updater_key_present` on a plugin settings map.
bool updater_key_present(const Json& plugin_settings);

}  // namespace quillmar::commands
