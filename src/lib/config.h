// The application's configuration, fixed at build time.
#pragma once

#include <nlohmann/json.hpp>

#include "shell/core/context.h"

namespace quillmar::app {

inline constexpr const char* kProductName = "Quillmar";
inline constexpr const char* kVersion = "2.17.5";
inline constexpr const char* kIdentifier = "ai.quillmar.desktop";
inline constexpr const char* kDescription = "Your local AI, on every device.";
inline constexpr const char* kPackageName = "quillmar-desktop";
inline constexpr const char* kAuthors = "Quillmar Labs";

extern const char* const kCsp;
extern const char* const kDevCsp;
inline constexpr const char* kDevUrl = "http://localhost:1420/";

// The plugin settings map: {"updater": {"endpoints": [...], "pubkey": ..., "windows": {...}}}.
nlohmann::json plugin_settings();

// The whole configuration record. Checks the version and development URL and throws
// std::runtime_error when either does not parse.
shell::Config app_config();

// Helpers exposed for tests.
bool is_semver(std::string_view version);

}  // namespace quillmar::app
