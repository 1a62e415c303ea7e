#include "shell/plugins/app/app_plugin.h"

namespace quillmar::shell {

AppPlugin::AppPlugin() {
  command("version", [](App& app, Invocation call) { call.resolve(app.context().config.version); });
  command("name",
          [](App& app, Invocation call) { call.resolve(app.context().config.product_name); });
  command("identifier",
          [](App& app, Invocation call) { call.resolve(app.context().config.identifier); });
  command("framework_version", [](App&, Invocation call) { call.resolve(QUILLMAR_SHELL_VERSION); });
}

}  // namespace quillmar::shell
