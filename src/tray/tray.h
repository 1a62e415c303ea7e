// The tray: setup at start, applying the page's reports, menu actions, the theme watcher,
// showing the window and closing to the tray.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/tray/tray_facility.h"
#include "tray/host.h"
#include "tray/tray_icons.h"
#include "tray/tray_menu.h"
#include "tray/tray_runtime.h"
#include "tray/tray_state.h"

namespace quillmar::tray {

inline constexpr char kTrayId[] = "main";
inline constexpr char kStartAtLoginMarker[] = "start-at-login-chosen";
inline constexpr std::chrono::seconds kThemeWatchPeriod{30};

// The setup hook, run once on the event-loop thread once the window "main" exists. It never
// fails; a tray that cannot be built leaves the application without a tray.
void setup_app(const std::shared_ptr<TrayHost>& host);

// The tray icon "main", or null when the tray was not built.
shell::tray::TrayIconRef main_tray(TrayHost& host);

// Brings the tray into line with a report of the page. Gives the failure text of the first
// step that failed; steps before it stay done.
std::optional<std::string> apply_tray_state(TrayHost& host, TrayState report);

void on_tray_menu_event(const std::shared_ptr<TrayHost>& host, const std::string& entry_id);

// The body of the tray theme thread; returns only when `TrayRuntime` cannot be found.
void tray_theme_watch(std::shared_ptr<TrayHost> host);
// One cycle of it after the pause; false when `TrayRuntime` is gone.
bool tray_theme_cycle(TrayHost& host);

void show_main_window(TrayHost& host);

void on_window_close_to_tray(TrayHost& host, Window& window, const WindowEvent& event);

// Whether the argument list holds exactly "--hidden".
bool has_hidden_argument(const std::vector<std::string>& args);

// Switches start at login on unless the marker in `config_dir` shows the choice was made.
void make_first_run_choice(TrayHost& host);

// The application configuration directory: `<identifier>` in the user's configuration directory
// (an absolute XDG_CONFIG_HOME, else `<home>/.config`); nothing without either.
std::optional<std::filesystem::path> application_config_dir(const std::string& identifier);

// Sleeps on the monotonic clock for the whole period, resuming after interruptions.
void sleep_monotonic(std::chrono::milliseconds period);

}  // namespace quillmar::tray
