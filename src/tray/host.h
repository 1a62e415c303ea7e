// What the tray needs of the application: its window, its managed state, its plugins and its
// threads. The application implements it over the shell; tests implement it with fakes.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/tray/tray_facility.h"
#include "tray/tray_runtime.h"

namespace quillmar::tray {

// Window requests answer false only when they could not reach the event loop.
class Window {
 public:
  virtual ~Window() = default;
  virtual bool show() = 0;
  virtual bool hide() = 0;
  virtual bool unminimize() = 0;
  virtual bool focus() = 0;
};

enum class WindowEventKind {
  Resized,
  Moved,
  CloseRequested,
  Destroyed,
  Focused,
  ScaleFactorChanged,
  DragDrop,
  ThemeChanged,
};

struct WindowEvent {
  WindowEventKind kind;
  // Set on a close request: keeps the window open when called before the listener returns.
  std::function<void()> keep_open;
};

class TrayHost {
 public:
  virtual ~TrayHost() = default;

  virtual shell::tray::TrayFacility& tray_facility() = 0;

  // Managed state: `TrayRuntime` once added, else null. It is added once and never removed.
  virtual std::shared_ptr<TrayRuntime> tray_runtime() = 0;
  virtual void manage_tray_runtime(std::shared_ptr<TrayRuntime> runtime) = 0;

  // The window that hosts the web view "main", or null.
  virtual std::shared_ptr<Window> main_window() = 0;
  virtual void request_exit(int code) = 0;

  // Starts a detached thread without a name and with the default stack. Throws
  // std::system_error with the system's reason when the thread cannot be created.
  virtual void spawn_detached(std::function<void()> body) = 0;

  virtual std::optional<std::string> run_capture_with_timeout(const std::string& program,
                                                              const std::vector<std::string>& args,
                                                              unsigned seconds) = 0;

  // The application configuration directory, or nothing when there is none.
  virtual std::optional<std::filesystem::path> app_config_dir() = 0;
  // Switches start at login on; gives the plugin's failure text, or nothing on success.
  virtual std::optional<std::string> enable_start_at_login() = 0;
  virtual std::vector<std::string> process_args() = 0;

  virtual void terminate_all_sessions() = 0;
  virtual void refresh_stale_menu_entry() = 0;

  // The watcher's pause between two readings of the panel.
  virtual void sleep_for(std::chrono::milliseconds period) = 0;
};

}  // namespace quillmar::tray
