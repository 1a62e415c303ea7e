#include "tray/tray_state.h"

#include <array>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

namespace quillmar::tray {
namespace {

using nlohmann::json;

enum class Kind { Null, Bool, Number, String, Array, Object, Other };

// A parsed value that keeps object members in document order, repeats included, so that the
// reader can refuse a repeated field.
struct Node {
  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;  // a string's value, or a number's description
  std::vector<Node> items;
  std::vector<std::pair<std::string, Node>> members;
};

std::string pointer_token(const std::string& key) {
  std::string out;
  for (char c : key) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}

// Adapters give the reader one view of every value kind. A parsed value cannot hold a repeated
// key itself, so its parser's note of repeats comes along, keyed by JSON pointer.
template <class J>
struct JsonView {
  const J& v;
  const RepeatedKeyIn* repeated = nullptr;
  std::string pointer;

  Kind kind() const {
    switch (v.type()) {
      case J::value_t::null: return Kind::Null;
      case J::value_t::boolean: return Kind::Bool;
      case J::value_t::number_integer:
      case J::value_t::number_unsigned:
      case J::value_t::number_float: return Kind::Number;
      case J::value_t::string: return Kind::String;
      case J::value_t::array: return Kind::Array;
      case J::value_t::object: return Kind::Object;
      default: return Kind::Other;
    }
  }
  bool boolean() const { return v.template get<bool>(); }
  const std::string& string() const { return v.template get_ref<const std::string&>(); }
  std::size_t size() const { return v.size(); }
  JsonView at(std::size_t i) const { return JsonView{v[i], repeated, child(std::to_string(i))}; }
  // The command reader refuses an overlong array before reading its items.
  bool length_first() const { return repeated != nullptr; }
  std::optional<std::string> repeated_key() const {
    if (!repeated || !*repeated) return std::nullopt;
    if (const std::string* key = (*repeated)(pointer)) return *key;
    return std::nullopt;
  }
  template <class F>
  std::optional<std::string> each_member(F&& f) const {
    for (const auto& [key, value] : v.items()) {
      if (auto err = f(key, JsonView{value, repeated, child(pointer_token(key))})) return err;
    }
    return std::nullopt;
  }
  std::string number_text() const {
    if (v.is_number_float()) return "floating point `" + v.dump() + "`";
    return "integer `" + v.dump() + "`";
  }

 private:
  std::string child(const std::string& token) const {
    return repeated ? pointer + "/" + token : std::string();
  }
};

struct NodeView {
  const Node& n;
  Kind kind() const { return n.kind; }
  bool boolean() const { return n.boolean; }
  const std::string& string() const { return n.text; }
  std::size_t size() const { return n.items.size(); }
  NodeView at(std::size_t i) const { return NodeView{n.items[i]}; }
  template <class F>
  std::optional<std::string> each_member(F&& f) const {
    for (const auto& [key, value] : n.members) {
      if (auto err = f(key, NodeView{value})) return err;
    }
    return std::nullopt;
  }
  bool length_first() const { return false; }
  std::optional<std::string> repeated_key() const { return std::nullopt; }
  std::string number_text() const { return n.text; }
};

template <class V>
std::string describe(const V& v) {
  switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return v.boolean() ? "boolean `true`" : "boolean `false`";
    case Kind::Number: return v.number_text();
    case Kind::String: return "string " + json(v.string()).dump();
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
    default: return "unexpected value";
  }
}

template <class V>
std::string invalid_type(const V& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t n) {
  return "invalid length " + std::to_string(n) + ", expected fewer elements in array";
}

std::string duplicate_field(std::string_view name) {
  return "duplicate field `" + std::string(name) + "`";
}

template <class V>
std::optional<std::string> read_string(const V& v, std::string& out) {
  if (v.kind() != Kind::String) return invalid_type(v, "a string");
  out = v.string();
  return std::nullopt;
}

template <class V>
std::optional<std::string> read_bool(const V& v, bool& out) {
  if (v.kind() != Kind::Bool) return invalid_type(v, "a boolean");
  out = v.boolean();
  return std::nullopt;
}

template <class V>
std::optional<std::string> read_strings(const V& v, std::vector<std::string>& out) {
  if (v.kind() != Kind::Array) return invalid_type(v, "a sequence");
  std::vector<std::string> list(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (auto err = read_string(v.at(i), list[i])) return err;
  }
  out = std::move(list);
  return std::nullopt;
}

template <class V>
std::optional<std::string> read_runner(const V& v, TrayRunner& out) {
  TrayRunner runner;
  std::array<std::string*, 3> fields{&runner.modality, &runner.model, &runner.state};
  if (v.kind() == Kind::Array) {
    std::size_t n = v.size();
    if (v.length_first() && n > fields.size()) return invalid_length(n);
    for (std::size_t i = 0; i < n && i < fields.size(); ++i) {
      if (auto err = read_string(v.at(i), *fields[i])) return err;
    }
    if (n > fields.size()) return invalid_length(n);
  } else if (v.kind() == Kind::Object) {
    if (auto key = v.repeated_key()) return duplicate_field(*key);
    static constexpr std::array<std::string_view, 3> names{"modality", "model", "state"};
    std::array<bool, 3> seen{};
    auto err = v.each_member([&](const std::string& key, const V& value) -> std::optional<std::string> {
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (key == names[i]) {
          if (seen[i]) return duplicate_field(names[i]);
          seen[i] = true;
          return read_string(value, *fields[i]);
        }
      }
      return std::nullopt;
    });
    if (err) return err;
  } else {
    return invalid_type(v, "struct TrayRunner");
  }
  out = std::move(runner);
  return std::nullopt;
}

template <class V>
std::optional<std::string> read_runners(const V& v, std::vector<TrayRunner>& out) {
  if (v.kind() != Kind::Array) return invalid_type(v, "a sequence");
  std::vector<TrayRunner> list(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (auto err = read_runner(v.at(i), list[i])) return err;
  }
  out = std::move(list);
  return std::nullopt;
}

template <class V>
std::optional<std::string> read_field(std::size_t index, const V& v, TrayState& s) {
  switch (index) {
    case 0: return read_bool(v, s.reachable);
    case 1: return read_string(v, s.version);
    case 2: return read_runners(v, s.runners);
    default: return read_strings(v, s.sessions);
  }
}

template <class V>
ReadResult<TrayState> read_state(const V& v) {
  static constexpr std::array<std::string_view, 4> names{"reachable", "version", "runners",
                                                         "sessions"};
  TrayState state;
  if (v.kind() == Kind::Array) {
    std::size_t n = v.size();
    if (v.length_first() && n > names.size()) return invalid_length(n);
    for (std::size_t i = 0; i < n && i < names.size(); ++i) {
      if (auto err = read_field(i, v.at(i), state)) return *err;
    }
    if (n > names.size()) return invalid_length(n);
    return state;
  }
  if (v.kind() != Kind::Object) return invalid_type(v, "struct TrayState");
  if (auto key = v.repeated_key()) return duplicate_field(*key);
  std::array<bool, 4> seen{};
  auto err = v.each_member([&](const std::string& key, const V& value) -> std::optional<std::string> {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (key == names[i]) {
        if (seen[i]) return duplicate_field(names[i]);
        seen[i] = true;
        return read_field(i, value, state);
      }
    }
    return std::nullopt;
  });
  if (err) return *err;
  return state;
}

// Builds a Node tree from SAX events. Nesting is limited so that neither building nor
// destroying the tree can exhaust the stack.
class NodeBuilder : public nlohmann::json_sax<json> {
 public:
  static constexpr std::size_t kMaxDepth = 128;

  Node root;
  std::string error;

  bool null() override { return put(Node{}); }
  bool boolean(bool b) override {
    Node n;
    n.kind = Kind::Bool;
    n.boolean = b;
    return put(std::move(n));
  }
  bool number_integer(number_integer_t v) override { return number("integer `" + std::to_string(v) + "`"); }
  bool number_unsigned(number_unsigned_t v) override { return number("integer `" + std::to_string(v) + "`"); }
  bool number_float(number_float_t, const string_t& s) override { return number("floating point `" + s + "`"); }
  bool string(string_t& s) override {
    Node n;
    n.kind = Kind::String;
    n.text = std::move(s);
    return put(std::move(n));
  }
  bool binary(binary_t&) override { return put(Node{Kind::Other}); }
  bool start_object(std::size_t) override { return open(Kind::Object); }
  bool key(string_t& k) override {
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Kind::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = e.what();
    return false;
  }

 private:
  bool number(std::string text) {
    Node n;
    n.kind = Kind::Number;
    n.text = std::move(text);
    return put(std::move(n));
  }
  Node* place(Node n) {
    if (stack_.empty()) {
      root = std::move(n);
      return &root;
    }
    Node& parent = *stack_.back();
    if (parent.kind == Kind::Array) {
      parent.items.push_back(std::move(n));
      return &parent.items.back();
    }
    parent.members.emplace_back(std::move(pending_key_), std::move(n));
    return &parent.members.back().second;
  }
  bool put(Node n) {
    place(std::move(n));
    return true;
  }
  bool open(Kind kind) {
    if (stack_.size() >= kMaxDepth) {
      error = "recursion limit exceeded";
      return false;
    }
    Node n;
    n.kind = kind;
    stack_.push_back(place(std::move(n)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  // Pointers stay valid: a container is only appended to while it is the innermost open one.
  std::vector<Node*> stack_;
  std::string pending_key_;
};

}  // namespace

ReadResult<TrayState> read_tray_state(const json& value) {
  return read_state(JsonView<json>{value});
}

ReadResult<TrayState> read_tray_state(const nlohmann::ordered_json& value,
                                      const RepeatedKeyIn& repeated_in) {
  return read_state(JsonView<nlohmann::ordered_json>{value, &repeated_in, ""});
}

ReadResult<std::vector<TrayRunner>> read_tray_runners(const json& value) {
  std::vector<TrayRunner> runners;
  if (auto err = read_runners(JsonView<json>{value}, runners)) return *err;
  return runners;
}

ReadResult<TrayState> read_tray_state_text(std::string_view json_text) {
  NodeBuilder builder;
  bool ok = json::sax_parse(json_text.begin(), json_text.end(), &builder,
                            nlohmann::detail::input_format_t::json, true, false);
  if (!ok) return builder.error.empty() ? std::string("invalid JSON") : builder.error;
  return read_state(NodeView{builder.root});
}

}  // namespace quillmar::tray
