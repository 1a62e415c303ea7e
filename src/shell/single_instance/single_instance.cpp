/*
 * Lets one process per session bus own a D-Bus name, while later ones send it their command line
 * and working directory. `start` connects, registers the object that receives such calls, then
 * asks for the name: the winner keeps both, a loser withdraws its object and calls the owner.
 * `release` gives up object and name early, and the destructor also closes the connection.
 * wait_until_single_instance_free watches the same name from outside, over a connection of its
 * own.
 */
#include "shell/single_instance/single_instance.h"

#include <gio/gio.h>

#include <optional>
#include <thread>

namespace quillmar::shell {
namespace {

constexpr const char* kInterface = "org.SingleInstance.DBus";
// The argument types must match the "(^a&s&s)" read in on_method_call and the "(ass)" built in
// `start`.
constexpr const char* kIntrospection =
    "<node><interface name='org.SingleInstance.DBus'>"
    "<method name='ExecuteCallback'>"
    "<arg type='as' name='argv' direction='in'/><arg type='s' name='cwd' direction='in'/>"
    "</method></interface></node>";

// Request and release replies of the bus daemon.
constexpr guint32 kPrimaryOwner = 1;
// The reply when this same connection already holds the name; `start` treats it like a fresh win.
constexpr guint32 kAlreadyOwner = 4;
// A flag for the request, not a reply, though it shares the value 4. Without it a loser would wait
// in the daemon's queue and could become owner later without noticing.
constexpr guint32 kDoNotQueue = 4;

// Frees the GError when the scope ends, so early returns need no cleanup.
struct ErrorText {
  GError* error = nullptr;
  ~ErrorText() {
    if (error) g_error_free(error);
  }
  std::string text() const { return error ? error->message : "unknown error"; }
};

// A connection of our own rather than the process-wide shared one, so that the bus going away
// never ends the process and the name lives exactly as long as this connection.
GDBusConnection* connect_session_bus() {
  ErrorText e;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &e.error);
  if (!address) return nullptr;
  // Authenticates as a client and has GIO introduce itself to the bus daemon, which a connection
  // needs before it can own names or call others.
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GDBusConnection* connection =
      g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &e.error);
  g_free(address);
  return connection;
}

// D-Bus texts must be UTF-8; a command-line word that is not is passed on repaired.
std::string valid_utf8(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* repaired = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(repaired);
  g_free(repaired);
  return out;
}

}  // namespace

// Its address is given to GDBus as user data, so it must stay in place until the object is
// unregistered.
struct SingleInstance::State {
  GDBusConnection* connection = nullptr;
  guint registration = 0;
  bool owns_name = false;
  std::string name;
  SecondInstanceCallback callback;
};

namespace {

// Receives the command line of a later instance, in the main context that was the thread's default
// when the object was registered.
void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer user_data) {
  auto* state = static_cast<SingleInstance::State*>(user_data);
  if (g_strcmp0(method, "ExecuteCallback") != 0) {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
    return;
  }
  gchar** words = nullptr;
  const gchar* cwd = nullptr;
  // This format allocates only the array; the strings still belong to `parameters`. They are
  // therefore copied, and the array alone is freed.
  g_variant_get(parameters, "(^a&s&s)", &words, &cwd);
  std::vector<std::string> argv;
  for (gchar** w = words; w && *w; ++w) argv.emplace_back(*w);
  std::string directory = cwd ? cwd : "";
  g_free(words);
  // Replies before running the callback, so the sending process does not wait for whatever the
  // callback does.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (state->callback) state->callback(std::move(argv), std::move(directory));
}

const GDBusInterfaceVTable kVTable = {on_method_call, nullptr, nullptr, {}};

// Answers the daemon's reply code, or nothing if the call itself failed; `start` treats the two
// differently.
std::optional<guint32> request_name(GDBusConnection* connection, const std::string& name) {
  ErrorText e;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &e.error);
  if (!reply) return std::nullopt;
  guint32 code = 0;
  g_variant_get(reply, "(u)", &code);
  g_variant_unref(reply);
  return code;
}

// No value means the bus did not answer, which is kept apart from a plain "not owned".
std::optional<bool> name_has_owner(GDBusConnection* connection, const std::string& name) {
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (!reply) return std::nullopt;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

}  // namespace

std::string single_instance_bus_name(std::string_view identifier) {
  return std::string(identifier) + ".SingleInstance";
}

// Object paths allow neither dots nor dashes within an element: "org.example.my-app" becomes
// "/org/example/my_app/SingleInstance", while the bus name keeps its dash.
std::string single_instance_object_path(std::string_view identifier) {
  std::string path = "/" + single_instance_bus_name(identifier);
  for (auto& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

std::unique_ptr<SingleInstance> SingleInstance::start(std::string_view identifier,
                                                      const std::vector<std::string>& argv,
                                                      const std::string& cwd,
                                                      SecondInstanceCallback on_second_instance) {
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  self->state_ = std::make_unique<State>();
  State& state = *self->state_;
  state.name = single_instance_bus_name(identifier);
  state.callback = std::move(on_second_instance);
  state.connection = connect_session_bus();
  if (!state.connection) return self;  // NoBus

  std::string path = single_instance_object_path(identifier);
  ErrorText e;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &e.error);
  // Registered before the name is requested, so a process that finds the name owned can already
  // reach the object.
  state.registration = g_dbus_connection_register_object(
      state.connection, path.c_str(), node->interfaces[0], &kVTable, &state, nullptr, &e.error);
  g_dbus_node_info_unref(node);

  auto code = request_name(state.connection, state.name);
  if (code && (*code == kPrimaryOwner || *code == kAlreadyOwner) && state.registration) {
    state.owns_name = true;
    self->outcome_ = Outcome::First;
    return self;
  }
  // Another instance has the name or the bus gave no answer, so this process should receive no
  // calls.
  if (state.registration) {
    g_dbus_connection_unregister_object(state.connection, state.registration);
    state.registration = 0;
  }
  if (!code) {
    // The bus would not answer at all: behave as without a bus rather than refuse to start.
    return self;
  }

  GVariantBuilder words;
  g_variant_builder_init(&words, G_VARIANT_TYPE("as"));
  // The repaired temporary lives until the end of the statement, and the builder copies the
  // string.
  for (const auto& word : argv) g_variant_builder_add(&words, "s", valid_utf8(word).c_str());
  ErrorText call_error;
  // Waits for the owner's reply with the default timeout. Since the owner replies before its
  // callback runs, HandedOver means the words arrived, not that they were acted on.
  GVariant* reply = g_dbus_connection_call_sync(
      state.connection, state.name.c_str(), path.c_str(), kInterface, "ExecuteCallback",
      g_variant_new("(ass)", &words, valid_utf8(cwd).c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, &call_error.error);
  if (reply) {
    g_variant_unref(reply);
    self->outcome_ = Outcome::HandedOver;
  } else {
    self->outcome_ = Outcome::Failed;
    self->error_ = "failed to forward arguments to the running instance: " + call_error.text();
  }
  return self;
}

// Withdraws the object and then the name, but leaves the connection open. Each field is reset once
// handled, so a second call, such as the destructor's, does nothing more.
void SingleInstance::release() {
  if (!state_ || !state_->connection) return;
  if (state_->registration) {
    g_dbus_connection_unregister_object(state_->connection, state_->registration);
    state_->registration = 0;
  }
  if (state_->owns_name) {
    GVariant* reply = g_dbus_connection_call_sync(
        state_->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ReleaseName", g_variant_new("(s)", state_->name.c_str()), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    state_->owns_name = false;
  }
}

SingleInstance::~SingleInstance() {
  if (!state_ || !state_->connection) return;
  release();
  g_dbus_connection_close_sync(state_->connection, nullptr, nullptr);
  g_object_unref(state_->connection);
}

// Polls until the name has no owner; false only means it was still owned when the limit had
// passed. With no bus there is nothing to wait for.
bool wait_until_single_instance_free(std::string_view identifier, std::chrono::milliseconds limit) {
  GDBusConnection* connection = connect_session_bus();
  if (!connection) return true;
  const std::string name = single_instance_bus_name(identifier);
  const auto until = std::chrono::steady_clock::now() + limit;
  bool free = false;
  for (;;) {
    auto owned = name_has_owner(connection, name);
    if (!owned || !*owned) {
      free = true;  // a bus that cannot tell holds nothing up
      break;
    }
    // Tested after the query, so even a zero limit asks once. With 120 ms the queries fall at
    // about 0, 50, 100 and 150 ms, so the wait can overrun by one pause.
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
  return free;
}

}  // namespace quillmar::shell
