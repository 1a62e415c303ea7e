// `close`: frees a native resource the page holds by number.
#pragma once

#include "shell/bridge/command_table.h"

namespace quillmar::shell {

class ResourcesPlugin : public CommandTablePlugin {
 public:
  ResourcesPlugin();
  std::string name() const override { return "resources"; }
};

}  // namespace quillmar::shell
