/*
 * Reads minisign keys and signatures and checks a package against them with libsodium. Key and
 * signature texts are unwrapped from base64 if needed, split into lines and copied into fixed-size
 * fields after their lengths are checked. `verify_file` maps the package into memory and passes it
 * to `verify`, which does the actual checking. libsodium is initialised on first use by the
 * helpers that need it.
 */
#include "shell/plugins/updater/minisign.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <vector>

#include <sodium.h>

namespace quillmar::plugins::updater {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Accepts both line endings and drops blank lines only at the end. A blank line in the middle
// stays and spoils the exact line counts the readers demand.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!out.empty() && trim(out.back()).empty()) out.pop_back();
  return out;
}

std::optional<std::vector<std::uint8_t>> decode_bytes(std::string_view text) {
  auto decoded = base64_decode(trim(text));
  if (!decoded) return std::nullopt;
  return std::vector<std::uint8_t>(decoded->begin(), decoded->end());
}

bool initialised() {
  // `sodium_init` returns 0 the first time and 1 if it had already run, so only a negative value
  // is a failure. The static makes the attempt happen once, and its result is remembered.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

const char* const kMalformed = "the update's signature is not a valid minisign signature";

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  initialised();
  // The length macro includes the closing null byte: 3 input bytes need 4 characters and a buffer
  // of 5. The resize below drops the surplus.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  initialised();
  // Decoded data is never longer than its base64 text, so the input size is enough for the buffer.
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

Outcome<PublicKey> read_public_key(std::string_view text) {
  const Failure bad{"the configured public key is not a valid minisign public key"};
  std::string owned(trim(text));
  // The configuration holds the base64 text of the whole two-line file.
  if (owned.rfind(kUntrusted, 0) != 0) {
    // A bare key line is valid base64 too, but does not decode to the comment prefix, so it is
    // left alone and decoded further down.
    if (auto file = base64_decode(owned); file && file->rfind(kUntrusted, 0) == 0) owned = *file;
  }
  std::string_view key_line = owned;
  if (owned.rfind(kUntrusted, 0) == 0) {
    auto all = lines(owned);
    if (all.size() != 2) return bad;
    key_line = all[1];
  }
  auto bytes = decode_bytes(key_line);
  // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the Ed25519 key; the copies
  // below use offsets 2 and 10.
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return bad;
  PublicKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.key.data(), bytes->data() + 10, 32);
  return key;
}

Outcome<Signature> read_signature(std::string_view text) {
  std::string owned(trim(text));
  if (owned.rfind(kUntrusted, 0) != 0) {
    auto file = base64_decode(owned);
    if (!file) return Failure{kMalformed};
    owned = *file;
  }
  auto all = lines(owned);
  // Exactly four lines are required, so text added after the global signature is rejected, not
  // ignored.
  if (all.size() != 4 || all[0].rfind(kUntrusted, 0) != 0 || all[2].rfind(kTrusted, 0) != 0) {
    return Failure{kMalformed};
  }
  auto sig = decode_bytes(all[1]);
  auto global = decode_bytes(all[3]);
  // The signature line holds 2 + 8 + 64 = 74 bytes, and the global signature is a bare 64.
  // Checking both first keeps the copies below within bounds.
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return Failure{kMalformed};
  Signature out;
  if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
    out.prehashed = false;
  } else if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
    out.prehashed = true;
  } else {
    return Failure{"the update's signature uses an unknown algorithm"};
  }
  std::memcpy(out.key_id.data(), sig->data() + 2, 8);
  std::memcpy(out.signature.data(), sig->data() + 10, 64);
  // Only the text after the prefix is kept, because that is what the global signature covers.
  out.trusted_comment = std::string(all[2].substr(kTrusted.size()));
  std::memcpy(out.global_signature.data(), global->data(), 64);
  return out;
}

Outcome<Done> verify(std::span<const std::uint8_t> message, const Signature& signature,
                     const PublicKey& key) {
  if (!initialised()) return Failure{"the signature library could not start"};
  // The key id only identifies the key and proves nothing; comparing it first gives a clearer
  // error than a failed signature check.
  if (signature.key_id != key.key_id) {
    return Failure{
        "the update's signature was made with another key than the configured public key"};
  }
  // Declared outside the branch because `message` may point into it until the check below. The
  // full 64 bytes are used, as the prehashed form requires.
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  if (signature.prehashed) {
    crypto_generichash(hash.data(), hash.size(), message.data(), message.size(), nullptr, 0);
    message = hash;
  }
  if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(),
                                  key.key.data()) != 0) {
    return Failure{
        "the update package's signature did not verify against the configured public key"};
  }
  // The global signature is made over the 64 signature bytes followed directly by the comment
  // text. This ties the comment to this signature, so it cannot be swapped for one from another
  // release.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0) {
    return Failure{"the update signature's trusted comment did not verify"};
  }
  return Done{};
}

Outcome<Done> verify_file(const std::filesystem::path& path, const Signature& signature,
                          const PublicKey& key) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Failure{"cannot read the downloaded update to check its signature"};
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return Failure{"cannot read the downloaded update to check its signature"};
  }
  std::size_t size = static_cast<std::size_t>(info.st_size);
  // Mapping zero bytes fails, so an empty file is verified as an empty message instead.
  if (size == 0) {
    ::close(fd);
    return verify({}, signature, key);
  }
  // The mapping stays valid after the descriptor is closed, but must last until `verify` returns,
  // since the span points into it.
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return Failure{"cannot read the downloaded update to check its signature"};
  auto result = verify({static_cast<const std::uint8_t*>(map), size}, signature, key);
  ::munmap(map, size);
  return result;
}

}  // namespace quillmar::plugins::updater
