/*
 * Checks the minisign reader and verifier against signatures made by the real command-line tool,
 * in both its prehashed and its legacy form. The fixture makes two key pairs and a package file;
 * the tests sign that file, change the signature text, the package or the key text, and compare
 * the outcome, mostly down to the exact error. The helpers at the top take a signature file apart
 * by line and by decoded byte, so that a case can damage one field and leave the others well
 * formed.
 */
#include <gtest/gtest.h>

#include <functional>

#include "shell/plugins/updater/minisign.h"
#include "tools.h"

namespace quillmar::plugins::updater {
namespace {

using namespace testing;

std::string b64(const std::string& s) {
  return base64_encode({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

// Replaces line `index` of a signature file's text.
std::string with_line(const std::string& sig, int index,
                      const std::function<std::string(std::string)>& edit) {
  std::istringstream in(sig);
  std::string line, out;
  // Lines count from 0: 1 is the signature, 2 the trusted comment, 3 the global signature. Each
  // line gets its newline back, since getline strips it.
  for (int i = 0; std::getline(in, line); ++i) out += (i == index ? edit(line) : line) + "\n";
  return out;
}

// The decoded second line of a signature file.
std::string signature_bytes(const std::string& sig) {
  std::istringstream in(sig);
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  return *base64_decode(line);
}

// Flips one bit of the decoded bytes of a base64 line at byte `at`.
std::string flip(const std::string& line, std::size_t at, std::uint8_t mask = 1) {
  auto bytes = *base64_decode(line);
  // XOR with a non-zero mask changes the byte but not the length, so the line still decodes to the
  // same size. `at` must lie within the decoded bytes.
  bytes[at] = static_cast<char>(bytes[at] ^ mask);
  return b64(bytes);
}

class SignatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the tool there is nothing to compare with, so the tests are skipped rather than
    // failed.
    if (!have("minisign")) GTEST_SKIP() << "the minisign tool is not installed";
    dir_ = fresh_dir("sig");
    ours_ = make_keys(dir_, "ours");
    theirs_ = make_keys(dir_, "theirs");
    package_ = dir_ / "Quillmar.AppImage";
    std::string content(300000, '\0');
    // 31 is odd, so the pattern passes through all 256 byte values before it repeats: 0, 31, 62
    // and on to 248, then 279 % 256 = 23.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 % 256);
    write_file(package_, content);
  }
  // gtest calls this after a skipped SetUp too; dir_ is then still empty and nothing is removed.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Verifies package_ as it is on disk now. With `whole_file` the path goes to verify_file,
  // otherwise the bytes are read first and go to verify, so both entry points can be held to the
  // same result. A signature text that cannot be read comes back as the same kind of failure as
  // one that does not verify.
  Outcome<Done> check(const std::string& sig_text, const KeyPair& key, bool whole_file = true) {
    auto pk = read_public_key(b64(key.pub_text()));
    EXPECT_TRUE(pk.ok());
    auto sig = read_signature(sig_text);
    if (!sig) return Failure{sig.error()};
    if (whole_file) return verify_file(package_, sig.value(), pk.value());
    auto bytes = read_file(package_);
    return verify({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, sig.value(),
                  pk.value());
  }

  std::filesystem::path dir_, package_;
  KeyPair ours_, theirs_;
};

TEST_F(SignatureTest, SignaturesOfTheRealToolVerifyAndEveryTamperingIsCaught) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    // Both calls write the same .minisig path, but sign answers the text, so the second call
    // leaves `good` as it was.
    const std::string good = sign(ours_, package_, legacy);
    const std::string foreign = sign(theirs_, package_, legacy);
    struct Case {
      const char* name;
      std::string sig;
      const char* error;  // nullptr: verifies
    };
    // The decoded signature line holds 2 algorithm bytes, 8 key id bytes and 64 signature bytes.
    // Byte 40 therefore lies in the signature itself, and mask 0x20 on byte 0 turns 'E' into 'e'.
    // Cutting the line to 60 characters keeps it decodable, but to 45 bytes instead of 74.
    std::vector<Case> cases = {
        {"good", good, nullptr},
        {"good, base64 of the file", b64(good), nullptr},
        {"another key", foreign,
         "the update's signature was made with another key than the configured public key"},
        // The other key's signature relabelled with our key id: only the math can catch it.
        {"another key, our key id",
         with_line(foreign, 1,
                   [&](std::string line) {
                     auto bytes = *base64_decode(line);
                     // Bytes 2 to 9 are the key id; the algorithm and the signature stay those of
                     // the other key.
                     bytes.replace(2, 8, signature_bytes(good).substr(2, 8));
                     return b64(bytes);
                   }),
         "the update package's signature did not verify against the configured public key"},
        {"signature bit flipped", with_line(good, 1, [](std::string l) { return flip(l, 40); }),
         "the update package's signature did not verify against the configured public key"},
        {"trusted comment edited",
         with_line(good, 2, [](std::string) { return "trusted comment: timestamp:1 file:evil"; }),
         "the update signature's trusted comment did not verify"},
        {"global signature bit flipped",
         with_line(good, 3, [](std::string l) { return flip(l, 5); }),
         "the update signature's trusted comment did not verify"},
        {"truncated to two lines", good.substr(0, good.find('\n', good.find('\n') + 1)),
         "the update's signature is not a valid minisign signature"},
        {"signature line cut short",
         with_line(good, 1, [](std::string l) { return l.substr(0, 60); }),
         "the update's signature is not a valid minisign signature"},
        {"unknown algorithm", with_line(good, 1, [](std::string l) { return flip(l, 0, 0x20); }),
         "the update's signature uses an unknown algorithm"},
        {"empty", "", "the update's signature is not a valid minisign signature"},
        {"garbage", "not a signature at all",
         "the update's signature is not a valid minisign signature"},
    };
    for (const auto& c : cases) {
      for (bool whole_file : {true, false}) {
        auto r = check(c.sig, ours_, whole_file);
        if (c.error == nullptr) {
          EXPECT_TRUE(r.ok()) << c.name << ": " << r.error();
        } else {
          // Fatal, because error() below is only meaningful on a failure.
          ASSERT_FALSE(r.ok()) << c.name;
          EXPECT_EQ(r.error(), c.error) << c.name;
        }
      }
    }
  }
}

TEST_F(SignatureTest, ATamperedPackageFailsInBothForms) {
  for (bool legacy : {false, true}) {
    const std::string good = sign(ours_, package_, legacy);
    auto content = read_file(package_);
    // First, middle and last byte: 0, 150000 and 299999 for this package.
    for (std::size_t at : {std::size_t{0}, content.size() / 2, content.size() - 1}) {
      auto tampered = content;
      tampered[at] = static_cast<char>(tampered[at] ^ 0x80);
      write_file(package_, tampered);
      auto r = check(good, ours_);
      ASSERT_FALSE(r.ok()) << (legacy ? "legacy " : "prehashed ") << at;
      EXPECT_EQ(r.error(),
                "the update package's signature did not verify against the configured public key");
    }
    write_file(package_, content + "x");  // appended data
    EXPECT_FALSE(check(good, ours_).ok());
    // Puts the original bytes back, so that the legacy round signs the same package as the first
    // one.
    write_file(package_, content);
  }
}

TEST_F(SignatureTest, PublicKeyForms) {
  const std::string file = ours_.pub_text();
  // The key line encodes 2 algorithm, 8 key id and 32 key bytes: 42 bytes make 56 base64
  // characters without padding.
  const std::string key_line = file.substr(file.find('\n') + 1, 56);
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  // The configured key may be wrapped in base64 or given plainly. The last two cases decode at the
  // outer layer and must fail inside: one has no base64 on its second line, the other holds a
  // signature's 74 bytes where a key has 42.
  std::vector<Case> cases = {
      {"base64 of the file", b64(file), true},
      {"the file", file, true},
      {"the key line", key_line, true},
      {"key line cut", key_line.substr(0, 40), false},
      {"empty", "", false},
      {"base64 of garbage", b64("untrusted comment: x\nnot base64 !!\n"), false},
      {"signature instead of key", b64(sign(ours_, package_, false)), false},
  };
  for (const auto& c : cases) {
    auto k = read_public_key(c.text);
    EXPECT_EQ(k.ok(), c.ok) << c.name;
    if (!c.ok && !k.ok()) {
      EXPECT_EQ(k.error(), "the configured public key is not a valid minisign public key");
    }
  }
}

}  // namespace
}  // namespace quillmar::plugins::updater
