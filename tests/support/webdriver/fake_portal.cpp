// A stand-in for the desktop portal's settings interface on a private session bus: answers the
// appearance colour-scheme setting with the value given on the command line, and on every line
// read from standard input (a number) stores the new value and emits SettingChanged.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Holds the value that Read, ReadOne and SettingChanged all report. main sets it before the object
// is registered, and later writes in on_stdin and reads in on_call both run on the main loop's
// thread, so it needs no lock.
guint32 g_scheme = 0;
GDBusConnection* g_bus = nullptr;

const char kXml[] =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
    "</interface></node>";

// One handler serves both methods because their inputs are the same two strings. GDBus checks a
// call against kXml before dispatching it, so params has the shape the unpacking below expects.
void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
             GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
  const char* ns = nullptr;
  const char* key = nullptr;
  // The & in the format borrows the strings from params, so they are not freed here and must not
  // outlive the call.
  g_variant_get(params, "(&s&s)", &ns, &key);
  if (g_strcmp0(ns, "org.freedesktop.appearance") != 0 || g_strcmp0(key, "color-scheme") != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                               "no such setting");
    return;
  }
  // The new variant is floating and its container takes it over, so no unref is needed. With
  // g_scheme at 1, ReadOne answers (<uint32 1>) and Read answers (<<uint32 1>>).
  GVariant* value = g_variant_new_uint32(g_scheme);
  // Read answers the value wrapped once more than ReadOne.
  if (g_strcmp0(method, "Read") == 0) value = g_variant_new_variant(value);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

gboolean on_stdin(GIOChannel* channel, GIOCondition, gpointer) {
  gchar* line = nullptr;
  // End of input ends the process with status 0, so closing the pipe is how the parent process
  // stops the portal.
  if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    std::exit(0);
  }
  // Parsing stops at the newline, so "2\n" gives 2; a line without a leading number gives 0.
  g_scheme = static_cast<guint32>(std::strtoul(line, nullptr, 10));
  g_free(line);
  g_dbus_connection_emit_signal(g_bus, nullptr, "/org/freedesktop/portal/desktop",
                                "org.freedesktop.portal.Settings", "SettingChanged",
                                g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                              g_variant_new_uint32(g_scheme)),
                                nullptr);
  // The flush comes before the "changed" line so that whoever waits for that line knows the signal
  // has already left this process.
  g_dbus_connection_flush_sync(g_bus, nullptr, nullptr);
  std::printf("changed %u\n", g_scheme);
  std::fflush(stdout);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  g_scheme = argc > 1 ? static_cast<guint32>(std::strtoul(argv[1], nullptr, 10)) : 0;
  GError* error = nullptr;
  g_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!g_bus) {
    std::fprintf(stderr, "no bus: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  // The object is registered before the name is requested, so a client that sees the name appear
  // finds the interface in place.
  g_dbus_connection_register_object(g_bus, "/org/freedesktop/portal/desktop", info->interfaces[0],
                                    &vtable, nullptr, nullptr, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      g_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE,
      -1, nullptr, &error);
  if (!reply) {
    std::fprintf(stderr, "cannot own the portal name: %s\n", error->message);
    return 1;
  }
  g_variant_unref(reply);
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_stdin, nullptr);
  // Printed once the object, the name request and the input watch are done, so a parent can wait
  // for it. The explicit flush matters because stdout is block-buffered when it is a pipe.
  std::printf("ready\n");
  std::fflush(stdout);
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
  return 0;
}
