/*
 * Plays the panel's side of the tray protocol on a bus connection of its own and offers
 * blocking-style helpers for talking to tray items. The constructor connects, exports the watcher
 * object and then takes the well-known name; after that, on_call and on_property serve requests
 * from the shared registrations list whenever the main context is iterated. The helpers build on
 * each other: read_menu uses call, and call uses iterate_until, which keeps the loop turning while
 * it waits. Because of that, a tray item living in the same process and loop can still answer.
 */
#include "fake_watcher.h"

#include <chrono>
#include <functional>
#include <stdexcept>

namespace quillmar::testing {
namespace {

// GDBus checks incoming calls against this description before the handlers see them, so on_call
// can rely on a single string argument.
constexpr char kWatcherXml[] = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

}  // namespace

// The condition is tested before the deadline, so a condition that already holds succeeds without
// turning the loop. The deadline is looked at only between tests, so a slow condition can overrun
// the ten seconds.
bool iterate_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // A non-blocking iteration plus a 1 ms pause lets the condition be polled even when no event
    // arrives to wake the loop.
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

FakeWatcher::FakeWatcher() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) throw std::runtime_error(error->message);
  // A new connection, not the process's shared one, gives the watcher its own unique bus name. The
  // message-bus flag makes GDBus send the Hello call that obtains that name.
  connection_ = g_dbus_connection_new_for_address_sync(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (!connection_) throw std::runtime_error(error->message);
  info_ = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  static const GDBusInterfaceVTable vtable = {
      &FakeWatcher::on_call, &FakeWatcher::on_property, nullptr, {}};
  // The object is exported before the name is requested, so a client that sees the name appear
  // also finds the object behind it.
  object_id_ = g_dbus_connection_register_object(
      connection_, "/StatusNotifierWatcher", info_->interfaces[0], &vtable, this, nullptr, &error);
  if (!object_id_) throw std::runtime_error(error->message);
  name_id_ = g_bus_own_name_on_connection(
      connection_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const char*, gpointer self) {
        static_cast<FakeWatcher*>(self)->owned_ = true;
      },
      nullptr, this, nullptr);
  // The acquired callback is delivered through the main context, so the loop has to turn here. If
  // another process holds the name, the request stays queued, owned_ remains false and the wait
  // runs out.
  if (!iterate_until([this] { return owned_; })) {
    throw std::runtime_error("could not own org.kde.StatusNotifierWatcher");
  }
}

FakeWatcher::~FakeWatcher() {
  // The name and the object are given up while the connection still exists; a zero id or null
  // pointer marks a step that has nothing to undo.
  if (name_id_) g_bus_unown_name(name_id_);
  if (object_id_) g_dbus_connection_unregister_object(connection_, object_id_);
  if (info_) g_dbus_node_info_unref(info_);
  if (connection_) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
}

void FakeWatcher::on_call(GDBusConnection* connection, const char* sender, const char*, const char*,
                          const char* method, GVariant* params, GDBusMethodInvocation* invocation,
                          gpointer self) {
  auto* watcher = static_cast<FakeWatcher*>(self);
  const char* argument = nullptr;
  // The & form borrows the string from params, so it must be copied, as the push into
  // registrations_ does, to outlive this call.
  g_variant_get(params, "(&s)", &argument);
  if (g_str_equal(method, "RegisterStatusNotifierItem")) {
    watcher->registrations_.push_back({sender, argument});
    if (watcher->on_register) watcher->on_register(watcher->registrations_.back());
    // Bus name and path are joined without a separator: ":1.7" and "/org/item" become
    // ":1.7/org/item". The property below uses the same form.
    std::string item = std::string(sender) + argument;
    g_dbus_connection_emit_signal(connection, nullptr, "/StatusNotifierWatcher",
                                  "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", item.c_str()), nullptr);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* FakeWatcher::on_property(GDBusConnection*, const char*, const char*, const char*,
                                   const char* property, GError**, gpointer self) {
  auto* watcher = static_cast<FakeWatcher*>(self);
  if (g_str_equal(property, "IsStatusNotifierHostRegistered")) return g_variant_new_boolean(TRUE);
  if (g_str_equal(property, "ProtocolVersion")) return g_variant_new_int32(0);
  // What remains is the list of registered items. Giving the builder its type up front makes an
  // empty list a valid "as" value.
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  for (const auto& r : watcher->registrations_) {
    g_variant_builder_add(&items, "s", (r.sender + r.path).c_str());
  }
  return g_variant_builder_end(&items);
}

GVariant* call(GDBusConnection* connection, const std::string& destination, const std::string& path,
               const std::string& interface, const std::string& method, GVariant* parameters,
               std::string* error_text) {
  struct Reply {
    bool done = false;
    GVariant* value = nullptr;
    std::string error;
  } reply;
  // The 5000 ms limit is shorter than the ten seconds of iterate_until, so the callback normally
  // runs while reply, which lives on this stack frame, still exists. The caller owns the returned
  // value.
  g_dbus_connection_call(
      connection, destination.c_str(), path.c_str(), interface.c_str(), method.c_str(), parameters,
      nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* r = static_cast<Reply*>(data);
        GError* error = nullptr;
        r->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (error) {
          r->error = error->message;
          g_error_free(error);
        }
        r->done = true;
      },
      &reply);
  iterate_until([&] { return reply.done; });
  if (error_text) *error_text = reply.error;
  return reply.value;
}

namespace {
// A doubled underscore stands for a literal one and a single underscore marks a mnemonic, so
// "llama__3" gives "llama_3" and "_Open" gives "Open".
std::string unescape_label(const char* label) {
  std::string out;
  for (const char* p = label; *p; ++p) {
    if (*p == '_' && p[1] == '_') {
      out += '_';
      ++p;
    } else if (*p != '_') {
      out += *p;
    }
  }
  return out;
}
}  // namespace

std::optional<std::vector<ExportedEntry>> read_menu(GDBusConnection* connection,
                                                    const std::string& destination,
                                                    const std::string& path) {
  // Parent 0 is the root, depth -1 asks for all levels, and the empty name list asks for all
  // properties.
  GVariant* reply = call(connection, destination, path, "com.canonical.dbusmenu", "GetLayout",
                         g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  if (!reply) return std::nullopt;
  guint revision = 0;
  GVariant* layout = nullptr;
  g_variant_get(reply, "(u@(ia{sv}av))", &revision, &layout);
  GVariant* children = g_variant_get_child_value(layout, 2);
  std::vector<ExportedEntry> entries;
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    // Children arrive as an array of variants, so each one is unboxed before its tuple can be
    // read.
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    ExportedEntry entry;
    GVariant* props = nullptr;
    g_variant_get(child, "(i@a{sv}@av)", &entry.id, &props, nullptr);
    const char* text = nullptr;
    if (g_variant_lookup(props, "label", "&s", &text)) entry.label = unescape_label(text);
    if (g_variant_lookup(props, "type", "&s", &text)) entry.type = text;
    // GVariant writes a "b" as a gboolean, which is an int, so it can't go straight into a bool
    // field. A property that is absent leaves the entry's default.
    gboolean flag = TRUE;
    if (g_variant_lookup(props, "enabled", "b", &flag)) entry.enabled = flag;
    flag = TRUE;
    if (g_variant_lookup(props, "visible", "b", &flag)) entry.visible = flag;
    entries.push_back(entry);
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return entries;
}

}  // namespace quillmar::testing
