// A JSON reader that notes repeated keys instead of silently keeping one of them.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "shell/bridge/expected.h"

namespace quillmar::shell {

struct StrictJson {
  nlohmann::ordered_json value;
  // (JSON pointer of the object, key) for every key that appears more than once in that object.
  // The value holds the key's last occurrence.
  std::set<std::pair<std::string, std::string>> duplicates;

  // The first key repeated directly inside the object at `pointer`, if any.
  const std::string* duplicate_in(const std::string& pointer) const;
};

Expected<StrictJson> parse_json_strict(std::string_view text);

// How a JSON value is named in type-mismatch texts: "string \"x\"", "integer `5`", "boolean
// `true`", "floating point `1.5`", "null", "sequence", "map".
std::string describe_json(const nlohmann::ordered_json& value);

// "invalid type: <described value>, expected <expected>".
std::string invalid_type(const nlohmann::ordered_json& value, std::string_view expected);

}  // namespace quillmar::shell
