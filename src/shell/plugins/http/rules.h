// Pure rules of the HTTP plugin: which URLs it may reach, how a page's request record is read,
// which headers it adds, and how a body chunk is framed. No I/O here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/plugins/http/outcome.h"

namespace quillmar::plugins::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The one origin the plugin may reach. Any path below it is allowed, and so is the bare origin.
struct Origin {
  std::string scheme = "http";
  std::string host = "127.0.0.1";
  long port = 36121;
};

// Parses `url` the way the transfer will and answers the normalised form when its scheme, host
// and port are the origin's and it carries no user name or password; otherwise nothing.
// The normalised form is what gets requested, so what was checked is what is fetched.
std::optional<std::string> url_in_scope(std::string_view url, const Origin& origin);

std::string scope_refusal(std::string_view url);

// A page's request, checked and ready to send.
struct Request {
  std::string method;
  std::string url;     // normalised, inside the scope
  HeaderList headers;  // the page's, in order
  std::optional<std::vector<std::uint8_t>> body;
  std::optional<long> max_redirections;
  std::optional<long> connect_timeout_ms;
};

// Reads the page's request record (method, url, headers, data, maxRedirections, connectTimeout,
// proxy, danger). Refuses what the plugin never does: URLs outside the scope, any proxy, any
// "dangerous" setting, and header names or values that could split or end a header line.
Outcome<Request> read_client_config(const nlohmann::json& config, const Origin& origin);

bool valid_method(std::string_view method);
bool valid_header_name(std::string_view name);
bool valid_header_value(std::string_view value);

// The page's headers plus the ones the plugin adds when the page set none of its own.
HeaderList with_default_headers(HeaderList headers, std::string_view method, bool has_body,
                                std::string_view user_agent);

// One answer of a body read: the bytes, then a flag byte (0: a piece of the body, 1: the end).
// The flag is appended to `bytes` in place, so a buffer with room for it is not copied.
std::string body_chunk(std::string bytes, bool end);

// The reason phrase used when the server's status line carries none (as HTTP/2 does).
std::string canonical_reason(long status);

}  // namespace quillmar::plugins::http
