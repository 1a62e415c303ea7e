/*
 * Checks asset lookup, the fallback from request paths to embedded keys, and the script hashes
 * added to the policy of HTML answers. `Fixture` compresses a few in-memory files and builds
 * entries that point into its own strings; `site` shares one such fixture among tests. The last
 * test needs no table, as it works on policy strings alone.
 */
#include <gtest/gtest.h>

#include "embed.h"
#include "shell/core/assets.h"

using namespace quillmar::shell;

namespace {

// A small table built the way the build builds the real one.
struct Fixture {
  // The entries are built in a second loop, once the vectors have stopped growing: a reallocation
  // in the first would move the strings, and pointers taken from short ones would dangle.
  explicit Fixture(std::vector<std::pair<std::string, std::string>> files, bool corrupt = false) {
    for (auto& [key, body] : files) {
      keys.push_back(key);
      mimes.push_back(quillmar::embed::mime_for(key));
      compressed.push_back(quillmar::embed::brotli_compress(body));
      if (corrupt) compressed.back() = "not brotli";
      plain.push_back(body.size());
    }
    for (std::size_t i = 0; i < keys.size(); ++i)
      assets.push_back({keys[i].c_str(), mimes[i].c_str(),
                        reinterpret_cast<const std::uint8_t*>(compressed[i].data()),
                        compressed[i].size(), plain[i]});
  }
  // The entries hold raw pointers, so keep the fixture alive as long as the table.
  AssetTable table() const { return AssetTable(assets, hashes, {}); }

  std::vector<std::string> keys, mimes, compressed;
  std::vector<std::size_t> plain;
  std::vector<EmbeddedAsset> assets;
  std::vector<const char*> hashes{"'sha256-AAA='", "'sha256-BBB='"};
};

// Built once and kept until exit, so its pointers stay valid for every test that uses it.
const Fixture& site() {
  static Fixture f(
      std::vector<std::pair<std::string, std::string>>{{"/index.html", "<html>shell</html>"},
                                                       {"/docs.html", "<html>docs</html>"},
                                                       {"/guide/index.html", "<html>guide</html>"},
                                                       {"/assets/app-1.js", "console.log(1)"},
                                                       {"/assets/app-1.css", "body{}"}});
  return f;
}

}  // namespace

TEST(AssetTable, GetDecompressesAfresh) {
  auto t = site().table();
  EXPECT_EQ(t.get("/assets/app-1.js"), "console.log(1)");
  EXPECT_EQ(t.get("/assets/app-1.js"), "console.log(1)");
  EXPECT_EQ(t.get("/nope"), std::nullopt);
  // Bytes that do not decompress count as a missing asset, not as an exception.
  Fixture broken(std::vector<std::pair<std::string, std::string>>{{"/index.html", "x"}}, true);
  EXPECT_EQ(broken.table().get("/index.html"), std::nullopt);
}

// A key is expected for every path. "/docs/" ends at "/docs.html" and "/guide" at
// "/guide/index.html"; whatever matches nothing gets the page shell, even a script name such as
// "/assets/missing-2.js".
TEST(AssetTable, RequestPathFallbacks) {
  auto t = site().table();
  struct Case {
    const char* path;
    const char* key;
  } cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/app-1.js", "/assets/app-1.js"},
      {"/assets/app-1.js/", "/assets/app-1.js"},
      {"/docs", "/docs.html"},
      {"/docs/", "/docs.html"},
      {"/guide", "/guide/index.html"},
      {"/guide/", "/guide/index.html"},
      {"/settings/keys", "/index.html"},
      {"/assets/missing-2.js", "/index.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_asset_key(t, c.path), c.key) << c.path;
}

// An unknown route is answered with the page shell, so it carries the policy as well, with both
// hashes after 'self' in script-src.
TEST(AssetTable, AnswersCarryTypeAndPolicyOnlyOnHtml) {
  auto t = site().table();
  const std::string policy = "default-src 'self'; script-src 'self'; style-src 'self'";
  struct Case {
    const char* path;
    const char* mime;
    bool has_policy;
  } cases[] = {{"/", "text/html", true},
               {"/unknown/route", "text/html", true},
               {"/assets/app-1.css", "text/css", false},
               {"/assets/app-1.js", "text/javascript", false}};
  for (const auto& c : cases) {
    auto a = answer_asset_request(t, c.path, policy);
    ASSERT_TRUE(std::holds_alternative<AssetResponse>(a)) << c.path;
    auto& r = std::get<AssetResponse>(a);
    EXPECT_EQ(r.mime, c.mime) << c.path;
    EXPECT_EQ(r.csp.has_value(), c.has_policy) << c.path;
    if (c.has_policy) {
      EXPECT_EQ(
          *r.csp,
          "default-src 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='; style-src 'self'");
    }
  }
}

// Without "/index.html" the last fallback has no target, and the error names the path as
// requested.
TEST(AssetTable, WithoutAPageShellUnknownPathsFail) {
  Fixture f(std::vector<std::pair<std::string, std::string>>{{"/assets/a.js", "x"}});
  auto a = answer_asset_request(f.table(), "/somewhere", "script-src 'self'");
  ASSERT_TRUE(std::holds_alternative<AssetError>(a));
  EXPECT_EQ(std::get<AssetError>(a).message, "asset not found: /somewhere");
}

// script-src-elem shares its first letters with script-src but must stay unchanged. A policy with
// no script-src gains one that starts from the sources of default-src, because browsers stop using
// default-src for scripts once script-src exists. With no hashes to add, the policy stays as it
// was.
TEST(AssetTable, ScriptSourcesGoIntoTheScriptSrcDirective) {
  std::vector<std::string> two{"'sha256-A'", "'sha256-B'"};
  struct Case {
    const char* policy;
    std::vector<std::string> sources;
    const char* expected;
  } cases[] = {
      {"default-src 'self'; script-src 'self'; img-src data:", two,
       "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B'; img-src data:"},
      {"script-src 'self'", two, "script-src 'self' 'sha256-A' 'sha256-B'"},
      {"default-src 'self'; script-src-elem 'self'; script-src 'self'", two,
       "default-src 'self'; script-src-elem 'self'; script-src 'self' 'sha256-A' 'sha256-B'"},
      {"default-src 'self'", two, "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B'"},
      {"default-src 'self'; script-src 'self'", {}, "default-src 'self'; script-src 'self'"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(add_script_sources(c.policy, c.sources), c.expected) << c.policy;
}
