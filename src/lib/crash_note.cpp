/*
 * Keeps a short crash note on disk until the application picks it up. The panic hook and the
 * page-ended path both shape their text with note_message and hand it to write_note_if_none, which
 * creates the file only when none exists. take_window_crash later reads, removes and returns it,
 * which makes room for the next note. The file is the only state the two sides share.
 */
#include "lib/crash_note.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace quillmar::app {
namespace {

// Decodes one UTF-8 scalar at `i`; returns its length, or 0 when the bytes there are not valid.
std::size_t decode(std::string_view s, std::size_t i, char32_t& out) {
  // Plain char may be signed, so bytes are widened as unsigned before the comparisons and masks
  // below.
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t len;
  // The smallest value that needs this length. It refuses overlong forms: C0 AF decodes to 0x2F,
  // which is below 0x80.
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, out = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, out = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, out = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text is invalid, and this check keeps the loop below
  // inside the view.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    out = (out << 6) | (byte(i + k) & 0x3F);
  }
  if (out < min || out > 0x10FFFF || (out >= 0xD800 && out <= 0xDFFF)) return 0;
  return len;
}

// A fixed list, so trimming does not depend on the locale.
bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Replaces invalid bytes by U+FFFD so the note is always UTF-8.
std::string make_valid(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    char32_t c;
    std::size_t n = decode(s, i, c);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Skips a single byte, so decoding resumes at the very next one: "a", FF, "b" becomes "a",
      // U+FFFD, "b".
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    std::size_t n = decode(text, i, c);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  // Scalars are decoded from the front; the last non-space scalar's end marks the cut.
  std::size_t start = text.size(), end = 0;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    std::size_t n = decode(text, i, c);
    // An invalid byte counts as a one-byte non-space, which keeps it in the result and the loop
    // moving.
    if (n == 0) n = 1, c = 0xFFFD;
    if (!is_unicode_whitespace(c)) {
      if (start == text.size()) start = i;
      end = i + n;
    }
    i += n;
  }
  if (start == text.size()) return {};
  return text.substr(start, end - start);
}

std::optional<std::filesystem::path> window_crash_path_for(const char* home) {
  if (!home) return std::nullopt;
  return std::filesystem::path(home) / ".quillmar" / "window-crash.txt";
}

std::optional<std::filesystem::path> window_crash_path() {
  return window_crash_path_for(std::getenv("HOME"));
}

std::string note_message(const std::optional<std::string>& payload) {
  if (!payload) return "(no message)";
  std::string text = make_valid(*payload);
  std::string_view first(text);
  // The cut comes before trimming, so a payload that begins with a line break gives an empty
  // message, not its second line.
  if (auto nl = first.find('\n'); nl != std::string_view::npos) {
    first = first.substr(0, nl);
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  }
  first = trim_unicode_whitespace(first);
  std::size_t i = 0, count = 0;
  // Counts scalars rather than bytes, so the limit never splits a character: 400 three-byte
  // characters keep 1200 bytes.
  while (i < first.size() && count < 400) {
    char32_t c;
    std::size_t n = decode(first, i, c);
    i += n ? n : 1;
    ++count;
  }
  return std::string(first.substr(0, i));
}

std::string compose_crash_note(const shell::PanicInfo& info) {
  std::string_view file(info.file);
  if (auto cut = file.find_last_of("/\\"); cut != std::string_view::npos)
    file = file.substr(cut + 1);
  return "window panicked: " + note_message(info.message) + " (" + std::string(file) + ":" +
         std::to_string(info.line) + ") on thread " + info.thread;
}

namespace {

// Writes `note` unless a note is waiting; every error is ignored.
void write_note_if_none(const std::string& note) {
  auto path = window_crash_path();
  if (!path) return;
  std::error_code ec;
  if (std::filesystem::exists(*path, ec)) return;  // the waiting note stays
  if (path->has_parent_path()) {
    std::filesystem::create_directories(path->parent_path(), ec);
    if (ec) return;
  }
  // O_EXCL: a note that appeared meanwhile (a panic on another thread) is never replaced.
  int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return;
  const char* data = note.data();
  std::size_t left = note.size();
  while (left > 0) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; a signal
    // merely causes a retry.
    ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace

void write_crash_note(const shell::PanicInfo& info) {
  write_note_if_none(compose_crash_note(info));
}

std::string compose_page_ended_note(const std::string& reason) {
  return "window web process " + note_message(reason);
}

void write_page_ended_note(const std::string& reason) {
  try {
    write_note_if_none(compose_page_ended_note(reason));
  } catch (...) {
    // Like the panic hook, the note never raises anything of its own.
  }
}

shell::PanicHook window_crash_hook(shell::PanicHook previous) {
  return [previous = std::move(previous)](const shell::PanicInfo& info) {
    try {
      write_crash_note(info);
    } catch (...) {
      // The hook never raises anything of its own.
    }
    // Stands outside the try block, so the previous hook runs whether or not the note could be
    // written.
    if (previous) previous(info);
  };
}

std::optional<std::string> take_window_crash() {
  auto path = window_crash_path();
  if (!path) return std::nullopt;
  int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  // Checks the descriptor that will be read, not the path again; a directory opens read-only
  // without error and is turned away here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string text;
  char buf[4096];
  bool failed = false;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Returns before the removal, so a note that could not be read as UTF-8 stays on disk.
  if (failed || !is_valid_utf8(text)) return std::nullopt;
  std::error_code ec;
  // Removed before the blank check, so a file holding only whitespace is cleared too and cannot
  // hold back later notes.
  std::filesystem::remove(*path, ec);
  std::string_view trimmed = trim_unicode_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace quillmar::app
