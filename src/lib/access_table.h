// The page's access table: every plugin command it may call, with scopes.
#pragma once

#include <string>
#include <vector>

#include "shell/core/access.h"

namespace quillmar::app {

shell::AccessTable app_access_table();

// The allowed command keys, "plugin:<plugin>|<command>", in table order.
std::vector<std::string> allowed_command_keys();

}  // namespace quillmar::app
