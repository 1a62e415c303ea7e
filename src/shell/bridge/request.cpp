/*
 * Turns the raw input of both transports into checked calls, or into error texts for the page. A
 * scheme request is checked in check_ipc_request from its method, URI and headers alone, and
 * read_call_args parses a body separately. A script message carries everything in one JSON text,
 * so read_script_message runs a streaming reader over it first and judges the collected members
 * afterwards. Both paths compare the invoke key with keys_equal and need two callback ids that fit
 * 32 bits. The functions keep no state between calls.
 */
#include "shell/bridge/request.h"

#include <glib.h>

#include <charconv>
#include <limits>
#include <memory>

#include "shell/json/json_reader.h"

namespace quillmar::shell::bridge {
namespace {

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (g_ascii_tolower(a[i]) != g_ascii_tolower(b[i])) return false;
  }
  return true;
}

// Accepts plain decimal digits filling the whole text. "42" gives 42, while "", "+1", " 1", "12a"
// and 4294967296 (one past the 32-bit maximum) give nothing.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  std::uint32_t value = 0;
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops quietly at the first non-digit, so the end pointer has to be checked as well
  // as the error code.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// Names match without regard to case, and the first match wins when a header is repeated.
std::optional<std::string> header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

std::optional<std::string> command_from_uri(std::string_view uri) {
  constexpr std::string_view prefix = "ipc://localhost/";
  if (!uri.starts_with(prefix)) return std::nullopt;
  std::string_view path = uri.substr(prefix.size());
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty()) return std::nullopt;
  std::string encoded(path);
  // GLib answers null for a malformed escape or an escaped NUL, so the name cannot be cut short by
  // "%00". The result is GLib's allocation and is freed once copied.
  gchar* decoded = g_uri_unescape_string(encoded.c_str(), nullptr);
  if (decoded == nullptr) return std::nullopt;
  std::string out = decoded;
  g_free(decoded);
  if (out.empty()) return std::nullopt;
  return out;
}

// The checks run in a fixed order and the first failure decides the error text: method, URI,
// origin, key, callback ids, content type. The body is not looked at; only its kind is recorded
// for the caller.
Expected<CheckedCall> check_ipc_request(const IpcRequest& request, std::string_view invoke_key,
                                        std::string_view app_origin) {
  if (request.method != "POST") return Error{"only POST and OPTIONS are allowed"};
  auto command = command_from_uri(request.uri);
  if (!command) return Error{"invalid IPC request URL"};

  auto origin = header(request.headers, "Origin");
  if (!origin) return Error{"missing Origin header"};
  // The application's own origin is known to be valid; any other is refused, with the reason.
  if (*origin != app_origin) {
    if (!g_utf8_validate(origin->data(), static_cast<gssize>(origin->size()), nullptr)) {
      return Error{"Origin header value must be a string"};
    }
    // An opaque origin is sent as the literal "null", which is not a URI, so it skips this test
    // and gets the general refusal below.
    if (*origin != "null" && !g_uri_is_valid(origin->c_str(), G_URI_FLAGS_NONE, nullptr)) {
      return Error{"Origin header is not a valid URL"};
    }
    return Error{"calls are accepted only from the application's own pages"};
  }

  auto key = header(request.headers, kInvokeKeyHeader);
  if (!key) return Error{std::string("missing ") + kInvokeKeyHeader + " header"};
  if (!keys_equal(*key, invoke_key)) return Error{"invalid invoke key"};

  CheckedCall call;
  call.command = *command;
  auto callback = header(request.headers, kCallbackHeader);
  if (!callback) return Error{std::string("missing ") + kCallbackHeader + " header"};
  auto callback_id = parse_u32(*callback);
  if (!callback_id) return Error{std::string("invalid ") + kCallbackHeader + " header value"};
  auto error = header(request.headers, kErrorCallbackHeader);
  if (!error) return Error{std::string("missing ") + kErrorCallbackHeader + " header"};
  auto error_id = parse_u32(*error);
  if (!error_id) return Error{std::string("invalid ") + kErrorCallbackHeader + " header value"};
  call.callback = *callback_id;
  call.error_callback = *error_id;

  // Typed-array bodies arrive without a content type; they are raw bytes.
  std::string type = header(request.headers, "Content-Type").value_or("application/octet-stream");
  // Drops parameters, so "application/json; charset=utf-8" compares as "application/json". Without
  // a semicolon, find gives npos and the whole text is kept.
  type = type.substr(0, type.find(';'));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  if (iequals(type, "application/json")) {
    call.body = BodyKind::Json;
  } else if (iequals(type, "application/octet-stream")) {
    call.body = BodyKind::Bytes;
  } else {
    return Error{"unknown content type"};
  }
  return call;
}

Expected<std::uint32_t> parse_channel_ref(std::string_view text) {
  constexpr std::string_view prefix = "__CHANNEL__:";
  if (!text.starts_with(prefix)) return Error{"invalid channel string"};
  auto id = parse_u32(text.substr(prefix.size()));
  if (!id) return Error{"invalid channel ID"};
  return *id;
}

// Raw values count as inline up to 1023 bytes, others up to 8191; note the different comparisons.
bool channel_value_inline(bool raw, std::size_t size) { return raw ? size < 1024 : size <= 8191; }

Expected<nlohmann::json> read_call_args(std::string_view body) {
  // An empty body stands for a call without arguments and reads as an empty object.
  auto args = parse_json(body.empty() ? std::string_view("{}") : body);
  if (!args) return Error{"invalid args: " + args.error()};
  return args;
}

namespace {

using Json = nlohmann::json;
using Builder = json_detail::DomBuilder<Json>;

// Follows the message's top-level members. The payload and the options are built, each under the
// nesting limit of its own; every other member is only passed over, however deep it goes.
class MessageReader : public nlohmann::json_sax<Json> {
 public:
  // One built member: the builder fills value as events arrive. Once too_deep is set the builder
  // gets no more events, so value is then incomplete and must not be used.
  struct Built {
    bool present = false;
    bool too_deep = false;
    Json value;
    std::unique_ptr<Builder> builder;
  };

  std::optional<std::string> cmd, invoke_key;
  std::optional<std::uint32_t> callback, error;
  bool raw_body = false;
  std::optional<std::string> wrong_type;  // the first framing member of the wrong type
  Built payload, options;

  bool null() override {
    return scalar(Json::value_t::null, [](Builder& b) { return b.null(); });
  }
  bool boolean(bool v) override {
    if (top_level("rawBody")) raw_body = v;
    return scalar(Json::value_t::boolean, [v](Builder& b) { return b.boolean(v); });
  }
  bool number_integer(number_integer_t v) override {
    return scalar(Json::value_t::number_integer, [v](Builder& b) { return b.number_integer(v); });
  }
  bool number_unsigned(number_unsigned_t v) override {
    // A larger number leaves the id unset although its type is right, and the message is then
    // dropped for lacking an id. Negative numbers arrive through number_integer instead.
    if (v <= std::numeric_limits<std::uint32_t>::max()) {
      if (top_level("callback")) callback = static_cast<std::uint32_t>(v);
      if (top_level("error")) error = static_cast<std::uint32_t>(v);
    }
    return scalar(Json::value_t::number_unsigned, [v](Builder& b) { return b.number_unsigned(v); });
  }
  bool number_float(number_float_t v, const string_t& s) override {
    return scalar(Json::value_t::number_float,
                  [v, &s](Builder& b) { return b.number_float(v, s); });
  }
  bool string(string_t& v) override {
    if (top_level("cmd")) cmd = v;
    if (top_level("invokeKey")) invoke_key = v;
    return scalar(Json::value_t::string, [&v](Builder& b) { return b.string(v); });
  }
  bool binary(binary_t& v) override {
    return scalar(Json::value_t::binary, [&v](Builder& b) { return b.binary(v); });
  }
  bool start_object(std::size_t n) override {
    // The outermost object is not passed to a builder, which is why payload and options each start
    // their nesting count at their own value.
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    return open(Json::value_t::object, [n](Builder& b) { return b.start_object(n); });
  }
  bool start_array(std::size_t n) override {
    if (depth_ == 0) return false;  // the message must be an object
    return open(Json::value_t::array, [n](Builder& b) { return b.start_array(n); });
  }
  bool key(string_t& k) override {
    // Only keys at depth 1 name a member. Deeper keys leave member_ alone, so a "cmd" inside the
    // payload is never taken for the command.
    if (depth_ == 1) {
      member_ = k;
      return true;
    }
    return pass([&k](Builder& b) { return b.key(k); });
  }
  bool end_object() override {
    return close([](Builder& b) { return b.end_object(); });
  }
  bool end_array() override {
    return close([](Builder& b) { return b.end_array(); });
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool top_level(std::string_view name) const { return depth_ == 1 && member_ == name; }
  // The framing members each have one type; the payload may be anything.
  void check_type(Json::value_t type) {
    using T = Json::value_t;
    struct Rule {
      std::string_view member;
      T type;
    };
    static constexpr Rule rules[] = {{"cmd", T::string},
                                     {"invokeKey", T::string},
                                     {"callback", T::number_unsigned},
                                     {"error", T::number_unsigned},
                                     {"rawBody", T::boolean},
                                     {"options", T::object}};
    for (const Rule& rule : rules) {
      // Only the first mismatch is kept. Members not in the table, payload among them, are not
      // checked.
      if (member_ == rule.member && type != rule.type && !wrong_type) wrong_type = member_;
    }
  }
  // Starts the built member that the value now starting at the top level goes to, if any.
  Built* start_member(Json::value_t type) {
    check_type(type);
    Built* built = member_ == "payload" ? &payload : member_ == "options" ? &options : nullptr;
    // Starting from a fresh Built makes a repeated member replace the earlier one, including its
    // too_deep mark.
    if (built) {
      *built = Built{};
      built->present = true;
      built->builder = std::make_unique<Builder>(built->value);
    }
    return built;
  }
  template <class F>
  bool pass(F&& event) {
    // A builder that refuses an event marks its member too deep, but parsing goes on. Callback ids
    // that come after the payload are thus still read, and the refusal can be addressed to them.
    if (sink_ && !sink_->too_deep && !event(*sink_->builder)) sink_->too_deep = true;
    return true;
  }
  template <class F>
  bool scalar(Json::value_t type, F&& event) {
    if (depth_ != 1) return pass(event);
    if (Built* built = start_member(type)) event(*built->builder);
    return true;
  }
  template <class F>
  bool open(Json::value_t type, F&& event) {
    // The sink is chosen before the depth rises, so the opening event itself reaches the new
    // builder. With payload {"a":[1]} the depth goes 1, 2, 3, 2, 1, and close clears the sink on
    // the return to 1.
    if (depth_ == 1) sink_ = start_member(type);
    ++depth_;
    return pass(event);
  }
  template <class F>
  bool close(F&& event) {
    --depth_;
    if (depth_ == 0) return true;
    pass(event);
    if (depth_ == 1) sink_ = nullptr;
    return true;
  }

  std::size_t depth_ = 0;
  std::string member_;
  // Points at payload or options while inside one of them; null at the top level and inside
  // members that are passed over.
  Built* sink_ = nullptr;
};

}  // namespace

// Gives nothing when the text does not parse, the key is absent or differs, or an id is missing,
// since no trustworthy callback is known then. Later failures are returned as an error in
// message.call, together with both ids.
std::optional<ScriptMessage> read_script_message(std::string_view text,
                                                 std::string_view invoke_key) {
  MessageReader reader;
  if (!Json::sax_parse(text.begin(), text.end(), &reader)) return std::nullopt;
  if (!reader.invoke_key || !keys_equal(*reader.invoke_key, invoke_key)) return std::nullopt;
  if (!reader.callback || !reader.error) return std::nullopt;

  ScriptMessage message;
  message.callback = *reader.callback;
  message.error_callback = *reader.error;
  auto refuse = [&](std::string why) {
    message.call = Error{std::move(why)};
    return message;
  };
  // Tested before wrong_type, so a non-text cmd gets this more specific message.
  if (!reader.cmd) return refuse("invalid IPC message: `cmd` must be a command name");
  if (reader.wrong_type)
    return refuse("invalid IPC message: `" + *reader.wrong_type + "` has the wrong type");
  if (reader.payload.too_deep || reader.options.too_deep)
    return refuse("invalid args: " + too_deep_text());

  ScriptCall call;
  call.command = *reader.cmd;
  const Json& options = reader.options.value;
  // Without options the value is null, and find on a null value gives end(). Headers whose value
  // is not a string are skipped.
  if (auto headers = options.find("headers"); headers != options.end() && headers->is_object()) {
    for (const auto& [name, value] : headers->items()) {
      if (value.is_string()) call.headers.emplace_back(name, value.get<std::string>());
    }
  }
  Json& payload = reader.payload.value;
  if (reader.raw_body) {
    if (!payload.is_array())
      return refuse("invalid args: a raw body must be a list of byte values");
    call.body.reserve(payload.size());
    for (const Json& byte : payload) {
      // Parsed non-negative integers are stored as unsigned, so this turns away negatives,
      // fractions and non-numbers before get is called. [104,105] becomes the two bytes "hi".
      if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255) {
        return refuse("invalid args: a raw body must be a list of byte values");
      }
      call.body += static_cast<char>(byte.get<std::uint64_t>());
    }
  } else {
    // An absent payload becomes an empty object, while an explicit null stays null. The body is
    // the arguments serialized again, not the page's original text.
    call.args = reader.payload.present ? std::move(payload) : Json::object();
    call.body = call.args.dump();
  }
  message.call = std::move(call);
  return message;
}

// Gathers the differences of all bytes instead of stopping at the first, so for equal lengths the
// time does not depend on where the keys differ.
bool keys_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace quillmar::shell::bridge
