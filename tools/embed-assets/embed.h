// Build-time embedding of the built page: compression, content types and script hashes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::embed {

// Content type of a file by its extension; "application/octet-stream" when unknown.
std::string mime_for(std::string_view path);
bool is_script(std::string_view path);
bool is_html(std::string_view path);

// "'sha256-<standard base64 of the SHA-256 of bytes>'"
std::string script_hash(std::string_view bytes);

// Contents of the inline <script> elements of an HTML document (those without a src attribute).
std::vector<std::string> inline_scripts(std::string_view html);

// One brotli stream of `bytes` at the highest quality.
std::string brotli_compress(std::string_view bytes);

struct File {
  std::string key;  // "/index.html"
  std::string bytes;
};

// The C++ source that defines the asset table over `files` (sorted by key by the caller).
std::string generate_table(const std::vector<File>& files);

// The C++ source that defines `symbol` as a byte array holding `bytes`.
std::string generate_blob(std::string_view symbol, std::string_view bytes);

}  // namespace quillmar::embed
