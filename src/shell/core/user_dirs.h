// The user's own directories, by the rules every XDG desktop program follows.
#pragma once

#include <filesystem>
#include <optional>

namespace quillmar::shell {

// HOME when it is set and not empty, else the home directory of the user database's entry.
std::optional<std::filesystem::path> user_home_dir();

// The user's configuration directory: XDG_CONFIG_HOME when it holds an absolute path, else
// `<home>/.config`. A relative value is ignored, as the base directory rules ask, so nothing
// lands below the working directory. Nothing without either.
std::optional<std::filesystem::path> user_config_dir();

}  // namespace quillmar::shell
