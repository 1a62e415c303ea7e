// `restart`: ends the application through its normal exit path and starts it again.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/bridge/command_table.h"

namespace quillmar::shell {

class ProcessPlugin : public CommandTablePlugin {
 public:
  // `restart` replaces the default, which asks the loop to exit with code 0 and, on the Exit
  // event, starts the same program again once this process has gone.
  explicit ProcessPlugin(std::function<void(App&)> restart = nullptr);
  std::string name() const override { return "process"; }
  void on_run_event(App& app, const RunEvent& event) override;

 private:
  std::function<void(App&)> restart_;
  bool relaunch_at_exit_ = false;
};

// The program to start again: the AppImage file when running as one, else this executable.
std::string relaunch_program();
// The command that waits for process `pid` to end, then starts `program` with `args`. The
// arguments are passed as separate words, never as shell text.
std::vector<std::string> relaunch_command(int pid, const std::string& program,
                                          const std::vector<std::string>& args);

}  // namespace quillmar::shell
