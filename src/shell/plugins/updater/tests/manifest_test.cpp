/*
 * Checks manifest reading and version ordering on texts built in memory, without a server or a
 * key. The helpers wrap a platform entry into a manifest text for linux-x86_64, and table rows
 * vary one part of it and name the expected error. Each row runs as a test of its own through
 * GoogleTest's parameterised suites. Two plain tests cover the fields kept after reading and the
 * version texts that must be refused.
 */
#include <gtest/gtest.h>

#include "shell/plugins/updater/manifest.h"
#include "shell/plugins/updater/minisign.h"

namespace quillmar::plugins::updater {
namespace {

// A signature text with line breaks, which a manifest may carry as base64 or as an escaped JSON
// text. The tests compare it as text and verify it against no key.
const std::string kSig =
    "untrusted comment: signature of a test package\n"
    "RUSbQukkVa6PTIRewFWa33SaI1AsWPSCUG0ayzkr7TilFDq6n4jBk9untZLyY42CzJSBx2EkZy5hcNlpOhA2c05J6npg+"
    "q1i3Ao=\n"
    "trusted comment: tc\n"
    "LhaELMBpC7DFVbHjvP+MBPuNAzW5DZ15WOliV2wB57kQWR8J3x8P/mlQPtL8AiywT2L3NEa/T9bTQhbnImc/CQ==\n";

// Both parts are pasted in as they are, so a caller can produce repeated keys or odd values that a
// JSON library would not write. `top` stands in for the version member: it can drop it, repeat it
// or add others.
std::string manifest(const std::string& platform_body,
                     const std::string& top = R"("version": "2.18.0")") {
  return "{" + top +
         R"(, "notes": "Fixes", "pub_date": "2026-12-01T10:00:00Z", "platforms": {"linux-x86_64": )" +
         platform_body + "}}";
}

// Nothing is escaped here, so the texts must be free of quotes and line breaks. Base64 is; the
// plain signature goes through dump() instead.
std::string entry(const std::string& url, const std::string& sig) {
  return R"({"url": ")" + url + R"(", "signature": ")" + sig + R"("})";
}

std::string b64sig() {
  return base64_encode({reinterpret_cast<const std::uint8_t*>(kSig.data()), kSig.size()});
}

// `error` leaves out the prefix common to the manifest errors, which the test puts in front.
struct Case {
  const char* name;
  std::string text;
  const char* error;  // nullptr: read
};

class ManifestTest : public ::testing::TestWithParam<Case> {};

TEST_P(ManifestTest, ReadsOrRefuses) {
  const auto& c = GetParam();
  auto m = read_manifest(c.text);
  if (c.error == nullptr) {
    ASSERT_TRUE(m.ok()) << c.name << ": " << m.error();
    // Base64 and plain signatures must both end up as the same plain text, so one comparison
    // serves the two forms.
    EXPECT_EQ(m.value().platforms.at("linux-x86_64").signature, kSig) << c.name;
  } else {
    ASSERT_FALSE(m.ok()) << c.name;
    EXPECT_EQ(m.error(), std::string("the update manifest is invalid: ") + c.error) << c.name;
  }
}

// Rows with a repeated key matter because a parser that keeps the last value would accept 9.9.9 or
// the second url. The deep row opens 400,000 arrays in a member the reader does not know and must
// still end in an ordinary error, not in exhausted stack. 1e400 exceeds the range of a double.
// GoogleTest allows no spaces in test names, so the rows are named by index, such as case0.
INSTANTIATE_TEST_SUITE_P(
    Manifests, ManifestTest,
    ::testing::Values(
        Case{"base64 signature", manifest(entry("https://u.example/q.AppImage", b64sig())),
             nullptr},
        Case{"plain signature, escaped",
             manifest(R"({"url": "https://u.example/q", "signature": )" +
                      nlohmann::json(kSig).dump() + "}"),
             nullptr},
        Case{"http package", manifest(entry("http://u.example/q.AppImage", b64sig())),
             "the package url of linux-x86_64 must use https"},
        Case{"repeated version",
             manifest(entry("https://u.example/q", b64sig()),
                      R"("version": "2.18.0", "version": "9.9.9")"),
             "a key is repeated"},
        Case{
            "repeated url inside a platform",
            manifest(
                R"({"url": "https://u.example/a", "url": "https://evil.example/b", "signature": ")" +
                b64sig() + R"("})"),
            "a key is repeated"},
        Case{"no version", manifest(entry("https://u.example/q", b64sig()), R"("v": 1)"),
             "`version` must be a semantic version"},
        Case{"bad version",
             manifest(entry("https://u.example/q", b64sig()), R"("version": "2.18")"),
             "`version` must be a semantic version"},
        Case{"numeric version", manifest(entry("https://u.example/q", b64sig()), R"("version": 2)"),
             "`version` must be a semantic version"},
        Case{"no signature", manifest(R"({"url": "https://u.example/q"})"),
             "platform linux-x86_64 has no signature"},
        Case{"no url", manifest(R"({"signature": "x"})"), "platform linux-x86_64 has no url"},
        Case{"no platforms", R"({"version": "2.18.0"})", "`platforms` is missing"},
        Case{"notes not text", R"({"version": "2.18.0", "notes": 5, "platforms": {}})",
             "`notes` must be a text"},
        Case{"not json", "<html>502</html>", "not valid JSON"},
        Case{"trailing garbage", R"({"version": "2.18.0", "platforms": {}} x)", "not valid JSON"},
        Case{"array", "[]", "not an object"},
        Case{"an unknown member nested 400,000 deep",
             manifest(entry("https://u.example/q", b64sig()), R"("version": "2.18.0", "x": )" +
                                                                  std::string(400'000, '[') +
                                                                  std::string(400'000, ']')),
             "the JSON nests deeper than 128 levels"},
        Case{"a number beyond a double",
             manifest(entry("https://u.example/q", b64sig()), R"("version": "2.18.0", "n": 1e400)"),
             "not valid JSON"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The parsed signature is decoded, while `raw` keeps the document as it came, with the signature
// still in base64. The date stays a text.
TEST(Manifest, KeepsTheFieldsAndTheRawDocument) {
  auto m = read_manifest(manifest(entry("https://u.example/q.AppImage", b64sig())));
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m.value().version, "2.18.0");
  EXPECT_EQ(m.value().notes, "Fixes");
  EXPECT_EQ(m.value().pub_date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(m.value().platforms.at("linux-x86_64").url, "https://u.example/q.AppImage");
  EXPECT_EQ(m.value().raw["platforms"]["linux-x86_64"]["signature"], b64sig());
}

// `order` is the sign of comparing a with b: -1 when a is the older version, 0 when they rank
// alike, 1 when a is newer.
struct VersionCase {
  const char* a;
  const char* b;
  int order;
};

class VersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionTest, Precedence) {
  const auto& c = GetParam();
  auto a = parse_version(c.a);
  auto b = parse_version(c.b);
  ASSERT_TRUE(a && b) << c.a << " " << c.b;
  int got = compare(*a, *b);
  // The result is reduced to its sign, so compare may return any magnitude: 7 counts as 1. The
  // next check swaps the arguments and expects the opposite sign.
  EXPECT_EQ((got > 0) - (got < 0), c.order) << c.a << " vs " << c.b;
  EXPECT_EQ(-((got > 0) - (got < 0)), ((compare(*b, *a) > 0) - (compare(*b, *a) < 0)));
}

INSTANTIATE_TEST_SUITE_P(
    Versions, VersionTest,
    ::testing::Values(VersionCase{"2.17.5", "2.17.5", 0}, VersionCase{"2.18.0", "2.17.5", 1},
                      VersionCase{"2.17.10", "2.17.9", 1},  // numeric, not textual
                      VersionCase{"10.0.0", "9.99.99", 1}, VersionCase{"v2.17.5", "2.17.5", 0},
                      VersionCase{"2.18.0-beta.1", "2.18.0", -1},
                      VersionCase{"2.18.0-beta.1", "2.17.5", 1},
                      VersionCase{"1.0.0-alpha", "1.0.0-alpha.1", -1},
                      VersionCase{"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
                      VersionCase{"1.0.0-beta.2", "1.0.0-beta.11", -1},
                      VersionCase{"1.0.0-rc.1", "1.0.0-beta.11", 1},
                      VersionCase{"2.17.5+build.9", "2.17.5", 0}));

// Covers too few or too many parts, leading zeros (also in a numeric pre-release identifier),
// empty identifiers, a leading space, and a - or + with nothing behind it.
TEST(Version, RefusesWhatIsNotSemantic) {
  for (const char* bad : {"", "2", "2.17", "2.17.5.1", "02.17.5", "2.17.x", "2.17.5-",
                          "2.17.5-a..b", "2.17.5-01", " 2.17.5", "2.17.5+"}) {
    EXPECT_FALSE(parse_version(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace quillmar::plugins::updater
