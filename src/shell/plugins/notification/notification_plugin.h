// Desktop notifications over the session bus (org.freedesktop.Notifications). The desktop asks
// no permission, so the page's permission is always granted.
#pragma once

#include "shell/bridge/command_table.h"

namespace quillmar::shell {

class NotificationPlugin : public CommandTablePlugin {
 public:
  NotificationPlugin();
  std::string name() const override { return "notification"; }
  void configure_content(App& app, WebKitUserContentManager* content) override;
};

}  // namespace quillmar::shell
