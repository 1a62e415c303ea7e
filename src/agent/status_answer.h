// The agent's answer to GET /api/status, as the native side reads it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmar::agent {

struct StatusAnswer {
  std::string daemonVersion;  // "" when the key is absent
};

// Reads the body strictly: it must be one JSON object, optionally surrounded by white space.
// Keys other than `daemonVersion` are ignored whatever they hold; a `daemonVersion` that is not a
// string, a second `daemonVersion`, invalid JSON or trailing text make the answer unreadable.
std::optional<StatusAnswer> read_status_answer(std::string_view body);

}  // namespace quillmar::agent
