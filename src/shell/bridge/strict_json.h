// A JSON reader that notes repeated keys instead of silently keeping one of them.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/bridge/expected.h"

namespace quillmar::shell {

struct StrictJson {
  StrictJson() = default;
  // Moves only: a copy's objects would have storage of their own, unknown to the notes below.
  StrictJson(StrictJson&&) = default;
  StrictJson& operator=(StrictJson&&) = default;
  StrictJson(const StrictJson&) = delete;
  StrictJson& operator=(const StrictJson&) = delete;

  // The value holds each repeated key's last occurrence.
  nlohmann::ordered_json value;

  // The keys that repeat directly inside `object`, a value within `value`: one entry for every
  // occurrence after a key's first, in document order. Empty when none repeats.
  const std::vector<std::string>& repeated_keys(const nlohmann::ordered_json& object) const;

 private:
  friend Expected<StrictJson> parse_json_strict(std::string_view text);
  // Keyed by the object's storage, which stays put while the value moves; the values that
  // repeated keys replaced are kept, so that no other object can take over their storage.
  std::unordered_map<const void*, std::vector<std::string>> repeats_;
  std::vector<nlohmann::ordered_json> replaced_;
};

// Reads outside JSON under the same nesting limit as `parse_json`.
Expected<StrictJson> parse_json_strict(std::string_view text);

// How a JSON value is named in type-mismatch texts: "string \"x\"", "integer `5`", "boolean
// `true`", "floating point `1.5`", "null", "sequence", "map".
std::string describe_json(const nlohmann::ordered_json& value);

// "invalid type: <described value>, expected <expected>".
std::string invalid_type(const nlohmann::ordered_json& value, std::string_view expected);

}  // namespace quillmar::shell
