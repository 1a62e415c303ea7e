// Writing a program path into the Exec key of a desktop entry.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmar::shell {

// The path as one double-quoted Exec argument, escaped so that desktop launchers read back exactly
// this one argument: the quoting escapes `"`, `` ` ``, `$` and `\`, the string-value escaping then
// doubles every backslash, a tab becomes `\t`, and `%` is doubled so it is no field code. A path
// holding a line break or another control character cannot be written (a line break would start a
// new key); the answer is then none.
std::optional<std::string> quote_exec_argument(std::string_view path);

// Reverses `quote_exec_argument` for one quoted argument (the surrounding quotes optional).
// Text written without escaping comes back unchanged unless it holds one of the escapes.
std::string unquote_exec_argument(std::string_view value);

// Error text for a path that `quote_exec_argument` refuses.
std::string exec_path_refusal(std::string_view path);

// Bytes that are not valid UTF-8 replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace quillmar::shell
