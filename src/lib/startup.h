// The process's entry: crash hook, plugins, context, application, event loop.
#pragma once

#include <string>
#include <vector>

#include "shell/core/app.h"

namespace quillmar::app {

// Never returns: the process ends inside the event loop (0, or the requested exit code), or with
// 101 when start-up fails.
[[noreturn]] void run(std::vector<std::string> args);

// The registrations `run` makes, kept separate so the lead can wire the remaining pieces in one
// place.
void register_plugins(shell::Builder& builder);
void setup_app(shell::App& app);
void on_window_close_to_tray(shell::Window& window, shell::WindowEvent& event);
void on_run_event(shell::App& app, const shell::RunEvent& event);

}  // namespace quillmar::app
