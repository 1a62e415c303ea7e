// The bridge's readers of a call and the argument readers of the commands behind it: one input is
// read as a script message, as a scheme call's URL, headers and body, and as the arguments of the
// plugin commands and the tray report.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exercise.h"
#include "shell/bridge/request.h"
#include "shell/bridge/strict_json.h"
#include "shell/plugins/dialog/dialog_options.h"
#include "shell/plugins/http/rules.h"
#include "shell/plugins/updater/updater.h"
#include "tray/tray_state.h"

using namespace quillmar;

namespace {

void read_arguments(const nlohmann::json& args, std::string_view body) {
  quillmar::fuzz::exercise(args);
  (void)shell::read_dialog_options(args, "open");
  (void)plugins::updater::CheckOptions::from_json(args);
  if (args.is_object()) {
    if (auto config = args.find("clientConfig"); config != args.end()) {
      (void)plugins::http::read_client_config(*config, plugins::http::Origin{});
    }
    if (auto channel = args.find("onEvent"); channel != args.end() && channel->is_string()) {
      (void)shell::bridge::parse_channel_ref(channel->get<std::string>());
    }
  }
  // The application's own commands read the body again, strictly.
  auto strict = shell::parse_json_strict(body);
  if (!strict) return;
  quillmar::fuzz::exercise(strict.value().value);
  (void)tray::read_tray_state(strict.value());
  if (strict.value().value.is_object() && strict.value().value.contains("state")) {
    (void)tray::read_tray_state(strict.value(), "/state");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto message = shell::bridge::read_script_message(text, "key")) {
    if (message->call) read_arguments(message->call.value().args, message->call.value().body);
  }

  auto args = shell::bridge::read_call_args(text);
  if (args) read_arguments(args.value(), text);

  // The same bytes as the parts of a scheme request.
  shell::bridge::IpcRequest request{"POST",
                                    "ipc://localhost/" + std::string(text),
                                    {{"Origin", std::string(text)},
                                     {"Quillmar-Invoke-Key", "key"},
                                     {"Quillmar-Callback", std::string(text)},
                                     {"Quillmar-Error", "2"},
                                     {"Content-Type", std::string(text)}}};
  (void)shell::bridge::check_ipc_request(request, "key", "quillmar://localhost");
  (void)shell::bridge::parse_channel_ref(text);
  return 0;
}
