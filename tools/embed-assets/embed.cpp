#include "embed.h"

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>

namespace quillmar::embed {
namespace {

std::string extension(std::string_view path) {
  auto slash = path.find_last_of('/');
  auto dot = path.find_last_of('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "";
  std::string ext(path.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return ext;
}

void append_bytes(std::string& out, std::string_view bytes) {
  static const char* hex = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    out += "0x";
    out += hex[b >> 4];
    out += hex[b & 15];
    out += (i % 24 == 23) ? ",\n" : ",";
  }
}

std::string c_string(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned char>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string mime_for(std::string_view path) {
  static const std::map<std::string, std::string> types = {
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"wasm", "application/wasm"},
      {"txt", "text/plain"},
      {"glb", "model/gltf-binary"},
      {"gltf", "model/gltf+json"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},
      {"mp4", "video/mp4"},
      {"webm", "video/webm"},
      {"pdf", "application/pdf"},
      {"xml", "application/xml"},
      {"webmanifest", "application/manifest+json"},
  };
  auto it = types.find(extension(path));
  return it == types.end() ? "application/octet-stream" : it->second;
}

bool is_script(std::string_view path) {
  auto ext = extension(path);
  return ext == "js" || ext == "mjs";
}

bool is_html(std::string_view path) {
  auto ext = extension(path);
  return ext == "html" || ext == "htm";
}

std::string script_hash(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + b64 + "'";
}

std::vector<std::string> inline_scripts(std::string_view html) {
  std::string lower(html);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  std::vector<std::string> out;
  std::size_t pos = 0;
  while ((pos = lower.find("<script", pos)) != std::string::npos) {
    std::size_t tag_end = lower.find('>', pos);
    if (tag_end == std::string::npos) break;
    std::string_view tag(lower.data() + pos, tag_end - pos);
    std::size_t close = lower.find("</script", tag_end);
    if (close == std::string::npos) break;
    bool has_src = false;
    for (std::size_t s = tag.find("src"); s != std::string_view::npos; s = tag.find("src", s + 3)) {
      char before = tag[s - 1];
      std::size_t after = s + 3;
      while (after < tag.size() && tag[after] == ' ') ++after;
      if ((before == ' ' || before == '\t' || before == '\n') && after < tag.size() &&
          tag[after] == '=')
        has_src = true;
    }
    if (!has_src) out.emplace_back(html.substr(tag_end + 1, close - tag_end - 1));
    pos = close + 1;
  }
  return out;
}

std::string brotli_compress(std::string_view bytes) {
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) size = bytes.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

std::string generate_table(const std::vector<File>& files) {
  std::string out =
      "// Generated from the built page at build time. Do not edit.\n"
      "#include \"lib/assets.h\"\n\n"
      "namespace quillmar::app {\nnamespace {\n";
  std::vector<std::string> hashes;
  std::vector<std::pair<std::string, std::vector<std::string>>> inline_hashes;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& f = files[i];
    std::string compressed = brotli_compress(f.bytes);
    out += "const std::uint8_t data_" + std::to_string(i) + "[] = {\n";
    append_bytes(out, compressed);
    out += "};\n";
    out += "constexpr std::size_t size_" + std::to_string(i) + " = " +
           std::to_string(compressed.size()) + ";\n";
    if (is_script(f.key)) hashes.push_back(script_hash(f.bytes));
    if (is_html(f.key)) {
      std::vector<std::string> own;
      for (const auto& s : inline_scripts(f.bytes)) own.push_back(script_hash(s));
      inline_hashes.emplace_back(f.key, std::move(own));
    }
  }
  out += "\nconst shell::EmbeddedAsset assets[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out += "  {" + c_string(files[i].key) + ", " + c_string(mime_for(files[i].key)) + ", data_" +
           std::to_string(i) + ", size_" + std::to_string(i) + ", " +
           std::to_string(files[i].bytes.size()) + "},\n";
  }
  out += "};\n\nconst char* const script_hashes[] = {\n";
  for (const auto& h : hashes) out += "  " + c_string(h) + ",\n";
  if (hashes.empty()) out += "  nullptr,\n";
  out += "};\n";
  for (std::size_t i = 0; i < inline_hashes.size(); ++i) {
    out += "const char* const inline_" + std::to_string(i) + "[] = {";
    for (const auto& h : inline_hashes[i].second) out += c_string(h) + ", ";
    out += "nullptr};\n";
  }
  out += "const shell::InlineScriptHashes inline_hashes[] = {\n";
  for (std::size_t i = 0; i < inline_hashes.size(); ++i) {
    out += "  {" + c_string(inline_hashes[i].first) + ", {inline_" + std::to_string(i) + ", " +
           std::to_string(inline_hashes[i].second.size()) + "}},\n";
  }
  if (inline_hashes.empty()) out += "  {\"\", {}},\n";
  out += "};\n}  // namespace\n\n";
  out +=
      "const shell::AssetTable& embedded_asset_table() {\n"
      "  static const shell::AssetTable table(assets, {script_hashes, " +
      std::to_string(hashes.size()) + "}, {inline_hashes, " + std::to_string(inline_hashes.size()) +
      "});\n  return table;\n}\n\n}  // namespace quillmar::app\n";
  return out;
}

std::string generate_blob(std::string_view symbol, std::string_view bytes) {
  std::string out =
      "// Generated at build time. Do not edit.\n#include <cstddef>\n#include <cstdint>\n\n"
      "namespace quillmar::app {\nextern const std::uint8_t " +
      std::string(symbol) + "[];\nextern const std::size_t " + std::string(symbol) +
      "_size;\n"
      "const std::uint8_t " +
      std::string(symbol) + "[] = {\n";
  append_bytes(out, bytes);
  out += "};\nconst std::size_t " + std::string(symbol) +
         "_size = " + std::to_string(bytes.size()) + ";\n}  // namespace quillmar::app\n";
  return out;
}

}  // namespace quillmar::embed
