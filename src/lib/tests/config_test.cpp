#include <gtest/gtest.h>
#include <sodium.h>

#include "lib/config.h"

using namespace quillmar::app;

TEST(AppConfig, ProductDetails) {
  auto c = app_config();
  EXPECT_EQ(c.product_name, "Quillmar");
  EXPECT_EQ(c.version, "2.17.5");
  EXPECT_EQ(c.identifier.size(), 19u);
  EXPECT_EQ(c.description, "Your local AI, on every device.");
  EXPECT_EQ(c.package_name, "quillmar-desktop");
  EXPECT_EQ(c.window.label, "main");
  EXPECT_EQ(c.window.url, "index.html");
  EXPECT_EQ(c.window.title, "Quillmar");
  EXPECT_EQ(c.window.width, 1160);
  EXPECT_EQ(c.window.height, 780);
  EXPECT_FALSE(c.window.drag_drop_enabled);
  EXPECT_EQ(c.dev_url, "http://localhost:1420/");
}

TEST(AppConfig, PoliciesHaveTheirExactLengthsAndDirectives) {
  auto c = app_config();
  EXPECT_EQ(c.csp.size(), 329u);
  EXPECT_EQ(c.dev_csp.size(), 387u);
  EXPECT_NE(c.csp.find("script-src 'self';"), std::string::npos);
  EXPECT_EQ(c.csp.find("unsafe-inline';", c.csp.find("script-src")), c.csp.find("style-src") + 18);
  EXPECT_NE(c.dev_csp.find("script-src 'self' 'unsafe-inline';"), std::string::npos);
  EXPECT_NE(c.dev_csp.find("ws://localhost:1420 http://localhost:1420"), std::string::npos);
}

TEST(AppConfig, UpdaterSettings) {
  auto u = app_config().plugins.at("updater");
  ASSERT_EQ(u.at("endpoints").size(), 1u);
  std::string endpoint = u.at("endpoints")[0];
  EXPECT_EQ(endpoint.rfind("https://", 0), 0u);
  EXPECT_EQ(endpoint.substr(endpoint.size() - 22), "/quillmar/updater.json");
  EXPECT_EQ(u.at("windows"), nlohmann::json({{"installMode", "passive"}}));
  EXPECT_FALSE(u.contains("dangerousInsecureTransportProtocol"));
  // The key is the base64 of a two-line minisign public-key file.
  std::string pubkey = u.at("pubkey");
  EXPECT_EQ(pubkey.size(), 152u);
  std::string decoded(pubkey.size(), '\0');
  size_t len = 0;
  ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(),
                              pubkey.c_str(), pubkey.size(), nullptr, &len, nullptr,
                              sodium_base64_VARIANT_ORIGINAL),
            0);
  decoded.resize(len);
  auto nl = decoded.find('\n');
  ASSERT_NE(nl, std::string::npos);
  EXPECT_EQ(decoded.rfind("untrusted comment: ", 0), 0u);
  std::string key_line = decoded.substr(nl + 1);
  if (!key_line.empty() && key_line.back() == '\n') key_line.pop_back();
  EXPECT_EQ(key_line.size(), 56u);  // "Ed" + key id + Ed25519 key, base64
  EXPECT_EQ(key_line.find('\n'), std::string::npos);
}

TEST(AppConfig, SemanticVersionCheck) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"2.17.5", true},  {"0.0.0", true},   {"1.2.3-beta.1", true}, {"1.2.3+build", true},
               {"1.2", false},    {"01.2.3", false}, {"1.2.3.4", false},     {"a.b.c", false},
               {"1.2.3-", false}, {"", false}};
  for (auto c : cases) EXPECT_EQ(is_semver(c.text), c.ok) << c.text;
}
