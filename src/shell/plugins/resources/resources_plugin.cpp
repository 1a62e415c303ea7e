/*
 * Registers `close`, which checks the id sent by the page and asks the application's shared
 * ResourceTable to release that entry.
 */
#include "shell/plugins/resources/resources_plugin.h"

#include "shell/bridge/bridge.h"

namespace quillmar::shell {

ResourcesPlugin::ResourcesPlugin() {
  command("close", [](App& app, Invocation call) {
    auto rid = call.args.is_object() ? call.args.find("rid") : call.args.end();
    if (!call.args.is_object() || rid == call.args.end()) {
      call.reject(invalid_arg("rid", "close", "command close missing required key rid"));
      return;
    }
    // The JSON reader stores -1 as signed and 1.0 as floating point, so both fail here. The upper
    // bound keeps 4294967296 from being cut down to id 0.
    if (!rid->is_number_unsigned() || rid->get<std::uint64_t>() > UINT32_MAX) {
      call.reject(invalid_arg("rid", "close", "invalid type, expected a resource id"));
      return;
    }
    auto table = app.state<ResourceTable>();
    auto id = rid->get<std::uint32_t>();
    // A missing table and an id the table does not close give the page the same error.
    if (table && table->close(id)) call.resolve(nullptr);
    else call.reject("resource id " + std::to_string(id) + " is invalid");
  });
}

}  // namespace quillmar::shell
