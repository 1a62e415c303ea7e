/*
 * Answers the tray's requests by passing them to the shell application or to a function in the
 * services struct, and adapts the shell's window type to the one the tray knows. Close requests
 * travel the other way: on_window_event wraps the shell's window and event and hands them, with
 * this host, to on_window_close_to_tray. A service function may be left empty, and its method then
 * does nothing or gives an answer that says so.
 */
#include "tray/app_host.h"

#include "shell/core/panic.h"
#include "tray/tray.h"

namespace quillmar::tray {
namespace {

// The shell's window requests are queued or done at once and report nothing, so each one
// counts as made.
class ShellWindow final : public Window {
 public:
  explicit ShellWindow(std::shared_ptr<shell::Window> window) : window_(std::move(window)) {}
  bool show() override {
    window_->show();
    return true;
  }
  bool hide() override {
    window_->hide();
    return true;
  }
  bool unminimize() override {
    window_->unminimize();
    return true;
  }
  bool focus() override {
    window_->set_focus();
    return true;
  }

 private:
  std::shared_ptr<shell::Window> window_;
};

}  // namespace

AppTrayHost::AppTrayHost(shell::App& app, std::shared_ptr<shell::tray::TrayFacility> facility,
                         AppTrayServices services)
    : app_(app), facility_(std::move(facility)), services_(std::move(services)) {}

void AppTrayHost::on_window_event(shell::Window& window, shell::WindowEvent& event) {
  if (event.kind != shell::WindowEvent::Kind::CloseRequested) return;
  // The shell lends the window by reference, so the deleter does nothing: the adapter must not
  // free it, and must not be kept after this call returns.
  ShellWindow target(std::shared_ptr<shell::Window>(&window, [](shell::Window*) {}));
  on_window_close_to_tray(*this, target, WindowEvent{WindowEventKind::CloseRequested, [&event] {
                                                       event.prevent_close();
                                                     }});
}

std::shared_ptr<TrayRuntime> AppTrayHost::tray_runtime() { return app_.state<TrayRuntime>(); }

void AppTrayHost::manage_tray_runtime(std::shared_ptr<TrayRuntime> runtime) {
  app_.manage<TrayRuntime>(std::move(runtime));
}

std::shared_ptr<Window> AppTrayHost::main_window() {
  auto window = app_.main_window();
  // A destroyed window counts as none, so callers have a single null case to handle.
  if (!window || window->destroyed()) return nullptr;
  return std::make_shared<ShellWindow>(std::move(window));
}

void AppTrayHost::request_exit(int code) { app_.request_exit(code); }

void AppTrayHost::spawn_detached(std::function<void()> body) {
  shell::spawn_thread("", 0, std::move(body)).detach();
}

std::optional<std::string> AppTrayHost::run_capture_with_timeout(
    const std::string& program, const std::vector<std::string>& args, unsigned seconds) {
  // Calling an empty std::function throws std::bad_function_call, hence the test before the call.
  if (!services_.run_capture_with_timeout) return std::nullopt;
  return services_.run_capture_with_timeout(program, args, seconds);
}

std::optional<std::filesystem::path> AppTrayHost::app_config_dir() {
  return services_.app_config_dir ? services_.app_config_dir() : std::nullopt;
}

std::optional<std::string> AppTrayHost::enable_start_at_login() {
  // An empty optional would mean success here, so a missing service has to answer with a text.
  if (!services_.enable_start_at_login) return std::string("start at login is not available");
  return services_.enable_start_at_login();
}

void AppTrayHost::terminate_all_sessions() {
  if (services_.terminate_all_sessions) services_.terminate_all_sessions();
}

void AppTrayHost::refresh_stale_menu_entry() {
  if (services_.refresh_stale_menu_entry) services_.refresh_stale_menu_entry();
}

void AppTrayHost::sleep_for(std::chrono::milliseconds period) { sleep_monotonic(period); }

}  // namespace quillmar::tray
