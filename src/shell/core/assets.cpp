/*
 * Answers page requests from a table of embedded files: a request path is turned into a table key,
 * the file under that key is decompressed, and an HTML file also gets a content security policy
 * extended with script hashes. The table only views arrays owned elsewhere, so they must outlive
 * it. Nothing is cached, so each request decompresses its file again.
 */
#include "shell/core/assets.h"

#include <brotli/decode.h>

namespace quillmar::shell {

AssetTable::AssetTable(std::span<const EmbeddedAsset> assets,
                       std::span<const char* const> script_hashes,
                       std::span<const InlineScriptHashes> inline_hashes)
    : assets_(assets), script_hashes_(script_hashes), inline_hashes_(inline_hashes) {}

// Linear scan; if a key occurs twice, the first entry wins.
const EmbeddedAsset* AssetTable::find(std::string_view key) const {
  for (const auto& a : assets_) {
    if (key == a.key) return &a;
  }
  return nullptr;
}

bool AssetTable::contains(std::string_view key) const { return find(key) != nullptr; }

std::optional<std::string> AssetTable::get(std::string_view key) const {
  const EmbeddedAsset* a = find(key);
  if (!a) return std::nullopt;
  // The decoder cannot grow this buffer, so plain_size must be exact: a larger output makes
  // decoding fail, and a shorter one is caught by comparing out_size afterwards.
  std::string out(a->plain_size, '\0');
  std::size_t out_size = out.size();
  if (BrotliDecoderDecompress(a->size, a->data, &out_size,
                              reinterpret_cast<std::uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      out_size != a->plain_size)
    return std::nullopt;
  return out;
}

std::optional<std::string_view> AssetTable::mime(std::string_view key) const {
  const EmbeddedAsset* a = find(key);
  if (!a) return std::nullopt;
  return std::string_view(a->mime);
}

std::vector<std::string> AssetTable::script_hashes() const {
  return {script_hashes_.begin(), script_hashes_.end()};
}

std::vector<std::string> AssetTable::inline_script_hashes(std::string_view key) const {
  for (const auto& entry : inline_hashes_) {
    if (key == entry.key) return {entry.hashes.begin(), entry.hashes.end()};
  }
  return {};
}

std::vector<std::string> AssetTable::keys() const {
  std::vector<std::string> out;
  for (const auto& a : assets_) out.emplace_back(a.key);
  return out;
}

std::optional<std::string> resolve_asset_key(const AssetTable& table, std::string_view path) {
  std::string p(path);
  if (!p.empty() && p.back() == '/') p.pop_back();
  if (p.empty() || p[0] != '/') p.insert(p.begin(), '/');
  // "/docs/" tries "/docs", "/docs.html", "/docs/index.html" and "/index.html". The last gives
  // unknown paths the start page, so none is returned only when the table lacks "/index.html". For
  // "/" the third candidate drops the slash, which avoids "//index.html".
  for (std::string candidate : {p, p + ".html", (p == "/" ? std::string() : p) + "/index.html",
                                std::string("/index.html")}) {
    if (table.contains(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string add_script_sources(std::string_view policy, const std::vector<std::string>& sources) {
  std::string extra;
  for (const auto& s : sources) extra += " " + s;
  std::string out(policy);
  std::size_t pos = 0;
  while ((pos = out.find("script-src", pos)) != std::string::npos) {
    // A directive name starts the policy or follows ";" and white space; "script-src-elem" is
    // another directive.
    bool starts = pos == 0 || out.find_last_not_of(' ', pos - 1) == std::string::npos ||
                  out[out.find_last_not_of(' ', pos - 1)] == ';';
    std::size_t after = pos + 10;
    bool ends = after == out.size() || out[after] == ' ' || out[after] == ';';
    if (starts && ends) {
      std::size_t end = out.find(';', after);
      if (end == std::string::npos) end = out.size();
      out.insert(end, extra);
      return out;
    }
    // Not the directive itself, so the search goes on behind this match.
    pos = after;
  }
  if (sources.empty()) return out;
  // With one source h, "default-src 'self'" becomes "default-src 'self'; script-src 'self' h".
  // 'self' is written out because a script-src directive replaces the default-src fallback for
  // scripts.
  if (!out.empty() && out.find_last_not_of(' ') != std::string::npos &&
      out[out.find_last_not_of(' ')] != ';')
    out += ";";
  if (!out.empty()) out += " ";
  out += "script-src 'self'" + extra;
  return out;
}

std::variant<AssetResponse, AssetError> answer_asset_request(const AssetTable& table,
                                                             std::string_view path,
                                                             std::string_view policy) {
  auto key = resolve_asset_key(table, path);
  if (!key) return AssetError{"asset not found: " + std::string(path)};
  auto body = table.get(*key);
  if (!body) return AssetError{"asset not found: " + std::string(path)};
  AssetResponse r;
  r.key = *key;
  r.mime = std::string(table.mime(*key).value_or("application/octet-stream"));
  r.body = std::move(*body);
  // A prefix test, so a type with parameters such as "text/html; charset=utf-8" counts as HTML
  // too.
  if (r.mime.rfind("text/html", 0) == 0) {
    auto sources = table.script_hashes();
    for (auto& h : table.inline_script_hashes(*key)) sources.push_back(h);
    r.csp = add_script_sources(policy, sources);
  }
  return r;
}

}  // namespace quillmar::shell
