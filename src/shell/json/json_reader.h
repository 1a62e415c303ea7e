// Reading JSON that comes from outside the process: the page, the agent and the update host.
//
// Every such document is read by one pass of nlohmann's parser, which itself never recurses, into
// a value built by the builder below. The builder refuses a document whose arrays and objects nest
// deeper than `kMaxJsonDepth` as the offending one opens, so nothing deeper is ever built, and
// what is built can then be copied, written, compared and destroyed (all recursive) safely.
// Members are placed by an index rather than by searching the object, so reading stays
// proportional to the input's size (times the logarithm of an object's key count).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/bridge/expected.h"

namespace quillmar::shell {

inline constexpr std::size_t kMaxJsonDepth = 128;

// The refusal of a document that nests deeper than `kMaxJsonDepth`.
std::string too_deep_text();

// Reads a whole document. A key repeated within an object keeps its last value; `repeated_key`,
// when given, tells whether any key repeated. The error is the parser's description, or
// `too_deep_text()`.
Expected<nlohmann::json> parse_json(std::string_view text, bool* repeated_key = nullptr);

// A JSON number used as a count or a time in milliseconds: at most 2^31 - 1 however large the
// number, and 0 for a negative one (a cast of a double beyond the range of `long` is undefined).
inline long clamped_count(double value) {
  if (!(value > 0)) return 0;
  return value >= 2147483647.0 ? 2147483647L : static_cast<long>(value);
}

namespace json_detail {

// Builds a `Json` value (nlohmann::json or nlohmann::ordered_json) from the parser's events.
template <class Json>
class DomBuilder : public nlohmann::json_sax<Json> {
 public:
  using Sax = nlohmann::json_sax<Json>;
  using typename Sax::binary_t;
  using typename Sax::number_float_t;
  using typename Sax::number_integer_t;
  using typename Sax::number_unsigned_t;
  using typename Sax::string_t;
  // Told of each repetition of a key directly inside `object`.
  using RepeatHandler = std::function<void(const Json& object, const std::string& key)>;

  // A value a repeated key replaces is moved to `replaced` when given (so that no later value
  // can reuse its storage), else destroyed.
  explicit DomBuilder(Json& root, RepeatHandler on_repeat = nullptr,
                      std::vector<Json>* replaced = nullptr)
      : root_(root), on_repeat_(std::move(on_repeat)), replaced_(replaced) {}

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    stack_.back().key = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error_ = e.what();
    return false;
  }

  const std::string& error() const { return error_; }
  std::size_t depth() const { return stack_.size(); }

 private:
  static constexpr bool kOrdered = std::is_same_v<Json, nlohmann::ordered_json>;
  struct Frame {
    Json* value;
    std::string key;
    // An ordered object is a vector of pairs with a constant key, which a growing vector copies
    // (deeply) instead of moving. Its members are gathered here and moved in once it closes, and
    // found through the index instead of by a search.
    std::vector<std::pair<std::string, Json>> members;
    std::map<std::string, std::size_t, std::less<>> index;
  };

  Json* place(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Frame& top = stack_.back();
    if (top.value->is_array()) {
      top.value->push_back(std::move(value));
      return &top.value->back();
    }
    Json* slot = nullptr;
    if constexpr (kOrdered) {
      auto [at, added] = top.index.try_emplace(top.key, top.members.size());
      if (added) {
        top.members.emplace_back(std::move(top.key), std::move(value));
        return &top.members.back().second;
      }
      slot = &top.members[at->second].second;
    } else {
      auto& object = *top.value->template get_ptr<typename Json::object_t*>();
      auto [at, added] = object.try_emplace(top.key);
      if (added) {
        at->second = std::move(value);
        return &at->second;
      }
      slot = &at->second;
    }
    if (on_repeat_) on_repeat_(*top.value, top.key);
    if (replaced_) replaced_->push_back(std::move(*slot));
    *slot = std::move(value);
    return slot;
  }
  bool put(Json value) {
    place(std::move(value));
    return true;
  }
  bool open(Json container) {
    if (stack_.size() >= kMaxJsonDepth) {
      error_ = too_deep_text();
      return false;
    }
    stack_.push_back(Frame{place(std::move(container)), {}, {}, {}});
    return true;
  }
  bool close() {
    if constexpr (kOrdered) {
      Frame& top = stack_.back();
      if (top.value->is_object()) {
        auto& members = static_cast<typename Json::object_t::Container&>(
            *top.value->template get_ptr<typename Json::object_t*>());
        members.reserve(top.members.size());
        for (auto& [key, value] : top.members)
          members.emplace_back(std::move(key), std::move(value));
      }
    }
    stack_.pop_back();
    return true;
  }

  Json& root_;
  RepeatHandler on_repeat_;
  std::vector<Json>* replaced_;
  // The open containers. A container (or its gathered members) grows only while it is the
  // innermost open one, so the pointers stay valid.
  std::vector<Frame> stack_;
  std::string error_;
};

}  // namespace json_detail
}  // namespace quillmar::shell
