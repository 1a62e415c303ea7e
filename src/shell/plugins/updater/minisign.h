// Minisign public keys and signatures, and their verification with libsodium.
//
// A signature file has four lines: an untrusted comment, the signature (algorithm "Ed" over the
// file itself, or "ED" over its BLAKE2b-512 hash), a trusted comment, and a global signature
// over the signature and the trusted comment. Both signatures must verify.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/plugins/http/outcome.h"

namespace quillmar::plugins::updater {

using plugins::Done;
using plugins::Failure;
using plugins::Outcome;

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signed message is the BLAKE2b-512 hash of the file
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Reads a public key given as the base64 text of a whole public-key file (as the configuration
// holds it), as the file's text itself, or as its key line alone.
Outcome<PublicKey> read_public_key(std::string_view text);

// Reads a signature given as the signature file's text or as the base64 text of that file.
Outcome<Signature> read_signature(std::string_view text);

// Verifies `message` (the whole package) against the signature and the key.
Outcome<Done> verify(std::span<const std::uint8_t> message, const Signature& signature,
                     const PublicKey& key);

// Verifies the file at `path` without reading it into memory.
Outcome<Done> verify_file(const std::filesystem::path& path, const Signature& signature,
                          const PublicKey& key);

// Standard base64 (with padding), used for the manifest's signature field.
std::string base64_encode(std::span<const std::uint8_t> bytes);
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace quillmar::plugins::updater
