/*
 * Assembles the application's fixed configuration record from compile-time constants and checks it
 * before handing it out. app_config copies the constants, takes the updater settings from
 * plugin_settings, and throws if the version fails is_semver or GLib cannot parse the development
 * URL. The update host and public key come from build macros, and compilation stops when either is
 * undefined.
 */
#include "lib/config.h"

#include <glib.h>

#include <stdexcept>

#ifndef QUILLMAR_UPDATE_HOST
#error "QUILLMAR_UPDATE_HOST must be defined by the build"
#endif
#ifndef QUILLMAR_UPDATER_PUBKEY
#error "QUILLMAR_UPDATER_PUBKEY must be defined by the build"
#endif

namespace quillmar::app {

const char* const kCsp =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' "
    "data:; connect-src 'self' ipc: http://ipc.localhost http://127.0.0.1:36121; img-src 'self' "
    "blob: data: http://127.0.0.1:36121; media-src 'self' blob: data: http://127.0.0.1:36121; "
    "frame-src 'self' blob: http://localhost:* http://127.0.0.1:*";

// Differs from kCsp by allowing inline scripts and connections to port 1420, the origin of
// kDevUrl, over both HTTP and WebSocket.
const char* const kDevCsp =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost ws://localhost:1420 "
    "http://localhost:1420 http://127.0.0.1:36121; img-src 'self' blob: data: "
    "http://127.0.0.1:36121; media-src 'self' blob: data: http://127.0.0.1:36121; frame-src "
    "'self' blob: http://localhost:* http://127.0.0.1:*";

nlohmann::json plugin_settings() {
  // The braces follow nlohmann's rule: a list made up of pairs that start with a string becomes an
  // object, while the one-string list under "endpoints" becomes an array.
  return {
      {"updater",
       {{"endpoints", {std::string("https://") + QUILLMAR_UPDATE_HOST + "/quillmar/updater.json"}},
        {"pubkey", QUILLMAR_UPDATER_PUBKEY},
        {"windows", {{"installMode", "passive"}}}}},
  };
}

bool is_semver(std::string_view v) {
  // MAJOR.MINOR.PATCH with optional -pre and +build parts; no leading zeros.
  auto core_end = v.find_first_of("-+");
  // Without a suffix core_end is npos and substr takes the whole text; "2.17.5-rc.1" splits into
  // core "2.17.5" and rest "rc.1".
  std::string_view core = v.substr(0, core_end);
  int parts = 0;
  std::size_t i = 0;
  // The bound is <= so that a trailing dot yields one more, empty field: "1.2." reaches i = 4 =
  // size and is refused.
  while (i <= core.size()) {
    std::size_t j = core.find('.', i);
    if (j == std::string_view::npos) j = core.size();
    std::string_view num = core.substr(i, j - i);
    if (num.empty() || (num.size() > 1 && num[0] == '0')) return false;
    for (char c : num)
      if (c < '0' || c > '9') return false;
    ++parts;
    i = j + 1;
  }
  if (parts != 3) return false;
  if (core_end == std::string_view::npos) return true;
  std::string_view rest = v.substr(core_end + 1);
  if (rest.empty()) return false;
  for (char c : rest)
    if (!(g_ascii_isalnum(c) || c == '.' || c == '-' || c == '+')) return false;
  return true;
}

shell::Config app_config() {
  shell::Config c;
  c.product_name = kProductName;
  c.version = kVersion;
  c.identifier = kIdentifier;
  c.description = kDescription;
  c.package_name = kPackageName;
  c.authors = kAuthors;
  c.window = shell::WindowConfig{"main", "index.html", "Quillmar", 1160, 780, false};
  c.csp = kCsp;
  c.dev_csp = kDevCsp;
  c.dev_url = kDevUrl;
  c.frontend_dist = "../dist";
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};
  c.external_bin = {"binaries/quillmar"};
  c.plugins = plugin_settings();
#ifdef QUILLMAR_DEV_BUILD
  c.dev_build = true;
#endif
  if (!is_semver(c.version)) throw std::runtime_error("invalid version: " + c.version);
  // GLib reports a parse failure as null; the parsed value serves only as a check and is released
  // at once.
  GUri* dev = g_uri_parse(c.dev_url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!dev) throw std::runtime_error("invalid devUrl: " + c.dev_url);
  g_uri_unref(dev);
  return c;
}

}  // namespace quillmar::app
