// The page's path helpers: well-known directories and joining.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/bridge/command_table.h"
#include "shell/bridge/expected.h"

namespace quillmar::shell {

// Directory numbers the page passes to `resolve_directory`.
inline constexpr int kResourceDirectory = 11;
inline constexpr int kTempDirectory = 12;
inline constexpr int kHomeDirectory = 21;

std::optional<std::string> home_dir();
// Where files shipped beside the executable live: "<prefix>/lib/quillmar-desktop" for an
// executable in "<prefix>/bin", else the executable's own folder.
std::string resource_dir();

// The directory, with `sub` appended; `sub` must be relative and must not leave the directory.
Expected<std::string> resolve_directory(int directory, const std::optional<std::string>& sub);
// Joins like a path buffer: an absolute part replaces what came before.
std::string join_paths(const std::vector<std::string>& parts);

class PathPlugin : public CommandTablePlugin {
 public:
  PathPlugin();
  std::string name() const override { return "path"; }
};

}  // namespace quillmar::shell
