/*
 * Looks in the environment first and in the user database second, without checking that a
 * directory exists.
 */
#include "shell/core/user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace quillmar::shell {

std::optional<std::filesystem::path> user_home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  // A user without an entry gives a return of 0 with `found` null, so both are tested. The strings
  // point into `buffer`, and the path copies them out.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir) {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> user_config_dir() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
    return std::filesystem::path(config);
  }
  auto home = user_home_dir();
  if (!home) return std::nullopt;
  return *home / ".config";
}

}  // namespace quillmar::shell
