// Native file choosers and message boxes. Files the user picks become readable and writable for
// the fs plugin for the rest of the run.
#pragma once

#include <string>

#include "shell/bridge/command_table.h"

namespace quillmar::shell {

class DialogPlugin : public CommandTablePlugin {
 public:
  DialogPlugin();
  std::string name() const override { return "dialog"; }
  void init(App& app) override;
  void configure_content(App& app, WebKitUserContentManager* content) override;
};

}  // namespace quillmar::shell
