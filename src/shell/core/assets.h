// The table of embedded page files and how the asset scheme answers from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillmar::shell {

// One file of the built page, brotli-compressed at build time.
struct EmbeddedAsset {
  const char* key;   // "/index.html", "/assets/<file>"
  const char* mime;  // content type
  const std::uint8_t* data;
  std::size_t size;        // compressed bytes
  std::size_t plain_size;  // bytes after decompression
};

struct InlineScriptHashes {
  const char* key;  // HTML file
  std::span<const char* const> hashes;
};

class AssetTable {
 public:
  AssetTable(std::span<const EmbeddedAsset> assets, std::span<const char* const> script_hashes,
             std::span<const InlineScriptHashes> inline_hashes);

  // Looks the key up and decompresses it afresh; none for an unknown key or a corrupt value.
  std::optional<std::string> get(std::string_view key) const;
  bool contains(std::string_view key) const;
  std::optional<std::string_view> mime(std::string_view key) const;
  // "'sha256-<base64>'" for every script file of the table.
  std::vector<std::string> script_hashes() const;
  // Hashes of the inline scripts of one HTML file.
  std::vector<std::string> inline_script_hashes(std::string_view key) const;
  std::vector<std::string> keys() const;

 private:
  const EmbeddedAsset* find(std::string_view key) const;
  std::span<const EmbeddedAsset> assets_;
  std::span<const char* const> script_hashes_;
  std::span<const InlineScriptHashes> inline_hashes_;
};

// The answer to a request on the asset scheme.
struct AssetResponse {
  std::string key;  // the table key that answered
  std::string mime;
  std::string body;
  std::optional<std::string> csp;  // for HTML answers
};

// Resolves a request path: the path without one trailing "/", then + ".html", then + "/index.html",
// then "index.html". Returns the key found, or none.
std::optional<std::string> resolve_asset_key(const AssetTable& table, std::string_view path);

// Adds `sources` to the script-src directive of `policy` (adding the directive when missing).
std::string add_script_sources(std::string_view policy, const std::vector<std::string>& sources);

// Answers a request path from the table; the error text "asset not found: {}" when nothing fits.
struct AssetError {
  std::string message;
};
std::variant<AssetResponse, AssetError> answer_asset_request(const AssetTable& table,
                                                             std::string_view path,
                                                             std::string_view policy);

}  // namespace quillmar::shell
