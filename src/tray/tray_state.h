// The agent's state as the page reports it to the tray, and its strict reader.
#pragma once

#include <string>
#include <vector>

#include "shell/bridge/expected.h"
#include "shell/bridge/strict_json.h"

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

// Reads the report at `pointer` of a parsed argument ("" for the whole document): an object whose
// four fields are each optional, or a positional array. Keys other than the fields are ignored
// whatever their value, also when they repeat; a repeated field is refused ("duplicate field
// `version`"), and so is an overlong array, before its items are read.
shell::Expected<TrayState> read_tray_state(const shell::StrictJson& doc,
                                           const std::string& pointer = "");

}  // namespace quillmar::tray
