/*
 * Reports whether the desktop prefers dark through a chain of asynchronous D-Bus calls. Starting a
 * watch requests the session bus; once connected, it subscribes to changes and then reads the
 * current value, falling back to an older method if the newer one is unknown. Each outcome except
 * cancellation ends in the watch's apply callback, so a failed connection or read still delivers a
 * default. The one watch object is passed as user data through the whole chain.
 */
#include "shell/core/color_scheme.h"

#include <gio/gio.h>

#include "shell/core/policy.h"

namespace quillmar::shell {

namespace {
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
// Short enough that a hung portal cannot hold the preference back for long.
constexpr int kCallTimeoutMs = 1000;
}  // namespace

// State shared by all callbacks. bus and subscription stay empty until the connection arrives, so
// a stop before that finds nothing to unsubscribe.
struct ColorSchemeWatch {
  std::function<void(bool)> apply;
  GCancellable* cancellable = nullptr;
  GDBusConnection* bus = nullptr;
  guint subscription = 0;
};

namespace {

// Unwraps nested variants ("v" inside "v", as Read answers) down to a uint32.
std::optional<std::uint32_t> scheme_value(GVariant* value) {
  GVariant* v = g_variant_ref(value);
  while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  std::optional<std::uint32_t> out;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) out = g_variant_get_uint32(v);
  g_variant_unref(v);
  return out;
}

void on_read(GObject* source, GAsyncResult* result, gpointer data);

// NO_AUTO_START keeps the call from launching a portal that is not running; it then fails and the
// default applies.
void read_setting(ColorSchemeWatch* watch, const char* method) {
  g_dbus_connection_call(
      watch->bus, kPortal, kPath, kSettings, method, g_variant_new("(ss)", kNamespace, kKey),
      nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, watch->cancellable, on_read, watch);
}

void on_read_old(GObject* source, GAsyncResult* result, gpointer data);

// Handles the ReadOne answer. A cancelled call returns without calling apply, since the watch was
// stopped; an unknown method leads to a second call, and other errors, a timeout included, apply
// the default.
void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    bool unknown_method = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
    g_error_free(error);
    if (cancelled) return;
    auto* watch = static_cast<ColorSchemeWatch*>(data);
    // Portals older than ReadOne still answer Read.
    if (unknown_method) {
      g_dbus_connection_call(watch->bus, kPortal, kPath, kSettings, "Read",
                             g_variant_new("(ss)", kNamespace, kKey), nullptr,
                             G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, watch->cancellable,
                             on_read_old, watch);
      return;
    }
    watch->apply(prefer_dark_for(std::nullopt));
    return;
  }
  auto* watch = static_cast<ColorSchemeWatch*>(data);
  // The reply is a tuple and its first child is the setting, still wrapped in a variant. The child
  // is a new reference, so both it and the reply are released.
  GVariant* value = g_variant_get_child_value(reply, 0);
  watch->apply(prefer_dark_for(scheme_value(value)));
  g_variant_unref(value);
  g_variant_unref(reply);
}

// Last step of the chain: unlike on_read it has no further method to try, so even an unknown
// method ends in the default.
void on_read_old(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_error_free(error);
    if (!cancelled) static_cast<ColorSchemeWatch*>(data)->apply(prefer_dark_for(std::nullopt));
    return;
  }
  auto* watch = static_cast<ColorSchemeWatch*>(data);
  GVariant* value = g_variant_get_child_value(reply, 0);
  watch->apply(prefer_dark_for(scheme_value(value)));
  g_variant_unref(value);
  g_variant_unref(reply);
}

void on_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                GVariant* params, gpointer data) {
  auto* watch = static_cast<ColorSchemeWatch*>(data);
  const char* ns = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  // g_variant_get needs a matching type, so a signal of another shape is dropped first.
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ssv)"))) return;
  // "&s" borrows the strings from params, while "v" returns a new reference that must be released
  // even when the key does not match.
  g_variant_get(params, "(&s&sv)", &ns, &key, &value);
  if (g_strcmp0(ns, kNamespace) == 0 && g_strcmp0(key, kKey) == 0)
    watch->apply(prefer_dark_for(scheme_value(value)));
  g_variant_unref(value);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  auto* watch = static_cast<ColorSchemeWatch*>(data);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (!bus) {
    bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_error_free(error);
    if (!cancelled) watch->apply(prefer_dark_for(std::nullopt));
    return;
  }
  watch->bus = bus;
  // Subscribing before reading means a change made while the read is under way is not missed. The
  // namespace is matched against the signal's first argument, so on_changed mainly has to pick out
  // the key.
  watch->subscription = g_dbus_connection_signal_subscribe(
      bus, kPortal, kSettings, "SettingChanged", kPath, kNamespace, G_DBUS_SIGNAL_FLAGS_NONE,
      on_changed, watch, nullptr);
  read_setting(watch, "ReadOne");
}

}  // namespace

ColorSchemeWatch* color_scheme_watch_start(std::function<void(bool dark)> apply) {
  auto* watch = new ColorSchemeWatch;
  watch->apply = std::move(apply);
  watch->cancellable = g_cancellable_new();
  g_bus_get(G_BUS_TYPE_SESSION, watch->cancellable, on_bus, watch);
  return watch;
}

// Cancelling makes calls still in flight finish with a cancelled error, which their callbacks
// ignore.
void color_scheme_watch_stop(ColorSchemeWatch* watch) {
  if (!watch) return;
  g_cancellable_cancel(watch->cancellable);
  if (watch->bus && watch->subscription)
    g_dbus_connection_signal_unsubscribe(watch->bus, watch->subscription);
  // Pending callbacks still hold the pointer until they see the cancellation; the watch lives
  // until the process ends.
}

}  // namespace quillmar::shell
