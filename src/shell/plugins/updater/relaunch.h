// Starting the application again after it has gone: the process plugin's restart.
//
// The restart leaves through the normal exit path (where the agent is asked to shut down). Before
// the exit is requested, a detached helper is started that waits until the old instance has let
// go of its single-instance bus name, then starts the program; started earlier, the new instance
// would only hand over to the old one and quit.
#pragma once

#include <string>
#include <vector>

#include "shell/plugins/http/outcome.h"

namespace quillmar::plugins::updater {

struct RelaunchPlan {
  std::string program;             // what to start: the AppImage, else this executable
  std::vector<std::string> args;   // its arguments (without the program name)
  std::string bus_name;            // "<identifier>.SingleInstance"
  int wait_steps = 150;            // polls of 100 ms before starting anyway
};

// The plan for this process: $APPIMAGE when set (the replaced file), else the executable that
// runs now; the same arguments.
RelaunchPlan relaunch_plan(const std::vector<std::string>& args, const std::string& identifier);

// Starts the helper detached from this process (own session, reaped by init). Failure texts name
// what could not be started.
Outcome<Done> spawn_relauncher(const RelaunchPlan& plan);

}  // namespace quillmar::plugins::updater
