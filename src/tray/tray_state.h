// The agent's state as the page reports it to the tray, and its strict JSON reader.
#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillmar::tray {

struct TrayRunner {
  std::string modality;
  std::string model;
  std::string state;
  bool operator==(const TrayRunner&) const = default;
};

struct TrayState {
  bool reachable = false;
  std::string version;
  std::vector<TrayRunner> runners;
  std::vector<std::string> sessions;
  bool operator==(const TrayState&) const = default;
};

// A read value, or the reader's failure text.
template <class T>
using ReadResult = std::variant<T, std::string>;

// Reads an object (known keys only, unknown keys ignored) or a positional array.
ReadResult<TrayState> read_tray_state(const nlohmann::json& value);
ReadResult<std::vector<TrayRunner>> read_tray_runners(const nlohmann::json& value);

// Answers the first key repeated directly inside the object at a JSON pointer (relative to the
// value being read, "" for the value itself), or null when none is.
using RepeatedKeyIn = std::function<const std::string*(const std::string& pointer)>;

// Reads a value whose parser noted its repeated keys. Any repeated key of the state or of a
// runner object, known or not, refuses that object before its members are read, and an overlong
// array is refused before its items are read.
ReadResult<TrayState> read_tray_state(const nlohmann::ordered_json& value,
                                      const RepeatedKeyIn& repeated_in);

// Reads the argument from its JSON text. Unlike a parsed value, the text can repeat a key;
// a repeated field is refused ("duplicate field `version`").
ReadResult<TrayState> read_tray_state_text(std::string_view json_text);

}  // namespace quillmar::tray
