/*
 * Converts between a program path and its Exec form in one pass each way, handling the argument
 * quoting and the string-value escaping together instead of in two steps.
 */
#include "shell/plugins/autostart/desktop_exec.h"

#include <glib.h>

namespace quillmar::shell {

std::optional<std::string> quote_exec_argument(std::string_view path) {
  std::string out = "\"";
  for (char c : path) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '"':
      case '`':
      case '$':
        // `$` is stored as `\\$`: undoing the string escapes leaves `\$`, and undoing the quoting
        // leaves `$`.
        out += "\\\\";
        out += c;
        break;
      // Both layers double a backslash, so one becomes four.
      case '\\': out += "\\\\\\\\"; break;
      case '%': out += "%%"; break;
      default:
        // The cast matters where `char` is signed: bytes of a UTF-8 letter would be negative there
        // and be refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
        out += c;
    }
  }
  out += '"';
  return out;
}

std::string unquote_exec_argument(std::string_view value) {
  // The length check keeps a lone `"` from counting as both the opening and the closing quote.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  std::string out;
  for (std::size_t i = 0; i < value.size();) {
    std::string_view rest = value.substr(i);
    // All four are taken at once. Otherwise, for a path with a backslash followed by `t`, the last
    // one could pair with the `t` and be read as a tab.
    if (rest.starts_with("\\\\\\\\")) {
      out += '\\';
      i += 4;
    } else if (rest.size() >= 3 && rest.starts_with("\\\\") &&
               (rest[2] == '"' || rest[2] == '`' || rest[2] == '$')) {
      out += rest[2];
      i += 3;
    } else if (rest.starts_with("\\t")) {
      out += '\t';
      i += 2;
    } else if (rest.starts_with("%%")) {
      out += '%';
      i += 2;
    } else {
      out += value[i];
      i += 1;
    }
  }
  return out;
}

std::string exec_path_refusal(std::string_view path) {
  return "the path " + lossy_utf8(path) +
         " holds a line break or another control character and cannot be written into a desktop "
         "entry";
}

std::string lossy_utf8(std::string_view bytes) {
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

}  // namespace quillmar::shell
