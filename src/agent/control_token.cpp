/*
 * Turns the raw bytes of a token file into a string, or into nothing when no token can be had. The
 * reading functions narrow down to one path: HOME gives a directory, the directory a file, and the
 * file's bytes are checked as UTF-8 and then trimmed at both ends. The check must come before the
 * trim, because the decoding helpers go by lead bytes and do not validate. Whether the text may
 * stand in a header is a separate question, left to whoever sends it.
 */
#include "agent/control_token.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "lib/process/child_process.h"

namespace quillmar::agent {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Goes by the lead byte alone, so it holds just for the first byte of a valid sequence: 0xE3 gives
// 3, 0xC2 gives 2.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return 2;
}

char32_t decode(std::string_view s, std::size_t at, std::size_t len) {
  auto b = [&](std::size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(s[at + k]));
  };
  switch (len) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto len = sequence_length(static_cast<unsigned char>(text[begin]));
    if (begin + len > text.size() || !is_white_space(decode(text, begin, len))) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Steps back over continuation bytes (10xxxxxx) to the lead byte: for a trailing E3 80 80 it
    // stops at E3, and the three bytes decode to U+3000, which is trimmed.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!is_white_space(decode(text, start, end - start))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::optional<std::string> token_from_file_text(std::string_view bytes) {
  if (!process::is_valid_utf8(bytes)) return std::nullopt;
  auto token = trim_unicode_whitespace(bytes);
  if (token.empty()) return std::nullopt;
  return std::string(token);
}

std::optional<std::string> read_control_token_at(const std::optional<std::filesystem::path>& home) {
  if (!home) return std::nullopt;
  auto file = *home / ".quillmar" / "control-token";
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  bool failed = false;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      failed = true;  // for instance a directory in the file's place
      break;
    }
  }
  ::close(fd);
  if (failed) return std::nullopt;
  return token_from_file_text(bytes);
}

std::optional<std::string> read_control_token() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  return read_control_token_at(std::filesystem::path(home));
}

bool usable_as_header_value(std::string_view text) {
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    // Bytes from 0x80 up pass, so non-ASCII text is accepted, while a line break left inside the
    // text is refused.
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

}  // namespace quillmar::agent
