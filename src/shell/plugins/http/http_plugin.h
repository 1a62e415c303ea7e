// The HTTP plugin: performs the page's requests natively, only towards the agent's origin.
//
// Transport-free: the bridge turns page calls into these methods and their answers into replies.
// All network work runs on one I/O thread owned by the plugin (libcurl's multi interface), so no
// method blocks its caller. Asynchronous answers arrive through completion callbacks, which run
// on that I/O thread: they must only hand the answer on (for instance hop to the loop thread),
// never block and never wait for another plugin call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/plugins/http/outcome.h"
#include "shell/plugins/http/rules.h"

namespace quillmar::plugins::http {

using Rid = std::uint32_t;

// The most one body read answers, and the most the plugin holds of a body that the page has not
// read yet: a transfer whose waiting bytes would pass it pauses, and with it the server, until the
// page reads again. Each read costs the page a call and the bridge a scheme request, a gap in the
// body's flow of about a millisecond; 4 MiB keeps that to a few percent of a large body's time.
inline constexpr std::size_t kBodyBatchLimit = 4 * 1024 * 1024;

struct Response {
  long status = 0;
  std::string status_text;
  std::string url;  // the final URL, after redirects
  HeaderList headers;
  Rid rid = 0;  // the body's resource id

  // {status, statusText, url, headers: [[name, value]...], rid}
  nlohmann::json to_json() const;
};

struct Options {
  Origin origin;
  // Where cookies are kept between runs; empty keeps them in memory only.
  std::filesystem::path cookie_file;
  std::string user_agent;  // empty: "quillmar-http/<version>"
  // Gives out resource ids; by default the plugin counts its own from 1. The bridge may pass its
  // resource table's allocator so that the page sees one id space.
  std::function<Rid()> allocate_rid;
  // Called (outside the plugin's locks) when the plugin frees an id it got from `allocate_rid`.
  std::function<void(Rid)> release_rid;
};

class HttpPlugin {
 public:
  explicit HttpPlugin(Options options);
  // Stops the I/O thread and drops every request; pending callbacks are not called.
  ~HttpPlugin();
  HttpPlugin(const HttpPlugin&) = delete;
  HttpPlugin& operator=(const HttpPlugin&) = delete;

  // Checks the page's request record and keeps it under a new request id. Nothing is sent yet.
  Outcome<Rid> fetch(const nlohmann::json& client_config);

  // Sends the request; `done` gets the response head once the final (non-redirect) answer's
  // headers have arrived, or the error text.
  void fetch_send(Rid request, std::function<void(Outcome<Response>)> done);

  // `done` gets the next piece of the body framed by `body_chunk`: every byte that has arrived
  // since the last read, at most kBodyBatchLimit (waiting until some arrive), or the end flag.
  // After the end the id is freed. One read at a time per body.
  void fetch_read_body(Rid body, std::function<void(Outcome<std::string>)> done);

  // Aborts a request that was not answered yet. Unknown ids are ignored.
  void fetch_cancel(Rid request);
  // Stops reading a body and frees it with the bytes it held. Unknown ids are ignored.
  void fetch_cancel_body(Rid body);

  // Frees any request or body id of this plugin (for the page's resource close). Answers whether
  // the id was one of them.
  bool close(Rid rid);

  // Bytes of response bodies that have arrived and were not read yet, over all bodies.
  std::size_t buffered_bytes() const;

  // The default cookie file: `.cookies` in the application data directory of `identifier`.
  static std::optional<std::filesystem::path> default_cookie_file(const std::string& identifier);

 private:
  class Engine;
  std::unique_ptr<Engine> engine_;
};

}  // namespace quillmar::plugins::http
