/*
 * Puts the tray icon and menu up at start and keeps them in step with two inputs: the page's
 * reports and the panel's colour scheme. setup_app registers a TrayRuntime only after the icon was
 * built, and the other paths take a missing runtime to mean that there is no tray. Reports arrive
 * through apply_tray_state, which stores the last one; the watcher thread reads its reachable flag
 * when a scheme change calls for another picture.
 */
#include "tray/tray.h"

#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "shell/core/panic.h"
#include "shell/core/user_dirs.h"

namespace quillmar::tray {
namespace {

// A thread that cannot start ends in a panic with the system's error text; exceptions other than
// std::system_error pass on to the caller.
void spawn_or_panic(TrayHost& host, std::function<void()> body) {
  try {
    host.spawn_detached(std::move(body));
  } catch (const std::system_error& e) {
    shell::panic("failed to spawn thread: " + e.code().message());
  }
}

// The returned function refers to the host without owning it, so it must not outlive the host.
RunCapture capture_through(TrayHost& host) {
  return
      [&host](const std::string& program, const std::vector<std::string>& args, unsigned seconds) {
        return host.run_capture_with_timeout(program, args, seconds);
      };
}

}  // namespace

shell::tray::TrayIconRef main_tray(TrayHost& host) {
  return host.tray_facility().tray_icon_by_id(kTrayId);
}

void setup_app(const std::shared_ptr<TrayHost>& host) {
  // Probed before the icon is built so that its first picture fits the panel; this can hold up
  // setup for two 3-second time limits.
  const bool dark = probe_panel_dark(capture_through(*host));
  const TrayState empty;

  auto menu = build_tray_menu(host->tray_facility(), empty);
  if (menu) {
    shell::tray::TrayIconSettings settings;
    settings.id = kTrayId;
    settings.icon = tray_icon_image(dark, false);
    settings.tooltip = tray_tooltip(false);
    settings.menu = std::move(*menu);
    settings.menu_on_left_click = true;
    // The facility keeps the handler for the whole run; a weak reference keeps the host from
    // owning itself through it.
    std::weak_ptr<TrayHost> weak = host;
    settings.on_menu_event = [weak](const std::string& id) {
      if (auto strong = weak.lock()) on_tray_menu_event(strong, id);
    };
    if (host->tray_facility().build_tray_icon(std::move(settings))) {
      // The runtime must be registered before the watcher starts: a cycle that finds none ends the
      // watcher for good.
      host->manage_tray_runtime(std::make_shared<TrayRuntime>(dark, empty));
      spawn_or_panic(*host, [host] { tray_theme_watch(host); });
    }
  }

  make_first_run_choice(*host);

  // Without a tray "--hidden" is ignored, because there would be no menu to bring the window back.
  if (has_hidden_argument(host->process_args()) && host->tray_runtime()) {
    if (auto window = host->main_window()) window->hide();
  }

  spawn_or_panic(*host, [host] { host->refresh_stale_menu_entry(); });
}

// Only the marker's existence counts, not its content. Once it is there, start at login is not
// switched on again, so a user who later turns it off keeps that choice.
void make_first_run_choice(TrayHost& host) {
  auto dir = host.app_config_dir();
  if (!dir) return;
  const std::filesystem::path marker = *dir / kStartAtLoginMarker;
  struct stat st {};
  if (::stat(marker.c_str(), &st) == 0) return;
  std::error_code ignored;
  std::filesystem::create_directories(*dir, ignored);
  if (host.enable_start_at_login()) return;  // failed: the next launch asks again
  std::ofstream out(marker, std::ios::binary | std::ios::trunc);
  out << "on\n";
}

bool has_hidden_argument(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    if (arg == "--hidden") return true;
  }
  return false;
}

// Having no tray gives the same empty result as success. The report is stored last, so after a
// failed step the runtime still holds the previous one.
std::optional<std::string> apply_tray_state(TrayHost& host, TrayState report) {
  auto tray = main_tray(host);
  if (!tray) return std::nullopt;
  auto runtime = host.tray_runtime();
  if (!runtime) return std::nullopt;
  auto& facility = host.tray_facility();

  auto menu = build_tray_menu(facility, report);
  if (!menu) return menu.error();
  if (auto done = facility.set_menu(tray, *menu); !done) return done.error();
  if (auto done = facility.set_tooltip(tray, tray_tooltip(report.reachable)); !done) {
    return done.error();
  }
  const bool dark = runtime->panel_dark();
  auto picture = tray_icon_image(dark, report.reachable);
  if (auto done = facility.set_icon(tray, picture); !done) return done.error();
  runtime->set_last_state(std::move(report));
  return std::nullopt;
}

void on_tray_menu_event(const std::shared_ptr<TrayHost>& host, const std::string& entry_id) {
  if (entry_id == "open") {
    show_main_window(*host);
  } else if (entry_id == "quit") {
    host->request_exit(0);
  } else if (entry_id == "stop-sessions") {
    // Runs on its own thread so that the menu handler returns at once; the captured pointer keeps
    // the host alive meanwhile.
    spawn_or_panic(*host, [host] { host->terminate_all_sessions(); });
  }
}

bool tray_theme_cycle(TrayHost& host) {
  const bool dark = probe_panel_dark(capture_through(host));
  auto runtime = host.tray_runtime();
  if (!runtime) return false;
  // With true stored and false probed, the exchange returns true, so the picture changes; an equal
  // reading leaves the icon alone.
  if (runtime->exchange_panel_dark(dark) == dark) return true;
  const bool reachable = runtime->last_reachable();
  runtime.reset();
  if (auto tray = main_tray(host)) {
    (void)host.tray_facility().set_icon(tray, tray_icon_image(dark, reachable));
  }
  return true;
}

void tray_theme_watch(std::shared_ptr<TrayHost> host) {
  for (;;) {
    // The pause comes first because setup has just probed the scheme.
    host->sleep_for(kThemeWatchPeriod);
    if (!tray_theme_cycle(*host)) return;
  }
}

void show_main_window(TrayHost& host) {
  auto window = host.main_window();
  if (!window) return;
  (void)window->show();
  (void)window->unminimize();
  (void)window->focus();
}

void on_window_close_to_tray(TrayHost& host, Window& window, const WindowEvent& event) {
  if (event.kind != WindowEventKind::CloseRequested) return;
  // Without a tray the close goes ahead, as a hidden window could not be reached again.
  if (!host.tray_runtime()) return;
  if (event.keep_open) event.keep_open();
  (void)window.hide();
}

std::optional<std::filesystem::path> application_config_dir(const std::string& identifier) {
  auto config = shell::user_config_dir();
  if (!config) return std::nullopt;
  return *config / identifier;
}

// The deadline is absolute and computed once, so a retry after EINTR does not lengthen the sleep.
// For 1500 ms from a tv_nsec of 700,000,000 the sum is 1,200,000,000, which carries into 2 more
// seconds and 200,000,000 ns.
void sleep_monotonic(std::chrono::milliseconds period) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  const auto total_ns = std::chrono::nanoseconds(period).count();
  deadline.tv_sec += static_cast<time_t>(total_ns / 1'000'000'000);
  deadline.tv_nsec += static_cast<long>(total_ns % 1'000'000'000);
  if (deadline.tv_nsec >= 1'000'000'000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1'000'000'000;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

}  // namespace quillmar::tray
