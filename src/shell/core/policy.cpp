/*
 * Decides from plain values what the window may load and capture and how it draws. The URL checks
 * reduce both the URL and the allowed entries to origins through `origin_of` and compare those, so
 * the path, the query and the letter case of the host play no part. A URL without an origin is
 * refused, except blob: in the frame check.
 */
#include "shell/core/policy.h"

#include <glib.h>

#include <algorithm>

namespace quillmar::shell {

std::optional<std::string> origin_of(std::string_view url) {
  // The copy adds the terminating null that a string_view may lack.
  std::string text(url);
  GError* error = nullptr;
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, &error);
  if (!uri) {
    g_clear_error(&error);
    return std::nullopt;
  }
  std::optional<std::string> out;
  const char* host = g_uri_get_host(uri);
  if (host && *host) {
    gchar* scheme = g_ascii_strdown(g_uri_get_scheme(uri), -1);
    gchar* lower_host = g_ascii_strdown(host, -1);
    std::string s = std::string(scheme) + "://" + lower_host;
    int port = g_uri_get_port(uri);
    // GLib gives -1 for a missing port. Port 80 is dropped for http but kept for https.
    bool default_port = (port == 80 && std::string_view(scheme) == "http") ||
                        (port == 443 && std::string_view(scheme) == "https");
    if (port > 0 && !default_port) {
      s += ':';
      s += std::to_string(port);
    }
    g_free(scheme);
    g_free(lower_host);
    out = s;
  }
  g_uri_unref(uri);
  return out;
}

bool main_frame_navigation_allowed(std::string_view url, const std::vector<std::string>& origins) {
  auto origin = origin_of(url);
  if (!origin) return false;
  // The entries are normalised too, so a trailing slash in one does no harm.
  return std::any_of(origins.begin(), origins.end(),
                     [&](const std::string& o) { return origin_of(o) == origin; });
}

bool frame_navigation_allowed(std::string_view url, const std::vector<std::string>& origins) {
  if (main_frame_navigation_allowed(url, origins)) return true;
  if (url.substr(0, 5) == "blob:") return true;
  auto origin = origin_of(url);
  if (!origin) return false;
  for (std::string_view local : {"http://localhost", "http://127.0.0.1"}) {
    if (*origin == local) return true;
    // The character after the prefix must be a colon, or a longer host that merely begins with
    // localhost would pass.
    if (origin->size() > local.size() &&
        std::string_view(*origin).substr(0, local.size()) == local &&
        (*origin)[local.size()] == ':')
      return true;
  }
  return false;
}

bool user_media_allowed(std::string_view page_url, const std::vector<std::string>& origins,
                        bool audio, bool video, bool display) {
  if (!audio || video || display || page_url == "about:blank") return false;
  return main_frame_navigation_allowed(page_url, origins);
}

// A value outside the known ones, such as 7, also gives dark.
bool prefer_dark_for(std::optional<std::uint32_t> color_scheme) {
  return !(color_scheme && *color_scheme == 2);
}

namespace {

// Mesa's reading of a boolean variable: 1, y, yes, true (any case) are true.
bool env_true(const char* value) {
  if (value == nullptr) return false;
  for (const char* yes : {"1", "y", "yes", "true"}) {
    if (g_ascii_strcasecmp(value, yes) == 0) return true;
  }
  return false;
}

}  // namespace

bool draw_without_compositing(const char* (*env)(const char*), bool gpu_device) {
  // Checked first, so forcing wins over software drivers and a missing GPU; an empty value counts
  // as unset.
  const char* forced = env("WEBKIT_FORCE_COMPOSITING_MODE");
  if (forced != nullptr && *forced != '\0') return false;
  if (env_true(env("LIBGL_ALWAYS_SOFTWARE"))) return true;
  if (const char* driver = env("GALLIUM_DRIVER")) {
    std::string_view d(driver);
    if (d == "llvmpipe" || d == "softpipe" || d == "swr") return true;
  }
  return !gpu_device;
}

bool wants_automation(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), "--automation") != args.end();
}

}  // namespace quillmar::shell
