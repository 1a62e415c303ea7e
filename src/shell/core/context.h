// Everything the application is built with: configuration, access table, asset table, icon.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/core/access.h"
#include "shell/core/assets.h"

namespace quillmar::shell {

// The page's URI scheme and origin.
inline constexpr const char* kAppScheme = "quillmar";
inline constexpr const char* kAppOrigin = "quillmar://localhost";

struct WindowConfig {
  std::string label;
  std::string url;  // resolved against the app origin (or the development server)
  std::string title;
  int width = 0;
  int height = 0;
  bool drag_drop_enabled = true;
};

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  std::string package_name;
  std::string authors;
  WindowConfig window;
  std::string csp;
  std::string dev_csp;
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  std::vector<std::string> external_bin;
  nlohmann::json plugins = nlohmann::json::object();  // plugin settings map
  bool dev_build = false;                             // load the page from dev_url, use dev_csp
};

// RGBA pixels, row by row, 4 bytes a pixel.
struct Icon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

struct Context {
  Config config;
  AccessTable access;
  std::shared_ptr<const AssetTable> assets;
  Icon default_icon;
};

}  // namespace quillmar::shell
