/*
 * Builds a JSON document while noting repeated keys under the address of the object they occur in,
 * and words type mismatches for error texts.
 */
#include "shell/bridge/strict_json.h"

#include "shell/json/json_reader.h"

namespace quillmar::shell {
namespace {

using Json = nlohmann::ordered_json;

// A JSON value holds its object through a pointer, so this address survives a move of the value.
const void* storage_of(const Json& object) { return object.get_ptr<const Json::object_t*>(); }

}  // namespace

const std::vector<std::string>& StrictJson::repeated_keys(const Json& object) const {
  // Gives the reference something lasting to point to when there are no notes.
  static const std::vector<std::string> none;
  if (!object.is_object()) return none;
  auto it = repeats_.find(storage_of(object));
  return it == repeats_.end() ? none : it->second;
}

Expected<StrictJson> parse_json_strict(std::string_view text) {
  StrictJson out;
  // The builder writes straight into `out`; the callback files each repeated key under its object.
  json_detail::DomBuilder<Json> builder(
      out.value,
      [&out](const Json& object, const std::string& key) {
        out.repeats_[storage_of(object)].push_back(key);
      },
      &out.replaced_);
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
    // The builder may have stopped without a text of its own.
    return Error{builder.error().empty() ? std::string("invalid JSON") : builder.error()};
  }
  return out;
}

std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    // `dump` adds the quotes and escapes, so strings get no backticks.
    case Json::value_t::string: return "string " + value.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_json(value) + ", expected " + std::string(expected);
}

}  // namespace quillmar::shell
