/*
 * Decides whether a command, URL or path is permitted, refusing whatever no entry allows.
 * `authorize` picks the grant for a command and call site, and `scope_of` and `global_scope` find
 * the scopes that narrow it. The `url_allowed` and `path_allowed` checks first bring their input
 * into one normal form, then compare it with the patterns through `glob_match`. Input that cannot
 * be normalised is refused, and a matching deny entry outweighs an allow.
 */
#include "shell/core/access.h"

#include <glib.h>

#include <algorithm>

namespace quillmar::shell {

std::string acl_refusal(std::string_view command) {
  std::string text = "Command ";
  text.append(command).append(" not allowed by ACL");
  return text;
}

std::string url_scope_refusal(std::string_view url) {
  std::string text = "url not allowed on the configured scope: ";
  text.append(url);
  return text;
}

// The first grant that fits wins, so their order matters. The pointer leads into this table and is
// good only while its grants stay in place. An unknown command and one without a fitting grant get
// the same text.
std::variant<const CommandGrant*, std::string> AccessTable::authorize(std::string_view command,
                                                                      const CallSite& site) const {
  auto it = commands.find(command);
  if (it != commands.end()) {
    for (const auto& grant : it->second) {
      if (grant.local_only && !site.local) continue;
      bool window_ok =
          std::any_of(grant.windows.begin(), grant.windows.end(),
                      [&](const std::string& p) { return glob_match(p, site.window, true); });
      if (window_ok) return &grant;
    }
  }
  return acl_refusal(command);
}

// Null stands both for a grant without a scope and for a scope id missing from the table.
const Scope* AccessTable::scope_of(const CommandGrant& grant) const {
  if (!grant.scope) return nullptr;
  auto it = scopes.find(*grant.scope);
  return it == scopes.end() ? nullptr : &it->second;
}

const Scope* AccessTable::global_scope(std::string_view plugin) const {
  auto it = global_scopes.find(plugin);
  return it == global_scopes.end() ? nullptr : &it->second;
}

bool glob_match(std::string_view pattern, std::string_view text, bool star_crosses_slash) {
  // Iterative matcher with one backtrack point per star kind; "**" always crosses "/".
  std::size_t p = 0, t = 0;
  std::size_t star_p = std::string_view::npos, star_t = 0;
  bool star_any = false;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      bool dbl = p + 1 < pattern.size() && pattern[p + 1] == '*';
      star_any = dbl || star_crosses_slash;
      p += dbl ? 2 : 1;
      // Remembers the pattern behind the star and lets the star start out empty; a later star
      // replaces this point.
      star_p = p;
      star_t = t;
      continue;
    }
    if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
      continue;
    }
    // On a mismatch the latest star takes one more character and matching resumes behind it.
    if (star_p != std::string_view::npos && (star_any || text[star_t] != '/')) {
      ++star_t;
      t = star_t;
      p = star_p;
      continue;
    }
    return false;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left at the end match nothing, but any other leftover means the text was too short.
  return p == pattern.size();
}

// Works on the text alone, without looking at the file system. "/a/./b/../c" becomes "/a/c", and
// ".." at the root stays there. Relative paths give none.
std::optional<std::string> normalize_path(std::string_view path) {
  if (path.empty() || path[0] != '/') return std::nullopt;
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (auto part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? std::string("/") : out;
}

std::optional<std::string> normalize_url(std::string_view url) {
  std::string text(url);
  GError* error = nullptr;
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, &error);
  if (!uri) {
    g_clear_error(&error);
    return std::nullopt;
  }
  std::optional<std::string> out;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  // A URL with user information leaves `out` empty and so is refused.
  if (!g_uri_get_userinfo(uri)) {
    gchar* lower_scheme = g_ascii_strdown(scheme, -1);
    std::string s = lower_scheme;
    g_free(lower_scheme);
    s += ':';
    if (host) {
      gchar* lower_host = g_ascii_strdown(host, -1);
      s += "//";
      s += lower_host;
      g_free(lower_host);
      int port = g_uri_get_port(uri);
      bool default_port =
          (port == 80 && s.rfind("http:", 0) == 0) || (port == 443 && s.rfind("https:", 0) == 0);
      if (port > 0 && !default_port) {
        s += ':';
        s += std::to_string(port);
      }
      std::string path = g_uri_get_path(uri);
      s += path.empty() ? "/" : path;
    } else {
      s += g_uri_get_path(uri);
    }
    if (const char* q = g_uri_get_query(uri)) {
      s += '?';
      s += q;
    }
    out = s;
  }
  g_uri_unref(uri);
  return out;
}

namespace {

// A URL pattern without a path names the origin's root only, e.g. "http://127.0.0.1:36121".
std::string normalize_url_pattern(const std::string& pattern) {
  auto sep = pattern.find("://");
  if (sep == std::string::npos) return pattern;
  auto slash = pattern.find('/', sep + 3);
  if (slash == std::string::npos && pattern.back() != '*') return pattern + "/";
  return pattern;
}

bool any_url_match(const std::vector<ScopeEntry>& entries, const std::string& url) {
  return std::any_of(entries.begin(), entries.end(), [&](const ScopeEntry& e) {
    return e.kind == ScopeEntry::Kind::Url &&
           glob_match(normalize_url_pattern(e.pattern), url, true);
  });
}

// Replaces a variable only at the very start of the pattern.
std::string expand(std::string pattern, const PathVariables& vars) {
  auto replace = [&](const std::string& name, const std::string& value) {
    if (pattern.rfind(name, 0) == 0) pattern = value + pattern.substr(name.size());
  };
  replace("$HOME", vars.home);
  replace("$RESOURCE", vars.resource);
  return pattern;
}

bool any_path_match(const std::vector<ScopeEntry>& entries, const std::string& path,
                    const PathVariables& vars) {
  return std::any_of(entries.begin(), entries.end(), [&](const ScopeEntry& e) {
    if (e.kind != ScopeEntry::Kind::Path) return false;
    std::string expanded = expand(e.pattern, vars);
    // A variable without a value must not turn "$HOME/x" into "/x".
    if (expanded.empty() || expanded[0] != '/') return false;
    if ((e.pattern.rfind("$HOME", 0) == 0 && vars.home.empty()) ||
        (e.pattern.rfind("$RESOURCE", 0) == 0 && vars.resource.empty()))
      return false;
    // Normalise the fixed directories in front of the first wildcard; keep the wildcards.
    std::size_t star = expanded.find('*');
    // For "/srv/x/../data/a*.txt" the cut falls on the "/" before "a*.txt"; the front becomes
    // "/srv/data" and the rest is appended unchanged.
    std::size_t cut = star == std::string::npos ? expanded.size() : expanded.rfind('/', star);
    auto fixed = normalize_path(expanded.substr(0, cut));
    if (!fixed) return false;
    std::string pat = *fixed;
    if (cut < expanded.size())
      pat += (pat == "/" ? expanded.substr(cut + 1) : expanded.substr(cut));
    // Here a single star stays within one directory; "**" is needed to go deeper.
    return glob_match(pat, path, false);
  });
}

}  // namespace

bool url_allowed(const Scope& scope, std::string_view url) {
  auto norm = normalize_url(url);
  if (!norm) return false;
  return any_url_match(scope.allow, *norm) && !any_url_match(scope.deny, *norm);
}

bool url_allowed(const std::vector<const Scope*>& scopes, std::string_view url) {
  auto norm = normalize_url(url);
  if (!norm) return false;
  bool allowed = false;
  // Null entries are skipped, so results of `scope_of` can be passed as they are. The loop goes on
  // after an allow because a later scope may still deny; an empty list allows nothing.
  for (const Scope* s : scopes) {
    if (!s) continue;
    if (any_url_match(s->deny, *norm)) return false;
    allowed = allowed || any_url_match(s->allow, *norm);
  }
  return allowed;
}

// The path is normalised before matching, so ".." cannot lead out of an allowed directory by its
// spelling.
bool path_allowed(const Scope& scope, std::string_view path, const PathVariables& vars) {
  auto norm = normalize_path(path);
  if (!norm) return false;
  return any_path_match(scope.allow, *norm, vars) && !any_path_match(scope.deny, *norm, vars);
}

}  // namespace quillmar::shell
