#include "shell/plugins/process/process_plugin.h"

#include <glib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace quillmar::shell {

std::string relaunch_program() {
  const char* appimage = std::getenv("APPIMAGE");
  if (appimage != nullptr && *appimage != '\0') return appimage;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

std::vector<std::string> relaunch_command(int pid, const std::string& program,
                                          const std::vector<std::string>& args) {
  // The new instance must not start while this one still holds the single-instance name. The
  // wait is bounded (15 s): a process that was never reaped still answers `kill -0`, and by then
  // its bus name is long gone.
  std::vector<std::string> argv = {"/bin/sh",
                                   "-c",
                                   "n=0; while kill -0 \"$1\" 2>/dev/null && [ $n -lt 150 ]; do "
                                   "sleep 0.1; n=$((n+1)); done; shift; exec \"$@\"",
                                   "relaunch",
                                   std::to_string(pid),
                                   program};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

ProcessPlugin::ProcessPlugin(std::function<void(App&)> restart) : restart_(std::move(restart)) {
  command("restart", [this](App& app, Invocation call) {
    call.resolve(nullptr);
    if (restart_) {
      restart_(app);
      return;
    }
    relaunch_at_exit_ = true;
    app.request_exit(0);
  });
}

void ProcessPlugin::on_run_event(App& app, const RunEvent& event) {
  if (event.kind != RunEvent::Kind::Exit || !relaunch_at_exit_) return;
  std::string program = relaunch_program();
  if (program.empty()) return;
  auto argv = relaunch_command(static_cast<int>(::getpid()), program, app.args());
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  g_spawn_async(nullptr, raw.data(), nullptr, G_SPAWN_STDIN_FROM_DEV_NULL, nullptr, nullptr,
                nullptr, nullptr);
}

}  // namespace quillmar::shell
