// The tray's host over the shell's application. The services that other parts of the
// application own (ending sessions, the menu-entry upkeep, start at login, child processes,
// the configuration directory) come in as functions, so the tray depends on none of them.
#pragma once

#include <functional>
#include <memory>

#include "shell/core/app.h"
#include "tray/host.h"

namespace quillmar::tray {

struct AppTrayServices {
  std::function<void()> terminate_all_sessions;
  std::function<void()> refresh_stale_menu_entry;
  // Gives the failure text, or nothing once start at login is on.
  std::function<std::optional<std::string>()> enable_start_at_login;
  std::function<std::optional<std::string>(const std::string&, const std::vector<std::string>&,
                                           unsigned)>
      run_capture_with_timeout;
  std::function<std::optional<std::filesystem::path>()> app_config_dir;
  // The process's whole argument list, the program's own path first.
  std::vector<std::string> args;
};

class AppTrayHost final : public TrayHost {
 public:
  AppTrayHost(shell::App& app, std::shared_ptr<shell::tray::TrayFacility> facility,
              AppTrayServices services);

  // The window-event listener: closes to the tray while the tray exists.
  void on_window_event(shell::Window& window, shell::WindowEvent& event);

  shell::tray::TrayFacility& tray_facility() override { return *facility_; }
  std::shared_ptr<TrayRuntime> tray_runtime() override;
  void manage_tray_runtime(std::shared_ptr<TrayRuntime> runtime) override;
  std::shared_ptr<Window> main_window() override;
  void request_exit(int code) override;
  void spawn_detached(std::function<void()> body) override;
  std::optional<std::string> run_capture_with_timeout(const std::string& program,
                                                      const std::vector<std::string>& args,
                                                      unsigned seconds) override;
  std::optional<std::filesystem::path> app_config_dir() override;
  std::optional<std::string> enable_start_at_login() override;
  std::vector<std::string> process_args() override { return services_.args; }
  void terminate_all_sessions() override;
  void refresh_stale_menu_entry() override;
  void sleep_for(std::chrono::milliseconds period) override;

 private:
  shell::App& app_;
  std::shared_ptr<shell::tray::TrayFacility> facility_;
  AppTrayServices services_;
};

}  // namespace quillmar::tray
