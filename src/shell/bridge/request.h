// Checks of a command request that arrives over the `ipc` scheme, kept free of WebKit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/bridge/expected.h"

namespace quillmar::shell::bridge {

// Header names of the wire between the page and the native side.
inline constexpr const char* kCallbackHeader = "Quillmar-Callback";
inline constexpr const char* kErrorCallbackHeader = "Quillmar-Error";
inline constexpr const char* kInvokeKeyHeader = "Quillmar-Invoke-Key";
inline constexpr const char* kResponseStatusHeader = "Quillmar-Response";
inline constexpr const char* kChannelIdHeader = "Quillmar-Channel-Id";
// The bridge's own command that hands out a parked channel value.
inline constexpr const char* kChannelDataFetch = "__channel_data_fetch";

using Headers = std::vector<std::pair<std::string, std::string>>;

// The value of the first header named `name` (compared without letter case).
std::optional<std::string> header(const Headers& headers, std::string_view name);

struct IpcRequest {
  std::string method;
  std::string uri;  // "ipc://localhost/<URI-encoded command>"
  Headers headers;
};

enum class BodyKind { Json, Bytes };

struct CheckedCall {
  std::string command;
  std::uint32_t callback = 0;
  std::uint32_t error_callback = 0;
  BodyKind body = BodyKind::Json;
};

// Checks method, URL, origin, invoke key, callback ids and body type, in this order, and answers
// the refusal text of the first that fails. The origin must be exactly `app_origin`.
Expected<CheckedCall> check_ipc_request(const IpcRequest& request, std::string_view invoke_key,
                                        std::string_view app_origin);

// The command name from the URL's path, percent-decoded; none when the URL carries no command.
std::optional<std::string> command_from_uri(std::string_view uri);

// Reads "__CHANNEL__:<id>": "invalid channel string" without the prefix, "invalid channel ID" when
// the id is no unsigned 32-bit number.
Expected<std::uint32_t> parse_channel_ref(std::string_view text);

// Whether a channel value travels inside an evaluated script: raw bytes below 1024 bytes, JSON text
// up to 8191 bytes; larger values are parked and fetched by the page.
bool channel_value_inline(bool raw, std::size_t size);

// The JSON arguments of a call over the scheme; an empty body is the empty object. A body that
// is no JSON, or nests too deep, is refused with "invalid args: <why>".
Expected<nlohmann::json> read_call_args(std::string_view body);

// A call that arrived as a script message, the transport the page falls back to.
struct ScriptCall {
  std::string command;
  nlohmann::json args;  // null when the body is raw bytes
  std::string body;     // the raw bytes, or the arguments' JSON text
  Headers headers;      // the string members of `options.headers`
};

struct ScriptMessage {
  std::uint32_t callback = 0;
  std::uint32_t error_callback = 0;
  // The call, or why it is refused (answered at `error_callback`).
  Expected<ScriptCall> call = Error{};
};

// Reads the JSON text of a script message in one pass. Nothing when there is no call to answer:
// the text is no JSON object, lacks a callback id, or lacks this run's invoke key. Otherwise the
// call, or its refusal when a member has the wrong type or the payload or options nest too deep;
// the whole message is read either way, since the key may come last.
std::optional<ScriptMessage> read_script_message(std::string_view text,
                                                 std::string_view invoke_key);

// Constant-time comparison of two keys.
bool keys_equal(std::string_view a, std::string_view b);

}  // namespace quillmar::shell::bridge
