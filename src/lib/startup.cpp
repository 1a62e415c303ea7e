#include "lib/startup.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "agent/control_token.h"
#include "agent/ensure_agent.h"
#include "agent/exit_path.h"
#include "agent/loopback_client.h"
#include "lib/commands/invoke_handler.h"
#include "lib/context.h"
#include "lib/crash_note.h"
#include "lib/desktop/appimage.h"
#include "lib/process/child_process.h"
#include "shell/bridge/bridge.h"
#include "shell/core/panic.h"
#include "shell/plugins/app/app_plugin.h"
#include "shell/plugins/autostart/autostart.h"
#include "shell/plugins/dialog/dialog_plugin.h"
#include "shell/plugins/fs/fs_plugin.h"
#include "shell/plugins/http/shell_plugin.h"
#include "shell/plugins/notification/notification_plugin.h"
#include "shell/plugins/opener/opener_plugin.h"
#include "shell/plugins/path/path_plugin.h"
#include "shell/plugins/process/process_plugin.h"
#include "shell/plugins/resources/resources_plugin.h"
#include "shell/plugins/updater/shell_plugin.h"
#include "shell/single_instance/single_instance.h"
#include "shell/tray/tray_facility.h"
#include "tray/app_host.h"
#include "tray/tray.h"
#include "tray/tray_icons.h"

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

// The tray's host: built by the setup hook, read by the commands and the window listener, all on
// the loop thread.
std::shared_ptr<tray::AppTrayHost> g_tray_host;

void on_second_instance(shell::App& app) {
  if (g_tray_host) {
    tray::show_main_window(*g_tray_host);
  } else if (auto window = app.main_window()) {
    window->show();
    window->unminimize();
    window->set_focus();
  }
}

// A later start of the application hands its command line to this one and ends with status 0
// before any window exists.
class SingleInstancePlugin : public shell::Plugin {
 public:
  std::string name() const override { return "single-instance"; }
  void init(shell::App& app) override {
    gchar* cwd = g_get_current_dir();
    std::string dir = cwd ? cwd : "";
    g_free(cwd);
    shell::App* handle = &app;
    instance_ = shell::SingleInstance::start(app.context().config.identifier, app.args(), dir,
                                             [handle](auto, auto) { on_second_instance(*handle); });
    switch (instance_->outcome()) {
      case shell::SingleInstance::Outcome::HandedOver: std::exit(0);
      case shell::SingleInstance::Outcome::Failed: throw shell::BuildError(instance_->error());
      default: break;
    }
  }

 private:
  std::unique_ptr<shell::SingleInstance> instance_;
};

void wire_commands(shell::App& app, commands::CommandServices& s) {
  s.take_window_crash = take_window_crash;
  s.read_control_token = [] { return agent::read_control_token(); };
  s.ensure_agent = [] { return agent::ensure_agent(shell::resource_dir()); };
  s.probe_panel_dark = [] { return tray::probe_panel_dark(&process::run_capture_with_timeout); };
  s.tray_update = [](const tray::TrayState& report) -> std::optional<std::string> {
    if (!g_tray_host) return std::nullopt;
    return tray::apply_tray_state(*g_tray_host, report);
  };
}

}  // namespace

void register_plugins(shell::Builder& builder) {
#ifdef QUILLMAR_TEST_BUILD
  if (const char* fail = std::getenv("QUILLMAR_TEST_FAIL_BUILD"); fail && *fail)
    builder.plugin(std::make_shared<ForcedBuildFailure>());
#endif
  // Single instance first, so that a second start hands over before anything else is built.
  builder.plugin(std::make_shared<SingleInstancePlugin>());
  // The command bridge is part of the shell: its script defines the global that the plugins'
  // page scripts use.
  builder.plugin(std::make_shared<shell::BridgePlugin>());
  builder.plugin(std::make_shared<shell::OpenerPlugin>());
  builder.plugin(std::make_shared<shell::DialogPlugin>());
  builder.plugin(std::make_shared<shell::FsPlugin>());
  builder.plugin(std::make_shared<plugins::http::HttpShellPlugin>());
  builder.plugin(std::make_shared<plugins::updater::UpdaterShellPlugin>());
  builder.plugin(std::make_shared<shell::ProcessPlugin>());
  builder.plugin(std::make_shared<shell::NotificationPlugin>());
  builder.plugin(std::make_shared<shell::AutostartPlugin>(std::vector<std::string>{"--hidden"}));
  // The shell's core plugins.
  builder.plugin(std::make_shared<shell::AppPlugin>());
  builder.plugin(std::make_shared<shell::PathPlugin>());
  builder.plugin(std::make_shared<shell::ResourcesPlugin>());
}

void setup_app(shell::App& app) {
  const std::string identifier = app.context().config.identifier;
  shell::tray::AppIndicatorOptions options;
  options.icon_dir = shell::tray::default_icon_dir(identifier);

  tray::AppTrayServices services;
  services.terminate_all_sessions = [] { agent::terminate_all_sessions(); };
  services.refresh_stale_menu_entry = [] {
    desktop::refresh_stale_menu_entry(&process::run_quiet_with_timeout);
  };
  services.enable_start_at_login = [&app]() -> std::optional<std::string> {
    auto manager = app.state<shell::AutostartManager>();
    if (!manager) return std::string("no start-at-login service");
    return manager->enable();
  };
  services.run_capture_with_timeout = &process::run_capture_with_timeout;
  services.app_config_dir = [identifier] { return tray::application_config_dir(identifier); };
  services.args = app.args();

  g_tray_host = std::make_shared<tray::AppTrayHost>(
      app, shell::tray::make_appindicator_facility(std::move(options)), std::move(services));
  tray::setup_app(g_tray_host);
}

void on_window_close_to_tray(shell::Window& window, shell::WindowEvent& event) {
  // Without the tray host a close request goes ahead; closing the last window ends the loop.
  if (g_tray_host) g_tray_host->on_window_event(window, event);
}

void on_run_event(shell::App& app, const shell::RunEvent& event) {
  if (event.kind != shell::RunEvent::Kind::Exit) return;
  agent::shut_down_agent_at_exit();
}

void run(std::vector<std::string> args) {
  shell::set_panic_hook(window_crash_hook(shell::take_panic_hook()));

  shell::Builder builder;
  builder.args(std::move(args));
  register_plugins(builder);
  builder.invoke_handler(commands::make_invoke_handler(wire_commands));
  builder.setup(setup_app);
  builder.on_window_event(on_window_close_to_tray);
  // The page reports the note when it loads again (or at the next start).
  builder.on_page_ended(
      [](shell::App&, const std::string& reason) { write_page_ended_note(reason); });

  std::optional<shell::Context> context;
  shell::Thread context_thread;
  try {
    context_thread =
        shell::spawn_thread("", kContextStack, [&] { context.emplace(build_context()); });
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
