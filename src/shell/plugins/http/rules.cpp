/*
 * Turns a request record into a checked Request bound to one origin, and shapes the header list,
 * body pieces and reason texts around it. read_client_config is the entry for untyped JSON: it
 * passes the URL through url_in_scope and each method and header through the character checks, and
 * returns at the first refusal, so a Request comes out only when every member passed. The
 * functions keep no state between calls, and refusals travel as values with a text.
 */
#include "shell/plugins/http/rules.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include <curl/curl.h>

#include "shell/json/json_reader.h"

namespace quillmar::plugins::http {
namespace {

// Frees the parser handle on every early return of url_in_scope.
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// One part of a parsed URL, or none when the URL lacks it. libcurl allocates the text, so it is
// copied and then released with curl_free.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool has_header(const HeaderList& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return ascii_iequal(h.first, name); });
}

// The characters HTTP allows in a token. The argument is unsigned because std::isalnum is
// undefined for a negative char, which bytes above 127 can be.
bool is_tchar(unsigned char c) {
  if (std::isalnum(c)) return true;
  constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return extra.find(static_cast<char>(c)) != std::string_view::npos;
}

Failure fail(std::string text) { return Failure{std::move(text)}; }

}  // namespace

// Answers the URL as libcurl writes it back after parsing, or none when it lies outside the
// origin. Callers should use the answer rather than their input, since it comes from the same
// parse that was checked.
std::optional<std::string> url_in_scope(std::string_view url, const Origin& origin) {
  // A NUL inside the text would cut the URL short for the parser below.
  if (url.find('\0') != std::string_view::npos) return std::nullopt;
  UrlHandle handle(curl_url());
  if (!handle) return std::nullopt;
  // The parser needs a terminated string, which a string_view does not promise.
  std::string text(url);
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = url_part(handle.get(), CURLUPART_SCHEME);
  auto host = url_part(handle.get(), CURLUPART_HOST);
  auto port = url_part(handle.get(), CURLUPART_PORT);
  if (!scheme || !ascii_iequal(*scheme, origin.scheme)) return std::nullopt;
  if (!host || *host != origin.host) return std::nullopt;
  // With no flags libcurl reports only a port written in the URL, so one that leaves its port out
  // is refused here, even where the scheme's default would match.
  if (!port || *port != std::to_string(origin.port)) return std::nullopt;
  // Credentials or login options in the URL refuse it even when scheme, host and port all match.
  if (url_part(handle.get(), CURLUPART_USER) || url_part(handle.get(), CURLUPART_PASSWORD) ||
      url_part(handle.get(), CURLUPART_OPTIONS)) {
    return std::nullopt;
  }
  return url_part(handle.get(), CURLUPART_URL);
}

std::string scope_refusal(std::string_view url) {
  return "url not allowed on the configured scope: " + std::string(url);
}

bool valid_method(std::string_view method) {
  return !method.empty() && std::all_of(method.begin(), method.end(), [](char c) {
    return is_tchar(static_cast<unsigned char>(c));
  });
}

bool valid_header_name(std::string_view name) { return valid_method(name); }

// A line break would end the header line and let the rest pass as another header; a NUL would end
// the text early wherever it is handled as a C string.
bool valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(),
                      [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

Outcome<Request> read_client_config(const nlohmann::json& config, const Origin& origin) {
  if (!config.is_object()) return fail("invalid request: the client config must be an object");
  // A null member counts as absent, but any other value counts as present, so even "danger": false
  // is refused.
  auto present = [&](const char* key) {
    auto it = config.find(key);
    return it != config.end() && !it->is_null();
  };
  if (present("danger")) return fail("dangerous settings used but are not enabled");
  if (present("proxy")) {
    return fail("proxy settings are not allowed: requests go straight to the agent");
  }

  auto url_it = config.find("url");
  if (url_it == config.end() || !url_it->is_string()) return fail("invalid request: missing url");
  const std::string& raw_url = url_it->get_ref<const std::string&>();
  auto url = url_in_scope(raw_url, origin);
  if (!url) return fail(scope_refusal(raw_url));

  Request request;
  request.url = *url;
  request.method = "GET";
  if (auto it = config.find("method"); it != config.end() && !it->is_null()) {
    if (!it->is_string() || !valid_method(it->get_ref<const std::string&>())) {
      return fail("invalid request: the method is not a valid HTTP method");
    }
    request.method = it->get<std::string>();
  }

  if (auto it = config.find("headers"); it != config.end() && !it->is_null()) {
    if (!it->is_array()) return fail("invalid request: headers must be a list of pairs");
    for (const auto& pair : *it) {
      // The types are checked first because get_ref throws on a mismatch.
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        return fail("invalid request: headers must be a list of [name, value] texts");
      }
      const auto& name = pair[0].get_ref<const std::string&>();
      const auto& value = pair[1].get_ref<const std::string&>();
      if (!valid_header_name(name)) return fail("invalid header name: " + name);
      if (!valid_header_value(value)) return fail("invalid header value for " + name);
      request.headers.emplace_back(name, value);
    }
  }

  if (auto it = config.find("data"); it != config.end() && !it->is_null()) {
    if (!it->is_array()) return fail("invalid request: data must be a list of bytes");
    std::vector<std::uint8_t> body;
    body.reserve(it->size());
    for (const auto& byte : *it) {
      // An unsigned number too large for long long turns negative in the conversion and fails the
      // lower bound: 2^64 - 1 reads as -1. A float such as 1.0 is no integer and is refused too.
      if (!byte.is_number_integer() || byte.get<long long>() < 0 || byte.get<long long>() > 255) {
        return fail("invalid request: data must be a list of bytes");
      }
      body.push_back(static_cast<std::uint8_t>(byte.get<int>()));
    }
    // An empty list leaves the body unset, just as an absent one does.
    if (!body.empty()) request.body = std::move(body);
  }

  // Answers false only for a value that must be refused; an absent or null member leaves `out`
  // unset. Negative numbers are refused before clamped_count could turn them into 0. Fractions are
  // cut and large values capped: 2.7 gives 2, and 5e9 gives 2147483647.
  auto read_count = [&](const char* key, std::optional<long>& out) -> bool {
    auto it = config.find(key);
    if (it == config.end() || it->is_null()) return true;
    if (!it->is_number() || it->get<double>() < 0) return false;
    out = shell::clamped_count(it->get<double>());
    return true;
  };
  if (!read_count("maxRedirections", request.max_redirections)) {
    return fail("invalid request: maxRedirections must be a number");
  }
  if (!read_count("connectTimeout", request.connect_timeout_ms)) {
    return fail("invalid request: connectTimeout must be a number");
  }
  return request;
}

// Adds only headers the caller did not set, whatever the case of their names. The method
// comparison is case-sensitive, so "post" gets no content-length.
HeaderList with_default_headers(HeaderList headers, std::string_view method, bool has_body,
                                std::string_view user_agent) {
  if (!has_header(headers, "accept")) headers.emplace_back("accept", "*/*");
  if (!has_body && (method == "POST" || method == "PUT") &&
      !has_header(headers, "content-length")) {
    headers.emplace_back("content-length", "0");
  }
  // A compressed answer would make the byte positions of the range refer to the encoded form.
  if (has_header(headers, "range") && !has_header(headers, "accept-encoding")) {
    headers.emplace_back("accept-encoding", "identity");
  }
  if (!has_header(headers, "user-agent"))
    headers.emplace_back("user-agent", std::string(user_agent));
  return headers;
}

// The flag is the last byte, so a piece is never empty: "ab" with more to come is 'a', 'b', 0, and
// a bare end is the single byte 1. A reader must strip that byte before using the data.
std::string body_chunk(std::string bytes, bool end) {
  bytes.push_back(end ? 1 : 0);
  return bytes;
}

// A status not listed gives an empty text, for example 418.
std::string canonical_reason(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

}  // namespace quillmar::plugins::http
