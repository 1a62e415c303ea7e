// The agent's state as the page reports it to the tray, and its strict JSON reader.
#pragma once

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

// Reads the argument from its JSON text. Unlike a parsed value, the text can repeat a key;
// a repeated field is refused ("duplicate field `version`").
ReadResult<TrayState> read_tray_state_text(std::string_view json_text);

}  // namespace quillmar::tray
