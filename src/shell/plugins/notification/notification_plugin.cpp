/*
 * Shows desktop notifications for the page through the freedesktop service on the session bus. The
 * constructor registers the page's commands; notify checks its arguments, then sends an
 * asynchronous D-Bus call and settles the page's invocation when the reply comes.
 * configure_content adds the script for the page's origin.
 */
#include "shell/plugins/notification/notification_plugin.h"

#include <gio/gio.h>

#include "kNotificationScript.js.h"
#include "shell/bridge/bridge.h"

namespace quillmar::shell {
namespace {

std::string text_field(const nlohmann::json& options, const char* key) {
  auto it = options.find(key);
  return it != options.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void notify(const nlohmann::json& options, Invocation call) {
  std::string title = text_field(options, "title");
  std::string body = text_field(options, "body");
  std::string icon = text_field(options, "icon");
  if (icon.empty()) icon = "quillmar-desktop";
  // The two null pointers stand for an empty action list and an empty hint map. An id of 0
  // replaces no earlier notification, and -1 leaves the display time to the service.
  GVariant* params = g_variant_new("(susssasa{sv}i)", "Quillmar", 0u, icon.c_str(), title.c_str(),
                                   body.c_str(), nullptr, nullptr, -1);
  // The reply arrives after this function has returned, so the invocation moves to the heap. The
  // callback's unique_ptr frees it, or the branch below does when no call is made.
  auto* pending = new Invocation(std::move(call));
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) {
    // The new variant is still floating and would have been taken over by the D-Bus call. Without
    // that call it must be sunk and released here.
    g_variant_unref(g_variant_ref_sink(params));
    pending->reject("no session bus for desktop notifications");
    delete pending;
    return;
  }
  g_dbus_connection_call(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify", params, G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Invocation> call(static_cast<Invocation*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply) {
          g_variant_unref(reply);
          call->resolve(nullptr);
        } else {
          call->reject(error ? error->message : "the notification could not be shown");
          g_clear_error(&error);
        }
      },
      pending);
  // The pending call holds its own reference to the connection, so this one can be dropped at
  // once.
  g_object_unref(bus);
}

}  // namespace

NotificationPlugin::NotificationPlugin() {
  command("is_permission_granted", [](App&, Invocation call) { call.resolve(true); });
  command("request_permission", [](App&, Invocation call) { call.resolve("granted"); });
  command("notify", [](App&, Invocation call) {
    const nlohmann::json& args = call.args;
    if (!args.is_object() || !args.contains("options") || !args["options"].is_object()) {
      call.reject(invalid_arg("options", "notify", "command notify missing required key options"));
      return;
    }
    // Copied because args refers into call, which is moved away on the next line.
    nlohmann::json options = args["options"];
    notify(options, std::move(call));
  });
}

void NotificationPlugin::configure_content(App& app, WebKitUserContentManager* content) {
  add_page_script(content, kNotificationScript, app.page_origin());
}

}  // namespace quillmar::shell
