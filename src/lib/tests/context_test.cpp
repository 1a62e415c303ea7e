#include <gtest/gtest.h>
#include <sodium.h>

#include "lib/assets.h"
#include "lib/context.h"

using namespace quillmar;

TEST(AppContext, HoldsEverythingTheShellNeeds) {
  auto c = app::build_context();
  EXPECT_EQ(c.config.product_name, "Quillmar");
  EXPECT_EQ(c.access.commands.size(), 130u);
  ASSERT_NE(c.assets, nullptr);
  EXPECT_TRUE(c.assets->contains("/index.html"));
  EXPECT_EQ(c.default_icon.width, 32);
  EXPECT_EQ(c.default_icon.height, 32);
  ASSERT_EQ(c.default_icon.rgba.size(), 4096u);
  // A drawn icon: some pixels opaque, the corners transparent.
  EXPECT_EQ(c.default_icon.rgba[3], 0);
  EXPECT_EQ(c.default_icon.rgba[16 * 32 * 4 + 16 * 4 + 3], 255);
}

// The table is generated from whatever page was built: check it against itself, never against
// fixed keys.
TEST(AppContext, EveryScriptOfTheTableHasItsHash) {
  ASSERT_GE(sodium_init(), 0);
  const auto& table = app::embedded_asset_table();
  auto hashes = table.script_hashes();
  std::size_t scripts = 0;
  for (const auto& key : table.keys()) {
    auto body = table.get(key);
    ASSERT_TRUE(body.has_value()) << key;
    if (key.size() < 3 || key.substr(key.size() - 3) != ".js") continue;
    ++scripts;
    EXPECT_EQ(table.mime(key), "text/javascript");
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(body->data()), body->size());
    char b64[64];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    std::string hash = std::string("'sha256-") + b64 + "'";
    EXPECT_EQ(hash.size(), 53u);
    EXPECT_NE(std::find(hashes.begin(), hashes.end(), hash), hashes.end()) << key;
  }
  EXPECT_GE(scripts, 1u);
  EXPECT_EQ(hashes.size(), scripts);
}

TEST(AppContext, PageShellAnswersWithThePolicyAndHashes) {
  auto c = app::build_context();
  auto answer = shell::answer_asset_request(*c.assets, "/", c.config.csp);
  ASSERT_TRUE(std::holds_alternative<shell::AssetResponse>(answer));
  auto& r = std::get<shell::AssetResponse>(answer);
  EXPECT_EQ(r.key, "/index.html");
  EXPECT_EQ(r.mime, "text/html");
  ASSERT_TRUE(r.csp.has_value());
  for (const auto& h : c.assets->script_hashes()) EXPECT_NE(r.csp->find(h), std::string::npos) << h;
  // The root holds the page's first view, the connecting veil, drawn before any script runs.
  EXPECT_NE(r.body.find("<div id=\"root\"><div class=\"relative h-full\" data-view=\"none\"><div "
                        "class=\"veil\""),
            std::string::npos);
}
