/*
 * Converts a parsed JSON report into a TrayState, refusing wrong types, repeated fields and
 * overlong arrays. read_tray_state picks the value to read, and Reader descends from the state to
 * its runners and their texts. An empty Failure means success, and the first error stops the
 * reading and travels up unchanged. Objects and positional arrays share the same field readers, so
 * the order of each name table is also the array order.
 */
#include "tray/tray_state.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace quillmar::tray {
namespace {

using Json = nlohmann::ordered_json;
using Failure = std::optional<std::string>;

std::string invalid_length(std::size_t n) {
  return "invalid length " + std::to_string(n) + ", expected fewer elements in array";
}

std::string duplicate_field(std::string_view name) {
  return "duplicate field `" + std::string(name) + "`";
}

// The reader walks the parsed value and asks the parser's notes which keys repeated in an object;
// the value itself keeps only one of them.
class Reader {
 public:
  // Keeps only a reference, so the document must outlive the reader.
  explicit Reader(const shell::StrictJson& doc) : doc_(doc) {}

  Failure state(const Json& v, TrayState& out) const {
    static constexpr std::array<std::string_view, 4> names{"reachable", "version", "runners",
                                                           "sessions"};
    if (v.is_array()) {
      if (v.size() > names.size()) return invalid_length(v.size());
      // A shorter array leaves the remaining fields at their defaults: [true, "1.2"] sets
      // reachable and version, with no runners or sessions.
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (auto err = field(i, v[i], out)) return err;
      }
      return std::nullopt;
    }
    if (!v.is_object()) return shell::invalid_type(v, "struct TrayState");
    return members(v, names,
                   [&](std::size_t i, const Json& value) { return field(i, value, out); });
  }

 private:
  // Reads the object's known members in document order; unknown members are skipped unread.
  template <std::size_t N, class Read>
  Failure members(const Json& object, const std::array<std::string_view, N>& names,
                  Read&& read) const {
    const auto& repeated = doc_.repeated_keys(object);
    for (const auto& [key, value] : object.items()) {
      for (std::size_t i = 0; i < N; ++i) {
        if (key != names[i]) continue;
        // The check comes after the name match, so repeats of unknown keys pass. For
        // {"version":"1","version":"2"} one member is left to visit, and the parser's note is what
        // reveals the repeat.
        if (std::find(repeated.begin(), repeated.end(), key) != repeated.end())
          return duplicate_field(key);
        if (auto err = read(i, value)) return err;
      }
    }
    return std::nullopt;
  }

  // The index is a position in the `names` table of state(); reordering one requires reordering
  // the other.
  Failure field(std::size_t index, const Json& v, TrayState& out) const {
    switch (index) {
      case 0: return boolean(v, out.reachable);
      case 1: return text(v, out.version);
      case 2: return runners(v, out.runners);
      default: return texts(v, out.sessions);
    }
  }

  static Failure boolean(const Json& v, bool& out) {
    if (!v.is_boolean()) return shell::invalid_type(v, "a boolean");
    out = v.get<bool>();
    return std::nullopt;
  }

  static Failure text(const Json& v, std::string& out) {
    // A field may be absent but not null: {"version":null} is refused as a wrong type.
    if (!v.is_string()) return shell::invalid_type(v, "a string");
    out = v.get<std::string>();
    return std::nullopt;
  }

  static Failure texts(const Json& v, std::vector<std::string>& out) {
    if (!v.is_array()) return shell::invalid_type(v, "a sequence");
    // Filled aside and moved over only when each item was read, so a bad item leaves `out` as it
    // was.
    std::vector<std::string> list(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (auto err = text(v[i], list[i])) return err;
    }
    out = std::move(list);
    return std::nullopt;
  }

  Failure runners(const Json& v, std::vector<TrayRunner>& out) const {
    if (!v.is_array()) return shell::invalid_type(v, "a sequence");
    std::vector<TrayRunner> list(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (auto err = runner(v[i], list[i])) return err;
    }
    out = std::move(list);
    return std::nullopt;
  }

  Failure runner(const Json& v, TrayRunner& out) const {
    static constexpr std::array<std::string_view, 3> names{"modality", "model", "state"};
    // Pointers into `out` in the order of `names`, so one index serves both the array and the
    // object form. An absent field keeps its empty string.
    std::array<std::string*, 3> fields{&out.modality, &out.model, &out.state};
    if (v.is_array()) {
      if (v.size() > fields.size()) return invalid_length(v.size());
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (auto err = text(v[i], *fields[i])) return err;
      }
      return std::nullopt;
    }
    if (!v.is_object()) return shell::invalid_type(v, "struct TrayRunner");
    return members(v, names,
                   [&](std::size_t i, const Json& value) { return text(value, *fields[i]); });
  }

  const shell::StrictJson& doc_;
};

}  // namespace

shell::Expected<TrayState> read_tray_state(const shell::StrictJson& doc,
                                           const std::string& pointer) {
  const Json* value = &doc.value;
  if (!pointer.empty()) {
    // The constructor throws on a malformed pointer, so a pointer that is not empty must begin
    // with "/", as in "/state".
    const Json::json_pointer at(pointer);
    // Checked first because at() throws for a missing value, while callers expect an Error.
    if (!doc.value.contains(at)) return shell::Error{"no value at " + pointer};
    value = &doc.value.at(at);
  }
  TrayState state;
  if (auto err = Reader(doc).state(*value, state)) return shell::Error{*err};
  return state;
}

}  // namespace quillmar::tray
