#include "agent/loopback_client.h"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "agent/control_token.h"
#include "agent/status_answer.h"
#include "shell/core/panic.h"

namespace quillmar::agent {
namespace {

constexpr long kTimeoutMs = 5000;
// A status answer is a few hundred bytes; a body far past that is not one.
constexpr std::size_t kMaxStatusBody = 1 << 20;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

size_t collect(char* data, size_t size, size_t count, void* target) {
  auto* body = static_cast<std::string*>(target);
  if (body->size() + size * count > kMaxStatusBody) return 0;  // aborts the transfer
  body->append(data, size * count);
  return size * count;
}

// A new client for one request. The environment's proxy settings never apply to the loopback
// address, and redirects are not followed.
Easy loopback_client() {
  static std::once_flag global_init;
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  Easy easy(curl_easy_init());
  if (!easy) quillmar::shell::panic("loopback http client");
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, kTimeoutMs);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, discard);
  return easy;
}

std::string url(const char* path) { return std::string(AGENT_BASE_URL) + path; }

// Notes the final status at the end of the answer's head and ends the transfer there: the POST
// requests go by the status alone, so a body that is slow to come must not turn an answered
// request into a time-out.
struct StatusAtHead {
  CURL* easy = nullptr;
  std::optional<long> status;
};

size_t stop_at_head(char* data, size_t size, size_t count, void* target) {
  auto* state = static_cast<StatusAtHead*>(target);
  const std::string_view line(data, size * count);
  if (line != "\r\n" && line != "\n") return size * count;
  long status = 0;
  curl_easy_getinfo(state->easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return size * count;  // an interim answer; the final one follows
  state->status = status;
  return 0;  // aborts the transfer
}

// Sends one of the two POST requests; answers the status, or nothing on a transport failure or
// an unusable token (then nothing went out).
std::optional<long> post_with_token(const char* path, const std::optional<std::string>& token) {
  if (!token || !usable_as_header_value(*token)) return std::nullopt;
  Easy easy = loopback_client();
  CURL* e = easy.get();
  curl_slist* raw = curl_slist_append(nullptr, "content-type: application/json");
  HeaderList headers(raw);
  if (!raw) return std::nullopt;
  std::string authorization = "authorization: Bearer " + *token;
  raw = curl_slist_append(headers.get(), authorization.c_str());
  if (!raw) return std::nullopt;
  std::string target = url(path);
  curl_easy_setopt(e, CURLOPT_URL, target.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, "{}");
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, 2L);
  StatusAtHead head{e, std::nullopt};
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, stop_at_head);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &head);
  curl_easy_perform(e);  // ends in a write error once the head is in
  return head.status;
}

}  // namespace

std::optional<std::string> probe_agent_status() {
  Easy easy = loopback_client();
  CURL* e = easy.get();
  std::string body;
  std::string target = url("/api/status");
  curl_easy_setopt(e, CURLOPT_URL, target.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  // 4xx and 5xx end the transfer before the body is read.
  curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
  if (curl_easy_perform(e) != CURLE_OK) return std::nullopt;
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400 && status <= 599) return std::nullopt;
  auto answer = read_status_answer(body);
  if (!answer) return std::nullopt;
  return std::move(answer->daemonVersion);
}

bool shutdown_agent_with_token(const std::optional<std::string>& token) {
  auto status = post_with_token("/api/shutdown", token);
  return status && *status >= 200 && *status <= 299;
}

bool shutdown_agent() { return shutdown_agent_with_token(read_control_token()); }

void terminate_all_sessions() {
  post_with_token("/api/sessions/terminate-all", read_control_token());
}

void shutdown_agent_job(ShutdownDone shutdown_done) {
  // The exit path must not wait its whole limit because the request failed in an unusual way.
  struct SetOnLeave {
    ShutdownDone& flag;
    ~SetOnLeave() { flag->store(true); }
  } set_on_leave{shutdown_done};
  shutdown_agent();
}

}  // namespace quillmar::agent
