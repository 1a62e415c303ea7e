// A StatusNotifierWatcher for tests, on its own connection to the session bus, and small
// helpers to call tray items and their menus without blocking the loop that serves them.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillmar::testing {

struct Registration {
  std::string sender;
  std::string path;
};

class FakeWatcher {
 public:
  // Owns org.kde.StatusNotifierWatcher at /StatusNotifierWatcher; waits until the name is ours.
  FakeWatcher();
  ~FakeWatcher();

  const std::vector<Registration>& registrations() const { return registrations_; }
  // Called on the loop thread for each item that registers.
  std::function<void(const Registration&)> on_register;
  GDBusConnection* connection() const { return connection_; }

 private:
  static void on_call(GDBusConnection*, const char* sender, const char*, const char*,
                      const char* method, GVariant* params, GDBusMethodInvocation* invocation,
                      gpointer self);
  static GVariant* on_property(GDBusConnection*, const char*, const char*, const char*,
                               const char* property, GError**, gpointer self);

  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  guint object_id_ = 0;
  guint name_id_ = 0;
  bool owned_ = false;
  std::vector<Registration> registrations_;
};

// Iterates the default main context until `done` or about ten seconds have passed.
bool iterate_until(const std::function<bool()>& done);

// Calls a method and iterates the loop until the answer arrives; null on failure (with the
// error's text in `error` when given).
GVariant* call(GDBusConnection* connection, const std::string& destination, const std::string& path,
               const std::string& interface, const std::string& method, GVariant* parameters,
               std::string* error = nullptr);

// One entry of an exported menu.
struct ExportedEntry {
  int id = 0;
  std::string type;   // "separator" or "" for a standard entry
  std::string label;  // with the menu protocol's mnemonic escaping undone
  bool enabled = true;
  bool visible = true;
};

// The top-level entries of the menu at `path` (com.canonical.dbusmenu GetLayout).
std::optional<std::vector<ExportedEntry>> read_menu(GDBusConnection* connection,
                                                    const std::string& destination,
                                                    const std::string& path);

}  // namespace quillmar::testing
