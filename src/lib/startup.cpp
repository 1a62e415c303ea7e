#include "lib/startup.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "lib/context.h"
#include "lib/crash_note.h"
#include "shell/core/panic.h"
// Command bridge, page commands and the bridge's plugins.
#include "agent/control_token.h"
#include "lib/commands/invoke_handler.h"
#include "shell/bridge/bridge.h"
#include "shell/plugins/app/app_plugin.h"
#include "shell/plugins/autostart/autostart.h"
#include "shell/plugins/dialog/dialog_plugin.h"
#include "shell/plugins/fs/fs_plugin.h"
#include "shell/plugins/notification/notification_plugin.h"
#include "shell/plugins/opener/opener_plugin.h"
#include "shell/plugins/path/path_plugin.h"
#include "shell/plugins/process/process_plugin.h"
#include "shell/plugins/resources/resources_plugin.h"

namespace quillmar::app {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

#ifdef QUILLMAR_TEST_BUILD
// Fails the application build on request, so tests can watch the start-up failure path.
class ForcedBuildFailure : public shell::Plugin {
 public:
  std::string name() const override { return "test-build-failure"; }
  void init(shell::App&) override { throw std::runtime_error("build failure forced for a test"); }
};
#endif

}  // namespace

void register_plugins(shell::Builder& builder) {
#ifdef QUILLMAR_TEST_BUILD
  if (const char* fail = std::getenv("QUILLMAR_TEST_FAIL_BUILD"); fail && *fail)
    builder.plugin(std::make_shared<ForcedBuildFailure>());
#endif
  // In this order; each slot is filled once its plugin exists:
  //   single-instance (with on_second_instance), opener, dialog, fs, http, updater, process,
  //   notification, autostart (launch arguments {"--hidden"}).

  // Command bridge and the plugins the page calls (bridge first: its script defines the global
  // the plugins' page scripts use).
  builder.plugin(std::make_shared<shell::BridgePlugin>());
  builder.plugin(std::make_shared<shell::OpenerPlugin>());
  builder.plugin(std::make_shared<shell::DialogPlugin>());
  builder.plugin(std::make_shared<shell::FsPlugin>());
  builder.plugin(std::make_shared<shell::ProcessPlugin>());
  builder.plugin(std::make_shared<shell::NotificationPlugin>());
  builder.plugin(std::make_shared<shell::AutostartPlugin>(std::vector<std::string>{"--hidden"}));
  builder.plugin(std::make_shared<shell::AppPlugin>());
  builder.plugin(std::make_shared<shell::PathPlugin>());
  builder.plugin(std::make_shared<shell::ResourcesPlugin>());
}

void setup_app(shell::App& app) {
  // Until the tray exists there is nothing to set up: the window stays as the shell made it.
}

void on_window_close_to_tray(shell::Window& window, shell::WindowEvent& event) {
  // Without the tray a close request goes ahead; closing the last window ends the loop.
}

void on_run_event(shell::App& app, const shell::RunEvent& event) {
  if (event.kind != shell::RunEvent::Kind::Exit) return;
  // Slot for the agent shutdown on exit: start it on its own thread and wait for it at most
  // 50 x 100 ms.
}

void run(std::vector<std::string> args) {
  shell::set_panic_hook(window_crash_hook(shell::take_panic_hook()));

  shell::Builder builder;
  builder.args(std::move(args));
  register_plugins(builder);
  // Page commands; the agent's start and the tray are wired in by their owners.
  builder.invoke_handler(commands::make_invoke_handler([](shell::App&, commands::CommandServices& s) {
    s.take_window_crash = take_window_crash;
    s.read_control_token = [] { return agent::read_control_token(); };
  }));
  builder.setup(setup_app);
  builder.on_window_event(on_window_close_to_tray);

  std::optional<shell::Context> context;
  shell::Thread context_thread;
  try {
    context_thread = shell::spawn_thread("", kContextStack, [&] { context.emplace(build_context()); });
  } catch (const std::system_error&) {
    shell::panic("unable to create thread with 8MiB stack");
  }
  context_thread.join();
  if (!context) {
    std::fprintf(stderr, "the generated application context panicked during its creation\n");
    std::exit(101);
  }

  std::unique_ptr<shell::App> app;
  try {
    app = builder.build(std::move(*context));
  } catch (const std::exception& e) {
    shell::panic(std::string("error while building Quillmar: ") + e.what());
  }
  app->run(on_run_event);
}

}  // namespace quillmar::app
