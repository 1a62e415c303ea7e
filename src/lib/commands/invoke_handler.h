// The application's commands as the shell's invoke handler.
#pragma once

#include <functional>

#include "lib/commands/commands.h"
#include "shell/core/app.h"

namespace quillmar::commands {

// What the shell and this module provide by themselves: exit, the start-at-login manager, the
// plugin settings, the worker pool and the quiet child process. Agent, tray and crash note stay
// empty until wired.
CommandServices standard_services(shell::App& app);

// An invoke handler that builds its services on the first call: `standard_services`, then
// `wire` fills in the rest.
shell::InvokeHandler make_invoke_handler(
    std::function<void(shell::App&, CommandServices&)> wire = nullptr);

// Hands one page call to `run_app_command`; a name that is not one of the twelve is rejected with
// "Command <name> not found".
void dispatch_invocation(shell::Invocation call, const CommandServices& services);

}  // namespace quillmar::commands
