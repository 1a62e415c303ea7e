#include "lib/startup.h"

#include <glib.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>
#include <tuple>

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
#include "shell/core/loop.h"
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

// The tray's first panel reading runs up to two desktop programs (the portal over the bus through
// gdbus, then gsettings) and waits for them: tens of milliseconds on an idle desktop, far more on
// a busy one. Held on the loop thread it kept the window's web process waiting for its start and
// the page for its first files. So the reading is taken on a thread of its own while the
// application builds its window, and the tray is set up once it is there; the tray's own probe
// then reads these answers instead of running the programs again. A hidden start, which shows no
// page, and a close request that comes first, set the tray up at once, waiting for the reading.
class PanelReadingAhead {
 public:
  using Capture = std::function<std::optional<std::string>(
      const std::string&, const std::vector<std::string>&, unsigned)>;

  // `done` runs on the reading's thread once it has finished.
  void start(std::function<void()> done) {
    try {
      shell::spawn_thread("panel-reading", 0, [this, done = std::move(done)] {
        tray::probe_panel_dark([this](const std::string& program,
                                      const std::vector<std::string>& args, unsigned seconds) {
          auto output = process::run_capture_with_timeout(program, args, seconds);
          std::lock_guard lock(mutex_);
          answers_.emplace_back(program, args, output);
          return output;
        });
        {
          std::lock_guard lock(mutex_);
          finished_ = true;
        }
        finished_cv_.notify_all();
        done();
      }).detach();
    } catch (const std::system_error&) {
      // No thread: the tray's probe runs the programs itself.
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
  }

  // Runs a program for the tray: the reading's own answer for it, taken once, or a new run.
  Capture capture() {
    return [this](const std::string& program, const std::vector<std::string>& args,
                  unsigned seconds) -> std::optional<std::string> {
      {
        std::unique_lock lock(mutex_);
        finished_cv_.wait(lock, [this] { return finished_; });
        for (auto it = answers_.begin(); it != answers_.end(); ++it) {
          if (std::get<0>(*it) == program && std::get<1>(*it) == args) {
            auto output = std::get<2>(*it);
            answers_.erase(it);
            return output;
          }
        }
      }
      return process::run_capture_with_timeout(program, args, seconds);
    };
  }

 private:
  std::mutex mutex_;
  std::condition_variable finished_cv_;
  bool finished_ = false;
  std::vector<std::tuple<std::string, std::vector<std::string>, std::optional<std::string>>>
      answers_;
};

PanelReadingAhead g_panel_reading;

// The tray's setup, on the loop thread: waiting (for the reading), done, and the page's last
// report that arrived before it, which the new tray takes at once.
bool g_panel_read = false;
bool g_tray_waiting = false;
bool g_tray_set_up = false;
std::optional<tray::TrayState> g_report_before_tray;

void set_up_tray() {
  g_tray_waiting = false;
  tray::setup_app(g_tray_host);
  g_tray_set_up = true;
  if (auto report = std::exchange(g_report_before_tray, std::nullopt))
    tray::apply_tray_state(*g_tray_host, std::move(*report));
}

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
    if (!g_tray_set_up) {
      g_report_before_tray = report;
      return std::nullopt;
    }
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
  services.run_capture_with_timeout = g_panel_reading.capture();
  services.app_config_dir = [identifier] { return tray::application_config_dir(identifier); };
  services.args = app.args();

  g_tray_host = std::make_shared<tray::AppTrayHost>(
      app, shell::tray::make_appindicator_facility(std::move(options)), std::move(services));
  if (g_panel_read || tray::has_hidden_argument(app.args())) {
    set_up_tray();
  } else {
    g_tray_waiting = true;
  }
}

void on_window_close_to_tray(shell::Window& window, shell::WindowEvent& event) {
  // A close before the tray is there waits for it, so that it hides the window as later ones do.
  if (g_tray_waiting && event.kind == shell::WindowEvent::Kind::CloseRequested) set_up_tray();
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
  // A second start has handed over by now; this one reads the panel while its window opens.
  g_panel_reading.start([] {
    shell::run_on_loop([] {
      g_panel_read = true;
      if (g_tray_waiting) set_up_tray();
    });
  });
  app->run(on_run_event);
}

}  // namespace quillmar::app
