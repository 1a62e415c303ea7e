// The update manifest (see MANIFEST.md) and version comparison.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/plugins/http/outcome.h"

namespace quillmar::plugins::updater {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers; empty for a release
};

// A semantic version ("2.17.5", "v2.18.0-beta.1+build.7"); a leading "v" is allowed.
std::optional<Version> parse_version(std::string_view text);
// Semantic-version precedence: negative, zero or positive.
int compare(const Version& a, const Version& b);

struct Package {
  std::string url;        // https only
  std::string signature;  // the signature file's text (decoded when the manifest carried base64)
};

struct Manifest {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::map<std::string, Package> platforms;
  nlohmann::json raw;  // the document as read
};

// The platform key of this build ("linux-x86_64", "linux-aarch64", ...).
std::string current_platform();

// Reads a manifest strictly: valid JSON, no repeated keys, a semantic `version`, and for every
// platform an https `url` and a `signature`.
Outcome<Manifest> read_manifest(std::string_view text);

}  // namespace quillmar::plugins::updater
