#include "shell/bridge/request.h"

#include <charconv>
#include <glib.h>

namespace quillmar::shell::bridge {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (g_ascii_tolower(a[i]) != g_ascii_tolower(b[i])) return false;
  }
  return true;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  std::uint32_t value = 0;
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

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
  gchar* decoded = g_uri_unescape_string(encoded.c_str(), nullptr);
  if (decoded == nullptr) return std::nullopt;
  std::string out = decoded;
  g_free(decoded);
  if (out.empty()) return std::nullopt;
  return out;
}

Expected<CheckedCall> check_ipc_request(const IpcRequest& request, std::string_view invoke_key,
                                        std::string_view app_origin) {
  if (request.method != "POST") return Error{"only POST and OPTIONS are allowed"};
  auto command = command_from_uri(request.uri);
  if (!command) return Error{"invalid IPC request URL"};

  auto origin = header(request.headers, "Origin");
  if (!origin) return Error{"missing Origin header"};
  if (!g_utf8_validate(origin->data(), static_cast<gssize>(origin->size()), nullptr)) {
    return Error{"Origin header value must be a string"};
  }
  if (*origin != "null" && !g_uri_is_valid(origin->c_str(), G_URI_FLAGS_NONE, nullptr)) {
    return Error{"Origin header is not a valid URL"};
  }
  if (*origin != app_origin) return Error{"calls are accepted only from the application's own pages"};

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

bool channel_value_inline(bool raw, std::size_t size) { return raw ? size < 1024 : size <= 8191; }

bool keys_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace quillmar::shell::bridge
