// One call of a native command from the page, as the command bridge hands it to its handler.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace quillmar::shell {

struct Reply {
  enum class Kind { Json, Bytes, Error };
  Kind kind = Kind::Json;
  nlohmann::json value;  // Json
  std::string bytes;     // Bytes: raw body; Error: the error text

  static Reply json(nlohmann::json v) { return Reply{Kind::Json, std::move(v), {}}; }
  static Reply raw(std::string b) { return Reply{Kind::Bytes, nullptr, std::move(b)}; }
  static Reply error(std::string text) { return Reply{Kind::Error, nullptr, std::move(text)}; }
  bool ok() const { return kind != Kind::Error; }
};

struct Invocation {
  std::string command;  // "take_window_crash", "plugin:http|fetch"
  std::string window;   // label of the calling window
  std::string origin;   // the page's origin
  nlohmann::json args;  // JSON arguments; null when the body is raw bytes
  std::string body;     // raw body (application/octet-stream)
  std::vector<std::pair<std::string, std::string>> headers;
  // Answers the call; call exactly once, from any thread.
  std::function<void(Reply)> respond;

  void resolve(nlohmann::json v) const { respond(Reply::json(std::move(v))); }
  void resolve_bytes(std::string b) const { respond(Reply::raw(std::move(b))); }
  void reject(std::string text) const { respond(Reply::error(std::move(text))); }
};

}  // namespace quillmar::shell
