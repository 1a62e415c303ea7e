#include "shell/plugins/http/shell_plugin.h"

#include <limits>

#include "shell/plugins/http/resource_ids.h"

namespace quillmar::plugins::http {
namespace {

std::optional<Rid> read_rid(const nlohmann::json& args) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find("rid");
  if (it == args.end() || !it->is_number_unsigned()) return std::nullopt;
  auto value = it->get<std::uint64_t>();
  if (value > std::numeric_limits<Rid>::max()) return std::nullopt;
  return static_cast<Rid>(value);
}

}  // namespace

HttpShellPlugin::HttpShellPlugin(Options options) : options_(std::move(options)) {}

void HttpShellPlugin::init(shell::App& app) {
  if (options_.cookie_file.empty()) {
    if (auto file = HttpPlugin::default_cookie_file(app.context().config.identifier)) {
      options_.cookie_file = *file;
    }
  }
  if (!options_.allocate_rid) {
    auto slot = std::make_shared<std::weak_ptr<HttpPlugin>>();
    auto ids = resource_ids(app, [slot](std::uint32_t rid) {
      if (auto plugin = slot->lock()) plugin->close(rid);
    });
    options_.allocate_rid = ids.allocate;
    options_.release_rid = ids.release;
    plugin_ = std::make_shared<HttpPlugin>(options_);
    *slot = plugin_;
  } else {
    plugin_ = std::make_shared<HttpPlugin>(options_);
  }
}

bool HttpShellPlugin::close(Rid rid) { return plugin_ && plugin_->close(rid); }

void HttpShellPlugin::handle(shell::App& app, std::string_view command, shell::Invocation call) {
  if (!plugin_) return call.reject("the http plugin is not initialised");
  if (command == "fetch") {
    const nlohmann::json* config = nullptr;
    if (call.args.is_object()) {
      if (auto it = call.args.find("clientConfig"); it != call.args.end()) config = &*it;
    }
    if (config == nullptr)
      return call.reject("invalid args for command fetch: missing clientConfig");
    auto rid = plugin_->fetch(*config);
    return rid ? call.resolve(rid.value()) : call.reject(rid.error());
  }
  auto rid = read_rid(call.args);
  if (command == "fetch_send" || command == "fetch_read_body" || command == "fetch_cancel" ||
      command == "fetch_cancel_body") {
    if (!rid)
      return call.reject("invalid args for command " + std::string(command) + ": missing rid");
  }
  if (command == "fetch_send") {
    plugin_->fetch_send(*rid, [call](Outcome<Response> r) {
      r ? call.resolve(r.value().to_json()) : call.reject(r.error());
    });
  } else if (command == "fetch_read_body") {
    plugin_->fetch_read_body(*rid, [call](Outcome<std::string> r) {
      r ? call.resolve_bytes(std::move(r.value())) : call.reject(r.error());
    });
  } else if (command == "fetch_cancel") {
    plugin_->fetch_cancel(*rid);
    call.resolve(nullptr);
  } else if (command == "fetch_cancel_body") {
    plugin_->fetch_cancel_body(*rid);
    call.resolve(nullptr);
  } else {
    shell::Plugin::handle(app, command, std::move(call));
  }
}

}  // namespace quillmar::plugins::http
