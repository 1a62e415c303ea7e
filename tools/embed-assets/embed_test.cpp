/*
 * Checks the embedding helpers by feeding them small literal inputs and comparing the results with
 * known values. Content types, hashes, inline-script extraction and compression are each tested
 * alone, then generate_table is run over three tiny files and its output searched for the expected
 * lines. Tests that hash first make sure libsodium is initialised, since each may run on its own.
 */
#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include "embed.h"

using namespace quillmar::embed;

// The less obvious cases are the upper-case extension, which must be folded, and "/dir.v2/file",
// whose only dot lies before the last slash and so is no extension.
TEST(EmbedAssets, ContentTypesByExtension) {
  struct Case {
    const char* path;
    const char* mime;
  } cases[] = {{"/index.html", "text/html"},
               {"/assets/index-AbC1.js", "text/javascript"},
               {"/assets/x.MJS", "text/javascript"},
               {"/assets/index-x.css", "text/css"},
               {"/a.svg", "image/svg+xml"},
               {"/f.woff2", "font/woff2"},
               {"/m.wasm", "application/wasm"},
               {"/model.glb", "model/gltf-binary"},
               {"/noext", "application/octet-stream"},
               {"/dir.v2/file", "application/octet-stream"},
               {"/weird.xyz", "application/octet-stream"}};
  for (const auto& c : cases) EXPECT_EQ(mime_for(c.path), c.mime) << c.path;
}

TEST(EmbedAssets, ScriptHashFormat) {
  ASSERT_GE(sodium_init(), 0);
  // Known SHA-256 digests, standard base64.
  EXPECT_EQ(script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(script_hash("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  // 53 is 8 characters for the opening quote and "sha256-", 44 for the base64 of 32 bytes, and 1
  // for the closing quote.
  EXPECT_EQ(script_hash("console.log(1)").size(), 53u);
}

// Upper-case tags must match while the body keeps its case, data-src must not count as src, and a
// src after a line break with spaces around the equals sign must.
TEST(EmbedAssets, InlineScriptsAreTheOnesWithoutSrc) {
  const char* html =
      "<html><head><script type=\"module\" crossorigin src=\"/assets/a.js\"></script>"
      "<SCRIPT>window.x = 1;</SCRIPT><script data-src=\"no\">y()</script>"
      "<script type=\"module\"\n  src = \"/b.js\"></script></head></html>";
  EXPECT_EQ(inline_scripts(html), (std::vector<std::string>{"window.x = 1;", "y()"}));
  EXPECT_TRUE(inline_scripts("<html><body><div id=\"root\"></div></body></html>").empty());
}

TEST(EmbedAssets, CompressionRoundTrips) {
  for (std::string plain : {std::string(), std::string("hello"), std::string(100000, 'x')}) {
    std::string c = brotli_compress(plain);
    std::string out(plain.size(), '\0');
    // Goes in as the buffer's capacity and comes back as the decoded length, so output longer than
    // plain fails the decode and shorter output fails the comparison.
    std::size_t size = out.size();
    ASSERT_EQ(BrotliDecoderDecompress(c.size(), reinterpret_cast<const uint8_t*>(c.data()), &size,
                                      reinterpret_cast<uint8_t*>(out.data())),
              BROTLI_DECODER_RESULT_SUCCESS);
    EXPECT_EQ(out.substr(0, size), plain);
  }
}

TEST(EmbedAssets, GeneratedTableListsFilesHashesAndInlineHashes) {
  ASSERT_GE(sodium_init(), 0);
  std::string src = generate_table({{"/assets/a.js", "abc"},
                                    {"/assets/s.css", "body{}"},
                                    {"/index.html", "<script>abc</script>"}});
  // The last number is the uncompressed length: 3 for "abc" here, 6 for "body{}" below.
  EXPECT_NE(src.find("{\"/assets/a.js\", \"text/javascript\", data_0, size_0, 3}"),
            std::string::npos);
  EXPECT_NE(src.find("{\"/assets/s.css\", \"text/css\", data_1, size_1, 6}"), std::string::npos);
  // One script hash (a.js), and the same digest as index.html's inline script.
  EXPECT_NE(src.find("{script_hashes, 1}"), std::string::npos);
  // Inline arrays are numbered by HTML file, so index.html gets inline_0 although its data is
  // data_2.
  EXPECT_NE(src.find("const char* const inline_0[] = "
                     "{\"'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='\", nullptr};"),
            std::string::npos);
}
