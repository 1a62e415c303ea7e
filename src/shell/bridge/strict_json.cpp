#include "shell/bridge/strict_json.h"

#include <vector>

namespace quillmar::shell {
namespace {

using Json = nlohmann::ordered_json;

std::string escape_pointer_token(const std::string& key) {
  std::string out;
  for (char c : key) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}

class Builder : public nlohmann::json_sax<Json> {
 public:
  explicit Builder(StrictJson& out) : out_(out) {}

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(v)); }
  bool binary(binary_t& v) override { return put(Json::binary(v)); }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    Frame& top = stack_.back();
    if (top.value->contains(k)) out_.duplicates.emplace(top.pointer, k);
    top.key = k;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error_ = e.what();
    return false;
  }
  const std::string& error() const { return error_; }

 private:
  struct Frame {
    Json* value;
    std::string pointer;
    std::string key;
  };

  // Places a value in the current container and answers where it landed and its pointer.
  std::pair<Json*, std::string> place(Json value) {
    if (stack_.empty()) {
      out_.value = std::move(value);
      return {&out_.value, ""};
    }
    Frame& top = stack_.back();
    if (top.value->is_object()) {
      (*top.value)[top.key] = std::move(value);
      return {&(*top.value)[top.key], top.pointer + "/" + escape_pointer_token(top.key)};
    }
    top.value->push_back(std::move(value));
    return {&top.value->back(), top.pointer + "/" + std::to_string(top.value->size() - 1)};
  }
  bool put(Json value) {
    place(std::move(value));
    return true;
  }
  bool open(Json container) {
    auto [where, pointer] = place(std::move(container));
    stack_.push_back({where, std::move(pointer), {}});
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  StrictJson& out_;
  std::vector<Frame> stack_;
  std::string error_;
};

}  // namespace

const std::string* StrictJson::duplicate_in(const std::string& pointer) const {
  auto it = duplicates.lower_bound({pointer, std::string()});
  if (it != duplicates.end() && it->first == pointer) return &it->second;
  return nullptr;
}

Expected<StrictJson> parse_json_strict(std::string_view text) {
  StrictJson out;
  Builder builder(out);
  bool ok = Json::sax_parse(text.begin(), text.end(), &builder);
  if (!ok) return Error{builder.error().empty() ? std::string("invalid JSON") : builder.error()};
  return out;
}

std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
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
