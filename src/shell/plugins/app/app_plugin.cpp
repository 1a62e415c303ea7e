/*
 * Fills the command table once, in the constructor, with four commands that take no arguments from
 * the call and resolve it directly, from the application's configuration or the built-in framework
 * version.
 */
#include "shell/plugins/app/app_plugin.h"

namespace quillmar::shell {

AppPlugin::AppPlugin() {
  quick_command("version",
                [](App& app, Invocation call) { call.resolve(app.context().config.version); });
  quick_command("name",
                [](App& app, Invocation call) { call.resolve(app.context().config.product_name); });
  quick_command("identifier",
                [](App& app, Invocation call) { call.resolve(app.context().config.identifier); });
  quick_command("framework_version",
                [](App&, Invocation call) { call.resolve(QUILLMAR_SHELL_VERSION); });
}

}  // namespace quillmar::shell
