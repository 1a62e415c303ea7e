/*
 * Reads a status body as a stream of JSON events, without building a document, and keeps just the
 * top-level version string. The parser calls the reader in document order; the key callback arms a
 * flag that the very next value must satisfy with a string, and a callback that returns false
 * stops the parse. A missing key leaves the answer's default, while malformed input, a repeated
 * version key or a version of the wrong type gives no answer.
 */
#include "agent/status_answer.h"

#include <nlohmann/json.hpp>

#include "shell/json/json_reader.h"

namespace quillmar::agent {
namespace {

// Follows the nesting so that only the top-level object's keys count.
class StatusReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  StatusAnswer answer;
  bool failed = false;

  bool null() override { return scalar(false); }
  bool boolean(bool) override { return scalar(false); }
  bool number_integer(number_integer_t) override { return scalar(false); }
  bool number_unsigned(number_unsigned_t) override { return scalar(false); }
  bool number_float(number_float_t, const string_t&) override { return scalar(false); }
  bool binary(binary_t&) override { return scalar(false); }
  bool string(string_t& value) override {
    if (expecting_version_) answer.daemonVersion = value;
    return scalar(true);
  }

  bool start_object(std::size_t) override { return open(); }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return fail();  // the answer must be an object
    return open();
  }
  bool end_array() override {
    --depth_;
    return true;
  }

  bool key(string_t& name) override {
    // Depth 1 is inside the outer object, so in {"a":{"daemonVersion":1},"daemonVersion":"2"} the
    // inner key is passed over and the answer is 2.
    if (depth_ == 1 && name == "daemonVersion") {
      if (seen_version_) return fail();
      seen_version_ = true;
      expecting_version_ = true;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return fail();
  }

 private:
  int depth_ = 0;
  bool seen_version_ = false;
  bool expecting_version_ = false;

  bool fail() {
    failed = true;
    return false;
  }
  bool scalar(bool is_string) {
    // A bare value such as 5 is valid JSON but not an object.
    if (depth_ == 0) return fail();
    if (expecting_version_) {
      expecting_version_ = false;
      if (!is_string) return fail();
    }
    return true;
  }
  bool open() {
    if (expecting_version_) return fail();  // an object or list where the version belongs
    if (depth_ >= static_cast<int>(shell::kMaxJsonDepth)) return fail();
    ++depth_;
    return true;
  }
};

}  // namespace

std::optional<StatusAnswer> read_status_answer(std::string_view body) {
  StatusReader reader;
  // The last argument demands that the whole input be used, so text after the closing brace fails
  // too.
  bool ok = nlohmann::json::sax_parse(body.begin(), body.end(), &reader,
                                      nlohmann::json::input_format_t::json, true);
  if (!ok || reader.failed) return std::nullopt;
  return reader.answer;
}

}  // namespace quillmar::agent
