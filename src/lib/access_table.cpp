/*
 * Builds the table that says which plugin commands the page may call, from two constant lists. One
 * list names the commands per plugin, the other ties some of their keys to scope numbers.
 * `allowed_command_keys` flattens the first list into key strings, and `app_access_table` turns
 * each key into a grant, looks up its number by comparing text, and then fills in the scopes those
 * numbers refer to. A key must be spelled alike in both lists: a scoped key that matches no
 * allowed one simply has no effect.
 */
#include "lib/access_table.h"

#include <initializer_list>
#include <utility>

namespace quillmar::app {
namespace {

// An `initializer_list` does not own its elements, so these entries are usable only because they
// sit in a namespace-scope constant; one built locally and returned would dangle.
struct PluginCommands {
  const char* plugin;
  std::initializer_list<const char*> commands;
};

const std::initializer_list<PluginCommands> kAllowed = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "framework_version", "version"}},
    {"dialog", {"message", "open", "save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"fs", {"open", "read_file", "stat", "write", "write_file"}},
    {"http", {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"notification",
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
      "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
      "register_action_types", "register_listener", "remove_active", "remove_listener",
      "request_permission", "show"}},
    {"opener", {"open_path", "open_url", "reveal_item_in_dir"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"process", {"restart"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
      "set_title", "set_tooltip", "set_visible"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
      "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
      "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
      "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
      "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
      "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
      "scale_factor",       "scene_identifier",   "theme",           "title"}},
};

// Commands bound by a command scope, with the scope's number.
const std::initializer_list<std::pair<const char*, int>> kScoped = {
    {"plugin:opener|open_path", 1},     {"plugin:http|fetch", 2},
    {"plugin:http|fetch_cancel", 3},    {"plugin:http|fetch_send", 4},
    {"plugin:http|fetch_read_body", 5}, {"plugin:http|fetch_cancel_body", 6},
};

// Called once for each scope number of the http commands, so they get equal but separate scopes.
shell::Scope agent_url_scope() {
  using K = shell::ScopeEntry::Kind;
  return {{{K::Url, "http://127.0.0.1:36121"}, {K::Url, "http://127.0.0.1:36121/*"}}, {}};
}

}  // namespace

std::vector<std::string> allowed_command_keys() {
  std::vector<std::string> keys;
  // The leading `std::string` makes every `+` a string concatenation; two bare character pointers
  // could not be added. `{"process", {"restart"}}` becomes `plugin:process|restart`.
  for (const auto& p : kAllowed)
    for (const char* c : p.commands) keys.push_back(std::string("plugin:") + p.plugin + "|" + c);
  return keys;
}

shell::AccessTable app_access_table() {
  using K = shell::ScopeEntry::Kind;
  shell::AccessTable t;
  for (const auto& key : allowed_command_keys()) {
    shell::CommandGrant grant;
    grant.local_only = true;
    grant.windows = {"main"};
    // A key with no row in `kScoped` keeps the grant's default scope: `plugin:http|fetch_send`
    // gets 4, `plugin:dialog|open` is left as constructed.
    for (const auto& [scoped, number] : kScoped)
      if (key == scoped) grant.scope = number;
    t.commands[key] = {grant};
  }
  // `$HOME` and `$RESOURCE` are stored as plain text; nothing in this function expands them.
  t.scopes[1] = {{{K::Path, "$HOME/.quillmar"},
                  {K::Path, "$HOME/.quillmar/**"},
                  {K::Path, "$RESOURCE/THIRD_PARTY_NOTICES.txt"}},
                 {}};
  // The range must cover the numbers `kScoped` gives to the http commands, so a new scoped command
  // needs a change in both places.
  for (int n = 2; n <= 6; ++n) t.scopes[n] = agent_url_scope();
  // Keyed by plugin name, not by number: `open_url` has no row in `kScoped`.
  t.global_scopes["opener"] = {
      {{K::Url, "mailto:*"}, {K::Url, "tel:*"}, {K::Url, "http://*"}, {K::Url, "https://*"}}, {}};
  return t;
}

}  // namespace quillmar::app
