/*
 * Runs the page's HTTP requests on one I/O thread that drives a curl multi handle. Public calls
 * queue a job and wake that thread, which alone touches the transfers, so they need no lock. A
 * transfer starts in `requests_` under its request id; when its final header block is complete it
 * moves to `bodies_` under a new id, and the response carries that id to the caller. Reads then
 * take what has gathered in the buffer, and a full buffer pauses curl until the next read.
 * Redirects are followed here and not by curl, so each target is checked against the allowed
 * origin before it is contacted.
 */
#include "shell/plugins/http/http_plugin.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include <curl/curl.h>
#include <sys/socket.h>

#include "shell/core/panic.h"
#include "shell/plugins/http/cookie_jar.h"

#ifndef QUILLMAR_VERSION
#define QUILLMAR_VERSION "0.0.0"
#endif

namespace quillmar::plugins::http {
namespace {

constexpr long kDefaultRedirections = 10;
// curl reads a transfer's socket once per turn of the I/O thread, at most this much: with its
// default of 16 KiB a large body costs a wake-up, a poll and a read for every 16 KiB, and a read
// that waits gets no more than that. A slow stream touches only the part of the buffer its reads
// fill.
constexpr long kReceiveBufferBytes = 256 * 1024;
const char* const kCancelled = "Request cancelled";

bool iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // Header lines come from curl with their line end still on, so CR and LF are cut here too.
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Setting a relative URL on a handle that already holds an absolute one resolves it against that
// one: a base path of /a/b and a location of c give /a/c. The result is empty when either part
// can't be parsed.
std::optional<std::string> resolve(const std::string& base, const std::string& location) {
  CURLU* url = curl_url();
  std::optional<std::string> out;
  if (curl_url_set(url, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(url, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK) {
    char* text = nullptr;
    if (curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK) {
      out = text;
      curl_free(text);
    }
  }
  curl_url_cleanup(url);
  return out;
}

struct GlobalInit {
  GlobalInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

}  // namespace

nlohmann::json Response::to_json() const {
  nlohmann::json pairs = nlohmann::json::array();
  // Pairs in an array, not an object, keep the order of the headers and repeated names such as
  // Set-Cookie.
  for (const auto& [name, value] : headers) pairs.push_back({name, value});
  return {{"status", status},
          {"statusText", status_text},
          {"url", url},
          {"headers", pairs},
          {"rid", rid}};
}

std::optional<std::filesystem::path> HttpPlugin::default_cookie_file(
    const std::string& identifier) {
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative value is passed over and HOME is used instead; without HOME there is no cookie file
  // path at all.
  if (data != nullptr && data[0] == '/')
    return std::filesystem::path(data) / identifier / ".cookies";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return std::nullopt;
  return std::filesystem::path(home) / ".local/share" / identifier / ".cookies";
}

// Callbacks given to the engine run on the I/O thread, so one that blocks holds up every transfer.
// They may call the engine again, because mutex_ is not held while they run and new work is only
// queued.
class HttpPlugin::Engine {
 public:
  // curl keeps the raw address of this object, of `error` and of the request body while `easy`
  // exists. The object therefore stays behind a shared_ptr, and the body must not change during a
  // transfer.
  struct Transfer {
    Engine* engine = nullptr;
    Rid request_rid = 0;
    Rid body_rid = 0;
    Request request;
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    long redirects_left = kDefaultRedirections;

    long status = 0;
    std::string reason;
    HeaderList headers;
    bool head_done = false;
    bool set_cookie = false;
    std::optional<std::string> redirect_to;
    std::optional<std::string> failure;
    // Taken out with std::exchange before it is called, so it is answered at most once whichever
    // of completion, failure or cancellation comes first.
    std::function<void(Outcome<Response>)> send_done;

    // The bytes that arrived since the last read, at most kBodyBatchLimit (or one write of
    // curl's when a single one is larger); it becomes the answer of the next read as it is.
    std::string buffer;
    // Body bytes still to come when the answer named its length.
    std::optional<std::uint64_t> body_left;
    bool paused = false;
    bool fed = false;  // bytes arrived for a waiting read during this turn of the I/O thread
    bool finished = false;
    std::optional<std::string> body_error;
    std::function<void(Outcome<std::string>)> read_done;

    ~Transfer() {
      if (easy != nullptr) curl_easy_cleanup(easy);
      if (header_list != nullptr) curl_slist_free_all(header_list);
      // Whoever takes the buffer subtracts its size and leaves it empty, so only bytes nobody read
      // are subtracted here.
      if (engine != nullptr) engine->buffered_ -= buffer.size();
    }
  };
  using TransferPtr = std::shared_ptr<Transfer>;

  explicit Engine(Options options) : options_(std::move(options)) {
    static GlobalInit init;
    if (options_.user_agent.empty())
      options_.user_agent = std::string("quillmar-http/") + QUILLMAR_VERSION;
    multi_ = curl_multi_init();
    jar_ = std::make_unique<CookieJar>(options_.cookie_file);
    // The thread uses `multi_` and `jar_` straight away, so it starts last.
    thread_ = shell::spawn_thread("http-io", 0, [this] { run(); });
  }

  ~Engine() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    thread_.join();
    // The thread has ended, so the maps may be touched from here. Handles leave the multi before
    // they are freed, and all must be gone before the jar frees the share they use.
    for (auto* map : {&requests_, &bodies_}) {
      for (auto& [rid, t] : *map) {
        if (t->easy != nullptr) curl_multi_remove_handle(multi_, t->easy);
      }
      map->clear();
    }
    jar_.reset();
    curl_multi_cleanup(multi_);
  }

  // Runs on the caller's thread in `fetch` and on the I/O thread in `head_complete`, so a given
  // allocate_rid must cope with both. The built-in counter hands out 1 first.
  Rid next_rid() {
    if (options_.allocate_rid) return options_.allocate_rid();
    return counter_.fetch_add(1) + 1;
  }

  Outcome<Rid> fetch(const nlohmann::json& config) {
    auto request = read_client_config(config, options_.origin);
    if (!request) return Failure{request.error()};
    auto t = std::make_shared<Transfer>();
    t->engine = this;
    t->request = std::move(request.value());
    if (t->request.max_redirections) t->redirects_left = *t->request.max_redirections;
    Rid rid = next_rid();
    t->request_rid = rid;
    // The id is live before the job that files the transfer has run, so a `close` right after
    // `fetch` finds it. Jobs run in the order they were posted, so a following `fetch_send` finds
    // the transfer as well.
    remember(rid);
    post([this, rid, t] { requests_[rid] = t; });
    return rid;
  }

  void fetch_send(Rid rid, std::function<void(Outcome<Response>)> done) {
    post([this, rid, done = std::move(done)]() mutable {
      auto it = requests_.find(rid);
      if (it == requests_.end()) return done(Failure{"unknown request id " + std::to_string(rid)});
      auto& t = it->second;
      if (t->send_done || t->easy != nullptr) return done(Failure{"the request was already sent"});
      t->send_done = std::move(done);
      start(*t);
    });
  }

  void fetch_read_body(Rid rid, std::function<void(Outcome<std::string>)> done) {
    post([this, rid, done = std::move(done)]() mutable {
      auto it = bodies_.find(rid);
      if (it == bodies_.end()) return done(Failure{"unknown body id " + std::to_string(rid)});
      // A copy, not a reference: `answer_read` may erase the map entry while it still works on the
      // transfer.
      auto t = it->second;
      if (t->read_done) return done(Failure{"a read of this body is already waiting"});
      t->read_done = std::move(done);
      answer_read(t);
    });
  }

  void fetch_cancel(Rid rid) {
    post([this, rid] {
      auto it = requests_.find(rid);
      // Once the response was delivered the transfer is filed under its body id, so cancelling the
      // request id does nothing.
      if (it == requests_.end()) return;
      auto t = it->second;
      requests_.erase(it);
      forget(rid);
      stop(*t);
      if (auto done = std::exchange(t->send_done, nullptr)) done(Failure{kCancelled});
    });
  }

  void fetch_cancel_body(Rid rid) {
    post([this, rid] {
      auto it = bodies_.find(rid);
      if (it == bodies_.end()) return;
      auto t = it->second;
      bodies_.erase(it);
      forget(rid);
      stop(*t);
      drop_buffer(*t);
      if (auto done = std::exchange(t->read_done, nullptr)) done(Failure{kCancelled});
    });
  }

  bool close(Rid rid) {
    {
      std::lock_guard lock(mutex_);
      if (!live_.contains(rid)) return false;
    }
    // The caller's thread may not look into the maps to see which kind of id this is, so both
    // cancels are posted and the one that finds nothing returns.
    fetch_cancel(rid);
    fetch_cancel_body(rid);
    return true;
  }

  std::size_t buffered_bytes() const { return buffered_.load(); }

 private:
  void remember(Rid rid) {
    std::lock_guard lock(mutex_);
    live_.insert(rid);
  }
  void forget(Rid rid) {
    {
      std::lock_guard lock(mutex_);
      live_.erase(rid);
    }
    // Called with the lock released, so a release_rid that comes back into the engine can't
    // deadlock.
    if (options_.release_rid) options_.release_rid(rid);
  }

  void post(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
    }
    // One of the few multi calls allowed from another thread. A wake-up sent before the poll
    // begins still ends that poll, so a job posted in between does not wait out the timeout.
    curl_multi_wakeup(multi_);
  }

  void run() {
    for (;;) {
      std::deque<std::function<void()>> work;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        // The jobs are moved out and run without the lock, since they may post or forget ids
        // themselves.
        work.swap(queue_);
      }
      for (auto& job : work) job();
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* raw = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
        // `finished` removes the handle, which makes `msg` invalid, so the result is read out for
        // the call and `msg` is not used afterwards.
        finished(raw, msg->data.result);
      }
      // Comes after the completions: if a body ended in this turn, `finished` has already answered
      // the read, and `answer_read` returns because none is waiting.
      for (auto& t : std::exchange(fed_, {})) {
        t->fed = false;
        answer_read(t);
      }
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  // Turns curl's raw pointer into an owning one, so the transfer outlives its removal from the
  // maps in `finished`.
  TransferPtr find(Transfer* raw) {
    for (auto* map : {&requests_, &bodies_}) {
      for (auto& [rid, t] : *map) {
        if (t.get() == raw) return t;
      }
    }
    return nullptr;
  }

  // Takes a transfer off the network; its state stays for whoever still holds it.
  void stop(Transfer& t) {
    if (t.easy == nullptr) return;
    curl_multi_remove_handle(multi_, t.easy);
    curl_easy_cleanup(t.easy);
    t.easy = nullptr;
    if (t.header_list != nullptr) curl_slist_free_all(t.header_list);
    t.header_list = nullptr;
  }

  void drop_buffer(Transfer& t) {
    buffered_ -= t.buffer.size();
    // Swapping with an empty string gives the memory back, where clear() would keep it.
    std::string().swap(t.buffer);
  }

  // Used for the first send and again for each redirect, so everything learned from an earlier
  // answer is reset. `redirects_left` is not, as it counts down over the whole chain.
  void start(Transfer& t) {
    t.status = 0;
    t.reason.clear();
    t.headers.clear();
    t.head_done = false;
    t.redirect_to.reset();
    t.failure.reset();
    t.error[0] = '\0';

    CURL* easy = curl_easy_init();
    t.easy = easy;
    const Request& r = t.request;
    curl_easy_setopt(easy, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    // The agent is always reached directly, whatever proxy the environment names.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    // With curl's own following off, a redirect comes to `head_complete`, which decides whether
    // its target may be contacted.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &Engine::open_socket);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Engine::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Engine::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    if (r.connect_timeout_ms)
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, *r.connect_timeout_ms);
    jar_->attach(easy);

    const bool has_body = r.body.has_value();
    const bool sends_body =
        has_body || r.method == "POST" || r.method == "PUT" || r.method == "PATCH";
    if (r.method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (sends_body) {
      // The size is set because a body may contain zero bytes, at which curl would otherwise end
      // it. POST, PUT and PATCH without a body send one of length 0. curl does not copy the data
      // but reads it from the request.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(has_body ? r.body->size() : 0));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                       has_body ? reinterpret_cast<const char*>(r.body->data()) : "");
      // Setting the post fields makes the request a POST; this changes only the method word and
      // keeps the body.
      if (r.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    } else {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
      if (r.method != "GET") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }

    auto headers = with_default_headers(r.headers, r.method, has_body, options_.user_agent);
    bool has_type = false;
    for (const auto& [name, value] : headers) {
      if (iequal(name, "content-type")) has_type = true;
      // curl's way to send a header with an empty value is "Name;".
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      t.header_list = curl_slist_append(t.header_list, line.c_str());
    }
    // Keep curl's own defaults out: no form content type the page did not ask for, and no
    // "Expect: 100-continue" round trip for large bodies.
    if (!has_type) t.header_list = curl_slist_append(t.header_list, "Content-Type:");
    t.header_list = curl_slist_append(t.header_list, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.header_list);

    curl_multi_add_handle(multi_, easy);
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t length = size * count;
    std::string_view line = trim(std::string_view(data, length));
    // Any return value other than the length makes curl abort the transfer, so 0 passes the
    // refusal of `head_complete` on.
    if (line.empty()) return t.engine->head_complete(t) ? length : 0;
    if (line.starts_with("HTTP/")) {
      t.headers.clear();
      auto space = line.find(' ');
      // In "HTTP/1.1 404 Not Found" the space is at 8, so the code is the three characters from 9
      // and the reason starts after position 12.
      t.status = space == std::string_view::npos
                     ? 0
                     : std::atol(std::string(line.substr(space + 1, 3)).c_str());
      t.reason.clear();
      if (space != std::string_view::npos && line.size() > space + 4) {
        t.reason = std::string(trim(line.substr(space + 4)));
      }
      return length;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    std::string name(trim(line.substr(0, colon)));
    std::string value(trim(line.substr(colon + 1)));
    if (iequal(name, "set-cookie")) t.set_cookie = true;
    t.headers.emplace_back(std::move(name), std::move(value));
    return length;
  }

  // Called at the blank line that ends a header block. Answers false to stop the transfer.
  bool head_complete(Transfer& t) {
    if (t.status >= 100 && t.status < 200) return true;  // an interim answer; the real one follows
    // With no redirects left, or without a Location header, the redirect answer itself goes to the
    // caller as a normal response.
    if (is_redirect(t.status) && t.redirects_left > 0) {
      auto location = std::find_if(t.headers.begin(), t.headers.end(),
                                   [](const auto& h) { return iequal(h.first, "location"); });
      if (location != t.headers.end()) {
        auto target = resolve(t.request.url, location->second);
        auto inside = target ? url_in_scope(*target, options_.origin) : std::nullopt;
        if (!inside) {
          t.failure = "redirect refused: " + scope_refusal(target ? *target : location->second);
        } else {
          t.redirect_to = *inside;
        }
        // Stopping here makes curl report a write error. `finished` looks at `redirect_to` and
        // `failure` first, so that code is not shown.
        return false;
      }
    }
    t.head_done = true;
    auto it = requests_.find(t.request_rid);
    if (it == requests_.end()) return false;
    // Holds the transfer while it is in neither map; erasing the last reference would free `t` in
    // the middle of curl's callback.
    TransferPtr self = it->second;
    requests_.erase(it);
    forget(t.request_rid);
    t.body_rid = next_rid();
    remember(t.body_rid);
    bodies_[t.body_rid] = self;

    for (const auto& [name, value] : t.headers) {
      if (!iequal(name, "content-length")) continue;
      std::uint64_t length = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
      // The length counts only if the whole value is a number; "12a" leaves it unknown. It serves
      // to size the buffer and does not decide when the body ends.
      if (ec == std::errc() && end == value.data() + value.size()) t.body_left = length;
      break;
    }

    Response response;
    response.status = t.status;
    response.status_text = t.reason.empty() ? canonical_reason(t.status) : t.reason;
    response.url = t.request.url;
    response.headers = t.headers;
    response.rid = t.body_rid;
    // This runs inside curl_multi_perform. A read or cancel made by the callback is only queued,
    // so the handle is not removed while curl is using it.
    if (auto done = std::exchange(t.send_done, nullptr)) done(std::move(response));
    return true;
  }

  // WebKit starts its processes with every descriptor that is not marked close-on-exec: a web
  // process started after the page crashed would hold the dead page's connections open.
  static curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t length = size * count;
    if (!t.head_done) return length;
    // Back-pressure: a page that does not read leaves the bytes with curl, which stops taking
    // them from the socket, and so the server stops sending.
    if (!t.buffer.empty() && t.buffer.size() + length > kBodyBatchLimit) {
      t.paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (t.buffer.empty()) {
      // The buffer is handed to the page as it is, flag byte included, so it is sized once for
      // what is known to come instead of growing by copies.
      std::size_t expected = std::min<std::uint64_t>(kBodyBatchLimit, t.body_left.value_or(0));
      t.buffer.reserve(std::max(expected, length) + 1);
    }
    t.buffer.append(data, length);
    t.engine->buffered_ += length;
    // Capped so that a server sending more than it announced can't wrap the unsigned count.
    if (t.body_left) *t.body_left -= std::min<std::uint64_t>(*t.body_left, length);
    // A waiting read is answered once curl has handed over everything this turn read from the
    // socket, which it does in pieces of at most 16 KiB.
    if (t.read_done && !t.fed) {
      auto self = t.engine->bodies_.find(t.body_rid);
      if (self != t.engine->bodies_.end()) {
        t.fed = true;
        t.engine->fed_.push_back(self->second);
      }
    }
    return length;
  }

  // Gives a waiting read the buffered bytes, or the end or error once the transfer is finished, or
  // else leaves it waiting. Bytes go first, so an error after some data shows up in the read that
  // follows.
  void answer_read(const TransferPtr& t) {
    if (!t->read_done) return;
    if (!t->buffer.empty()) {
      // The read and the buffer are both taken before curl is resumed: `on_body` may run inside
      // curl_easy_pause and must find an empty buffer and no waiting read.
      auto done = std::exchange(t->read_done, nullptr);
      std::string bytes = std::exchange(t->buffer, std::string());
      buffered_ -= bytes.size();
      // Resuming may hand curl's held bytes to `on_body` at once; they start the next answer.
      if (t->paused && t->easy != nullptr) {
        t->paused = false;
        curl_easy_pause(t->easy, CURLPAUSE_CONT);
      }
      done(body_chunk(std::move(bytes), false));
      return;
    }
    if (!t->finished) return;
    auto done = std::exchange(t->read_done, nullptr);
    // The end is told once and retires the id; a further read gets the unknown id error.
    bodies_.erase(t->body_rid);
    forget(t->body_rid);
    if (t->body_error) {
      done(Failure{*t->body_error});
    } else {
      done(body_chunk({}, true));
    }
  }

  std::string network_error(const Transfer& t, CURLcode code) const {
    std::string detail = t.error[0] != '\0' ? t.error : curl_easy_strerror(code);
    return "error sending request for url (" + t.request.url + "): " + detail;
  }

  void finished(Transfer* raw, CURLcode code) {
    TransferPtr t = find(raw);
    if (!t) return;
    // Saved once per finished hop, so cookies set by a redirect answer are written too.
    if (t->set_cookie) {
      jar_->save();
      t->set_cookie = false;
    }
    curl_multi_remove_handle(multi_, t->easy);
    curl_easy_cleanup(t->easy);
    t->easy = nullptr;
    if (t->header_list != nullptr) curl_slist_free_all(t->header_list);
    t->header_list = nullptr;

    if (t->redirect_to) {
      Request& r = t->request;
      // A 303 turns any method but HEAD into GET, while 301 and 302 do so only for POST. A PUT
      // answered with 302 stays a PUT, and a POST answered with 307 is sent again with its body.
      const bool to_get = (t->status == 303 && r.method != "HEAD") ||
                          ((t->status == 301 || t->status == 302) && r.method == "POST");
      if (to_get) {
        r.method = "GET";
        r.body.reset();
        std::erase_if(r.headers, [](const auto& h) {
          return iequal(h.first, "content-type") || iequal(h.first, "content-length");
        });
      }
      r.url = *t->redirect_to;
      // With the default of 10, ten redirects are followed and an eleventh is returned as the
      // response.
      --t->redirects_left;
      start(*t);
      return;
    }
    // No response was delivered yet, so the failure belongs to the send. After the head it can
    // only be told through a body read.
    if (!t->head_done) {
      requests_.erase(t->request_rid);
      forget(t->request_rid);
      std::string text = t->failure ? *t->failure : network_error(*t, code);
      if (auto done = std::exchange(t->send_done, nullptr)) done(Failure{text});
      return;
    }
    t->finished = true;
    if (code != CURLE_OK)
      t->body_error = "error reading the response body: " + network_error(*t, code);
    // If no read is waiting, the transfer stays in `bodies_` with its remaining bytes until it is
    // read to the end or cancelled.
    answer_read(t);
  }

  Options options_;
  CURLM* multi_ = nullptr;
  std::unique_ptr<CookieJar> jar_;
  std::atomic<Rid> counter_{0};
  // Atomic because `buffered_bytes` reads it from other threads while the I/O thread changes it.
  std::atomic<std::size_t> buffered_{0};

  std::mutex mutex_;  // guards queue_, stopping_ and live_
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  // Ids not yet forgotten, in either map or about to enter one; lets `close` answer at once
  // without the I/O thread.
  std::set<Rid> live_;

  // Owned by the I/O thread.
  std::map<Rid, TransferPtr> requests_;
  std::map<Rid, TransferPtr> bodies_;
  std::vector<TransferPtr> fed_;

  shell::Thread thread_;
};

HttpPlugin::HttpPlugin(Options options) : engine_(std::make_unique<Engine>(std::move(options))) {}
// Defined here because unique_ptr needs the complete Engine to delete it.
HttpPlugin::~HttpPlugin() = default;

// Checks the configuration and hands out an id; nothing goes to the network before `fetch_send`.
Outcome<Rid> HttpPlugin::fetch(const nlohmann::json& client_config) {
  return engine_->fetch(client_config);
}
void HttpPlugin::fetch_send(Rid request, std::function<void(Outcome<Response>)> done) {
  engine_->fetch_send(request, std::move(done));
}
void HttpPlugin::fetch_read_body(Rid body, std::function<void(Outcome<std::string>)> done) {
  engine_->fetch_read_body(body, std::move(done));
}
void HttpPlugin::fetch_cancel(Rid request) { engine_->fetch_cancel(request); }
void HttpPlugin::fetch_cancel_body(Rid body) { engine_->fetch_cancel_body(body); }
bool HttpPlugin::close(Rid rid) { return engine_->close(rid); }
std::size_t HttpPlugin::buffered_bytes() const { return engine_->buffered_bytes(); }

}  // namespace quillmar::plugins::http
