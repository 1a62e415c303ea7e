/*
 * Runs nlohmann's event parser over the text with a DomBuilder as its receiver, and turns a
 * refusal into an Error.
 */
#include "shell/json/json_reader.h"

namespace quillmar::shell {

std::string too_deep_text() {
  return "the JSON nests deeper than " + std::to_string(kMaxJsonDepth) + " levels";
}

Expected<nlohmann::json> parse_json(std::string_view text, bool* repeated_key) {
  nlohmann::json value;
  bool repeated = false;
  json_detail::DomBuilder<nlohmann::json> builder(
      value, [&repeated](const nlohmann::json&, const std::string&) { repeated = true; });
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder)) {
    return Error{builder.error().empty() ? std::string("invalid JSON") : builder.error()};
  }
  // Written only on success; a refused document leaves the caller's flag as it was.
  if (repeated_key) *repeated_key = repeated;
  return value;
}

}  // namespace quillmar::shell
