#include "shell/plugins/updater/relaunch.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <glib.h>

namespace quillmar::plugins::updater {
namespace {

// The program, its arguments and the bus name reach the script as positional parameters, never
// as script text, so no value can change what the script does.
// The bus is asked without the library path an AppImage's runtime may have set, so that the
// system's gdbus runs with the system's libraries. A failed question counts as "still owned": the
// worst case is starting late, never starting into the old instance.
constexpr const char* kScript = R"(name=$1; steps=$2; shift 2
i=0
while [ "$i" -lt "$steps" ]; do
  owned=$(env -u LD_LIBRARY_PATH -u LD_PRELOAD gdbus call --session --timeout 2 \
    --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$name" 2>/dev/null)
  case "$owned" in
    *false*) break ;;
    *) sleep 0.1; i=$((i + 1)) ;;
  esac
done
exec "$@"
)";

void detach_session(gpointer) { ::setsid(); }

}  // namespace

RelaunchPlan relaunch_plan(const std::vector<std::string>& args, const std::string& identifier) {
  RelaunchPlan plan;
  const char* appimage = std::getenv("APPIMAGE");
  if (appimage != nullptr && appimage[0] != '\0') {
    plan.program = appimage;
  } else {
    std::error_code ec;
    plan.program = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  }
  plan.args = args;
  plan.bus_name = identifier + ".SingleInstance";
  return plan;
}

Outcome<Done> spawn_relauncher(const RelaunchPlan& plan) {
  if (plan.program.empty()) return Failure{"cannot restart: the program to start is unknown"};
  std::vector<std::string> argv = {"/bin/sh", "-c", kScript, "quillmar-relaunch", plan.bus_name,
                                   std::to_string(plan.wait_steps), plan.program};
  argv.insert(argv.end(), plan.args.begin(), plan.args.end());
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  GError* error = nullptr;
  // Without a child pid GLib forks twice, so the helper is reaped by init and outlives us.
  gboolean ok = g_spawn_async(nullptr, raw.data(), nullptr, G_SPAWN_STDIN_FROM_DEV_NULL,
                              &detach_session, nullptr, nullptr, &error);
  if (!ok) {
    std::string text = "cannot restart: " + std::string(error != nullptr ? error->message : "spawn failed");
    g_clear_error(&error);
    return Failure{text};
  }
  return Done{};
}

}  // namespace quillmar::plugins::updater
