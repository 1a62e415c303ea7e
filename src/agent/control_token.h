// The agent's control token: the trimmed text of ~/.quillmar/control-token, read afresh on every
// use and sent as "Authorization: Bearer <token>".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillmar::agent {

// Reads the token under the home directory named by HOME. Absent when HOME is unset or empty, the
// file is missing, unreadable or not valid UTF-8, or its text is blank.
std::optional<std::string> read_control_token();

// The same, under the given home directory (absent: no home directory).
std::optional<std::string> read_control_token_at(const std::optional<std::filesystem::path>& home);

// The token held by a file's bytes: Unicode white space trimmed at both ends; absent when the
// bytes are not valid UTF-8 or nothing is left.
std::optional<std::string> token_from_file_text(std::string_view bytes);

// Removes Unicode white space (line ends included) at both ends of valid UTF-8 text.
std::string_view trim_unicode_whitespace(std::string_view text);

// True when the text may stand in an HTTP header value: no control character other than tab.
bool usable_as_header_value(std::string_view text);

}  // namespace quillmar::agent
