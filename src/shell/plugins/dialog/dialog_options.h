// What the page asks of a file chooser, read without the toolkit so that every shape of the
// page's options can be tried in tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/bridge/expected.h"

namespace quillmar::shell {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct DialogOptions {
  std::optional<std::string> title;
  bool multiple = false;
  bool directory = false;
  std::optional<std::string> default_path;
  std::vector<DialogFilter> filters;
};

// Reads {options: {title, multiple, directory, defaultPath, filters: [{name, extensions}]}} of the
// command `command` ("open" or "save"). Absent or null members keep their defaults and other keys
// are ignored; a member of another type refuses the call with "invalid args `options` for command
// `<command>`: ...".
Expected<DialogOptions> read_dialog_options(const nlohmann::json& args, std::string_view command);

}  // namespace quillmar::shell
