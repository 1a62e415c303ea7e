// The page's questions about the application itself.
#pragma once

#include "shell/bridge/command_table.h"

namespace quillmar::shell {

class AppPlugin : public CommandTablePlugin {
 public:
  AppPlugin();
  std::string name() const override { return "app"; }
};

}  // namespace quillmar::shell
