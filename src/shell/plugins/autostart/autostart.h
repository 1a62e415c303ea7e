// Start at login through an XDG autostart entry, `Quillmar.desktop`. The page has no grant for
// this plugin; the application's own commands use the manager directly.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/bridge/expected.h"

namespace quillmar::shell {

class AutostartManager {
 public:
  // `program` gives the executable the entry starts (see `default_autostart_program`); `args`
  // follow it on the Exec line, each quoted.
  AutostartManager(std::vector<std::string> args, std::function<std::string()> program);

  // `autostart` in the user's configuration directory (an absolute XDG_CONFIG_HOME, else
  // `<home>/.config`).
  static std::optional<std::filesystem::path> autostart_dir();
  std::optional<std::filesystem::path> entry_path() const;

  // The entry text for the program and the arguments, or the refusal of a path that cannot be
  // written safely.
  Expected<std::string> entry_text() const;

  Expected<bool> is_enabled() const;
  std::optional<std::string> enable() const;   // error text on failure
  std::optional<std::string> disable() const;  // error text on failure

 private:
  std::vector<std::string> args_;
  std::function<std::string()> program_;
};

// The running AppImage's file when `APPIMAGE` is set (the mounted executable disappears when the
// AppImage stops), else this process's executable.
std::string default_autostart_program();

}  // namespace quillmar::shell

#include "shell/core/app.h"

namespace quillmar::shell {

// The start-at-login plugin: holds the manager (also as managed state of the application). It
// offers the page no command; the access table grants none.
class AutostartPlugin : public Plugin {
 public:
  explicit AutostartPlugin(std::vector<std::string> args)
      : manager_(std::make_shared<AutostartManager>(std::move(args), default_autostart_program)) {}
  std::string name() const override { return "autostart"; }
  void init(App& app) override { app.manage(manager_); }
  std::shared_ptr<AutostartManager> manager() const { return manager_; }

 private:
  std::shared_ptr<AutostartManager> manager_;
};

}  // namespace quillmar::shell
