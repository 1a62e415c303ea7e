/*
 * Turns the shell's page invocations into application commands. The handler from
 * make_invoke_handler builds its services on the first call and keeps them for later ones. Each
 * call then goes through dispatch_invocation, which translates it into a CommandCall whose
 * outcomes travel back through the invocation's respond callback.
 */
#include "lib/commands/invoke_handler.h"

#include <memory>

#include "lib/process/child_process.h"
#include "shell/plugins/autostart/autostart.h"

namespace quillmar::commands {

CommandServices standard_services(shell::App& app) {
  CommandServices s;
  // Holds the app by reference, so the services must not outlive it.
  s.exit_app = [&app](int code) { app.request_exit(code); };
  if (auto manager = app.state<shell::AutostartManager>()) {
    s.autostart_is_enabled = [manager] { return manager->is_enabled(); };
    s.autostart_set = [manager](bool on) { return on ? manager->enable() : manager->disable(); };
  }
  s.plugin_settings = Json(app.context().config.plugins);
  s.run_quiet = [](const std::string& program, const std::vector<std::string>& args, int seconds) {
    process::run_quiet_with_timeout(program, args, static_cast<unsigned>(seconds));
  };
  return s;
}

void dispatch_invocation(shell::Invocation call, const CommandServices& services) {
  CommandCall command;
  command.name = call.command;
  // The raw text keeps repeated keys visible to the strict readers.
  command.args_json = !call.body.empty()    ? call.body
                      : call.args.is_null() ? "{}"
                                            : call.args.dump();
  auto respond = call.respond;
  command.resolve = [respond](Json value) { respond(shell::Reply::json(nlohmann::json(value))); };
  command.reject = [respond](std::string text) { respond(shell::Reply::error(std::move(text))); };
  // The fields were copied into command, not moved, so call.command is still readable here.
  if (!run_app_command(std::move(command), services))
    call.reject("Command " + call.command + " not found");
}

shell::InvokeHandler make_invoke_handler(std::function<void(shell::App&, CommandServices&)> wire) {
  // Copies of the lambda share this slot; a bare unique_ptr capture would make the lambda
  // non-copyable.
  auto services = std::make_shared<std::unique_ptr<CommandServices>>();
  return [services, wire = std::move(wire)](shell::App& app, shell::Invocation call) {
    if (!*services) {
      // Stored only after wire returns: if wire throws, the slot stays empty and the next call
      // builds again.
      auto built = std::make_unique<CommandServices>(standard_services(app));
      if (wire) wire(app, *built);
      *services = std::move(built);
    }
    dispatch_invocation(std::move(call), **services);
  };
}

}  // namespace quillmar::commands
