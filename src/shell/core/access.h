// The access table: which plugin commands the page may call, from which window, with which scope.
//
// The table is data built into the application; the command bridge consults it for every
// "plugin:<plugin>|<command>" call before the command runs.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillmar::shell {

struct ScopeEntry {
  enum class Kind { Url, Path };
  Kind kind = Kind::Url;
  std::string pattern;  // URL pattern, or path pattern with $HOME / $RESOURCE
};

struct Scope {
  std::vector<ScopeEntry> allow;
  std::vector<ScopeEntry> deny;
};

struct CommandGrant {
  std::optional<int> scope;           // command-scope number, when the command has one
  bool local_only = true;             // only the application's own pages, never a remote origin
  std::vector<std::string> windows;   // window label patterns
  std::vector<std::string> webviews;  // webview label patterns
};

// Where a call comes from.
struct CallSite {
  std::string window;  // label of the calling window
  bool local = true;   // the page is served from the application's own origin
};

// Values substituted in path patterns.
struct PathVariables {
  std::string home;      // $HOME
  std::string resource;  // $RESOURCE
};

struct AccessTable {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> commands;  // "plugin:<p>|<c>"
  std::map<int, Scope> scopes;
  std::map<std::string, Scope, std::less<>> global_scopes;  // by plugin name

  // The grant that lets `site` call `command`, or the refusal text.
  std::variant<const CommandGrant*, std::string> authorize(std::string_view command,
                                                           const CallSite& site) const;
  // The command scope of a grant, or none.
  const Scope* scope_of(const CommandGrant& grant) const;
  // The global scope of a plugin, or none.
  const Scope* global_scope(std::string_view plugin) const;
};

// "Command {} not allowed by ACL"
std::string acl_refusal(std::string_view command);
// "url not allowed on the configured scope: {}"
std::string url_scope_refusal(std::string_view url);

// Whether `url` matches an allow entry of `scope` and no deny entry. URLs are parsed and
// normalised (lower-case scheme and host, default port dropped, user information refused) before
// they are matched; in a pattern "*" matches any run of characters.
bool url_allowed(const Scope& scope, std::string_view url);
// Several scopes: allowed by at least one and denied by none.
bool url_allowed(const std::vector<const Scope*>& scopes, std::string_view url);

// Whether the absolute `path` (normalised lexically first) matches an allow entry and no deny
// entry. In a pattern "**" matches any run of characters and "*" any run without "/".
bool path_allowed(const Scope& scope, std::string_view path, const PathVariables& vars);

// Glob matching as described above (exposed for tests).
bool glob_match(std::string_view pattern, std::string_view text, bool star_crosses_slash);
// Lexical normalisation of an absolute path ("." and ".." and repeated "/" removed); none for a
// relative path.
std::optional<std::string> normalize_path(std::string_view path);
// Normalised form of a URL for matching; none when it cannot be parsed or carries user information.
std::optional<std::string> normalize_url(std::string_view url);

}  // namespace quillmar::shell
