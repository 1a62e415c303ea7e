/*
 * Registers the `open_url` and `open_path` commands, which hand a link or a file to the desktop's
 * default handler. Both take the same path: read the argument, refuse a call that names a program,
 * check the access scopes, then either record the target in a test build or launch it through GIO.
 * Paths are made canonical before the scope check, and the canonical form is what gets opened.
 * Each call is answered exactly once, at the point of refusal, after recording, or later from the
 * GIO callback.
 */
#include "shell/plugins/opener/opener_plugin.h"

#include <gio/gio.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "kOpenerScript.js.h"
#include "shell/bridge/bridge.h"
#include "shell/core/loop.h"
#include "shell/plugins/path/path_plugin.h"

namespace quillmar::shell {
namespace {

constexpr const char* kWithRefused = "opening with a program chosen by the page is not allowed";

// Test builds can record what would be opened instead of starting a program.
bool recorded_for_tests(const std::string& kind, const std::string& target) {
#ifdef QUILLMAR_TEST_BUILD
  // An unset or empty variable leaves even a test build launching for real. Returning true tells
  // the caller that nothing remains to launch, so it resolves the call itself.
  if (const char* log = std::getenv("QUILLMAR_TEST_OPENER_LOG"); log && *log) {
    std::ofstream(log, std::ios::app)
        << nlohmann::json{{"kind", kind}, {"target", target}}.dump() << "\n";
    return true;
  }
#endif
  return false;
}

void launch_uri(const std::string& uri, Invocation call) {
  struct Pending {
    Invocation call;
  };
  // The launch finishes after this function has returned, so the call has to live on the heap
  // until then. The callback takes ownership at once, which frees it on both the success and the
  // failure path.
  auto* pending = new Pending{std::move(call)};
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> p(static_cast<Pending*>(data));
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) {
          p->call.resolve(nullptr);
        } else {
          // The message belongs to `error`, so the error is cleared only after the rejection has
          // used it.
          p->call.reject(error ? error->message : "the system could not open it");
          g_clear_error(&error);
        }
      },
      pending);
}

// A `with` that is null counts as absent, so a page may send the key without choosing a program.
bool names_a_program(const nlohmann::json& args) {
  return args.is_object() && args.contains("with") && !args["with"].is_null();
}

}  // namespace

Expected<std::string> canonical_path(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr)
    return Error{path + ": " + std::strerror(errno)};
  return std::string(resolved);
}

bool open_url_allowed(const App& app, const std::string& url) {
  auto scopes = command_scopes(app, "plugin:opener|open_url");
  return !scopes.empty() && url_allowed(scopes, url);
}

bool open_path_allowed(const App& app, const std::string& canonical) {
  PathVariables vars;
  auto home = home_dir();
  // Without a home directory the patterns have no base for it, so the path is refused before any
  // scope is looked at.
  if (!home) return false;
  // Patterns are compared with canonical paths, so their bases must be canonical too.
  auto real_home = canonical_path(*home);
  vars.home = real_home ? real_home.value() : *home;
  auto real_resource = canonical_path(resource_dir());
  vars.resource = real_resource ? real_resource.value() : resource_dir();
  auto scopes = command_scopes(app, "plugin:opener|open_path");
  // A match only sets the flag and the loop goes on, because a later scope may still deny the
  // path. Denial in one scope therefore outweighs permission in another, whatever their order.
  bool allowed = false;
  for (const Scope* scope : scopes) {
    for (const auto& deny : scope->deny) {
      // Each deny pattern is tried as the sole allowing pattern of a temporary scope, so a true
      // result here means that the denial matches.
      Scope only_deny{{deny}, {}};
      if (path_allowed(only_deny, canonical, vars)) return false;
    }
    if (path_allowed(*scope, canonical, vars)) allowed = true;
  }
  return allowed;
}

OpenerPlugin::OpenerPlugin() {
  command("open_url", [](App& app, Invocation call) {
    auto url = text_arg(call.args, "url");
    if (!url) {
      call.reject(invalid_arg("url", "open_url", "command open_url missing required key url"));
      return;
    }
    if (names_a_program(call.args)) {
      call.reject(kWithRefused);
      return;
    }
    if (!open_url_allowed(app, *url)) {
      call.reject("not allowed to open url " + *url);
      return;
    }
    if (recorded_for_tests("url", *url)) {
      call.resolve(nullptr);
      return;
    }
    launch_uri(*url, std::move(call));
  });
  command("open_path", [](App& app, Invocation call) {
    auto path = text_arg(call.args, "path");
    if (!path) {
      call.reject(invalid_arg("path", "open_path", "command open_path missing required key path"));
      return;
    }
    if (names_a_program(call.args)) {
      call.reject(kWithRefused);
      return;
    }
    auto canonical = canonical_path(*path);
    // A path that cannot be resolved and one outside the scopes get the same message, so the
    // answer does not tell the page whether the file exists.
    if (!canonical || !open_path_allowed(app, canonical.value())) {
      call.reject("not allowed to open path " + *path);
      return;
    }
    if (recorded_for_tests("path", canonical.value())) {
      call.resolve(nullptr);
      return;
    }
    GFile* file = g_file_new_for_path(canonical.value().c_str());
    gchar* uri = g_file_get_uri(file);
    std::string text = uri;
    g_free(uri);
    g_object_unref(file);
    launch_uri(text, std::move(call));
  });
}

void OpenerPlugin::configure_content(App& app, WebKitUserContentManager* content) {
  add_page_script(content, kOpenerScript, app.page_origin());
}

}  // namespace quillmar::shell
