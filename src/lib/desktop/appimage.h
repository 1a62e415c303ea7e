// Desktop integration of an AppImage install: an applications-menu entry with the bundle's icons.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge/expected.h"

namespace quillmar::desktop {

using shell::Expected;

struct AppImageEnv {
  std::optional<std::string> appimage;  // $APPIMAGE, when set (even empty)
  std::optional<std::string> appdir;    // $APPDIR, when set
  std::optional<std::string> data_dir;  // $XDG_DATA_HOME when not empty, else $HOME/.local/share
};

// Runs a program with arguments, discarding its streams, killed after `seconds`.
using RunQuiet = std::function<void(const std::string& program,
                                    const std::vector<std::string>& args, int seconds)>;

AppImageEnv read_appimage_env();

// The value of the first "Exec=" line, every leading "Exec=" removed.
std::optional<std::string> desktop_entry_exec(std::string_view entry_text);

// The nine-line menu entry for an AppImage path; refused for a path that holds a line break.
Expected<std::string> menu_entry_text(std::string_view appimage);

Expected<std::string> install_applications_menu_entry(const AppImageEnv& env,
                                                      const RunQuiet& run_quiet);

// Body of `set_appimage_in_applications_menu`: install when enabled, else remove.
Expected<std::string> set_applications_menu_entry(bool enabled, const RunQuiet& run_quiet);

// Body of `appimage_in_applications_menu`.
bool appimage_in_applications_menu();

// Start-up repair: rewrites an entry whose target file has disappeared for the running AppImage.
void refresh_stale_menu_entry(const RunQuiet& run_quiet);

}  // namespace quillmar::desktop
