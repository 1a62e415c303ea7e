/*
 * Turns `ipc` requests and relayed script messages into Invocation objects and sends each answer
 * back by the route its call used. Both transports meet in run_call, which serves parked channel
 * values itself and passes other permitted commands to App::dispatch. Callbacks held by WebKit or
 * queued on the loop carry weak pointers to the bridge, so they do not keep it alive. init has to
 * run before the configure methods, because they read the origin it stores. Channels send through
 * the page's script, and values that do not go inline wait in parked_ until the page fetches them.
 */
#include "shell/bridge/bridge.h"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <sys/random.h>

#include <atomic>
#include <cerrno>

#include "kBridgeScript.js.h"
#include "kRelayScript.js.h"
#include "shell/bridge/request.h"
#include "shell/core/loop.h"
#include "shell/core/panic.h"
#include "shell/core/policy.h"

namespace quillmar::shell {
namespace {

using bridge::CheckedCall;
using bridge::Headers;

// Turns 32 random bytes into 64 lowercase hex characters. The loop is needed because getrandom may
// return fewer bytes than asked or be interrupted by a signal; any other failure panics, so no run
// continues with a weak or partial key.
std::string random_key() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      panic("no random source for the invoke key");
    }
    got += static_cast<std::size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    // High half first: the byte 0xA7 adds "a" and then "7".
    key += hex[b >> 4];
    key += hex[b & 15];
  }
  return key;
}

// The search resumes after the inserted text, so a replacement that itself contains `from` is not
// replaced again. `from` must not be empty: an empty match is found at every position and the loop
// would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A JSON text safe to place inside a script (no line or paragraph separators).
std::string js_literal(const nlohmann::json& value) {
  // Non-ASCII text is left unescaped, which is why the two separators still need replacing below.
  // Invalid UTF-8 becomes the replacement character instead of making dump throw. The separators
  // can occur only inside JSON strings, so escaping them leaves the value unchanged.
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text = replace_all(std::move(text), "\u2028", "\\u2028");
  return replace_all(std::move(text), "\u2029", "\\u2029");
}

// Builds a script expression for an ArrayBuffer: the bytes 0x41 0xFF give `new
// Uint8Array([65,255]).buffer`. Empty input gives an empty array.
std::string bytes_literal(const std::string& bytes) {
  std::string out = "new Uint8Array([";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ',';
    // Without the cast, bytes from 128 up would print as negative numbers where char is signed.
    out += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  return out + "]).buffer";
}

std::string origin_pattern(const std::string& origin) {
  // Script allow lists match scheme and host; the scripts check the full origin themselves.
  std::string pattern = origin;
  auto scheme_end = pattern.find("://");
  if (scheme_end != std::string::npos) {
    auto port = pattern.find(':', scheme_end + 3);
    if (port != std::string::npos) pattern.erase(port);
  }
  return pattern + "/*";
}

}  // namespace

// The response headers of scheme answers, by kind of answer. Every answer carries the same few,
// so they are built once per run and each answer takes a reference.
class BridgePlugin::AnswerHeaders {
 public:
  explicit AnswerHeaders(const std::string& origin)
      : json_(make("application/json", "ok", origin)),
        bytes_(make("application/octet-stream", "ok", origin)),
        error_(make("application/json", "error", origin)) {}
  // Drops only this object's references; a response that took its own keeps the headers alive.
  ~AnswerHeaders() {
    for (SoupMessageHeaders* headers : {json_, bytes_, error_}) soup_message_headers_unref(headers);
  }
  // A copy would hold the same three pointers without references of its own, and its destructor
  // would release them a second time.
  AnswerHeaders(const AnswerHeaders&) = delete;
  AnswerHeaders& operator=(const AnswerHeaders&) = delete;

  // A new reference to the headers of an answer of `kind`.
  SoupMessageHeaders* take(Reply::Kind kind) const {
    // The object returned is shared by all answers of its kind, so a caller must not change it.
    SoupMessageHeaders* headers = kind == Reply::Kind::Bytes  ? bytes_
                                  : kind == Reply::Kind::Json ? json_
                                                              : error_;
    return soup_message_headers_ref(headers);
  }

 private:
  static SoupMessageHeaders* make(const char* type, const char* status, const std::string& origin) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // With explicit headers WebKit takes the type from them, not from the response's own setting.
    soup_message_headers_append(headers, "Content-Type", type);
    // This header tells the page whether the call succeeded, since finish gives errors the HTTP
    // status 200 as well.
    soup_message_headers_append(headers, bridge::kResponseStatusHeader, status);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
    // The page's origin differs from that of the `ipc` scheme, and a cross-origin script can read
    // a custom response header only when it is exposed by name.
    soup_message_headers_append(headers, "Access-Control-Expose-Headers",
                                bridge::kResponseStatusHeader);
    soup_message_headers_append(headers, "Vary", "Origin");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    return headers;
  }

  SoupMessageHeaders* json_;
  SoupMessageHeaders* bytes_;
  SoupMessageHeaders* error_;
};

// One scheme request waiting for its answer. Answered exactly once; a call whose handler dropped
// it without answering is rejected rather than left hanging in the page.
struct BridgePlugin::Pending {
  // Holds a reference from construction until the answer is given, then goes back to null. Code
  // that needs the request must read it before answering.
  WebKitURISchemeRequest* request = nullptr;
  // Answers name the app's origin, never the caller's, so no other page may read them.
  std::shared_ptr<const AnswerHeaders> headers;
  // Atomic because a handler may answer from another thread while the loop runs. Whoever first
  // turns it to true owns the finishing of the request.
  std::atomic<bool> answered{false};

  Pending(WebKitURISchemeRequest* r, std::shared_ptr<const AnswerHeaders> h)
      : request(r), headers(std::move(h)) {
    // The answer may come long after WebKit's callback has returned, so the request needs its own
    // reference.
    g_object_ref(request);
  }
  ~Pending() {
    if (!answered.exchange(true)) {
      // The queued function takes copies of the pointer and the headers, because this object no
      // longer exists when it runs. The request's reference passes to it and is released there.
      WebKitURISchemeRequest* r = request;
      // When the loop is gone nothing can answer; the request ends with the process.
      run_on_loop([r, h = headers] {
        finish(r, *h, Reply::error("the command ended without an answer"));
        g_object_unref(r);
      });
    }
  }

  // `self` must be the shared pointer to this same object. It keeps the Pending alive until the
  // queued function has run, even if the handler drops its copies meanwhile. Second and later
  // answers are ignored.
  void answer(Reply reply, std::shared_ptr<Pending> self) {
    if (answered.exchange(true)) return;
    // WebKit is told on the loop thread; an answer given there finishes the request at once.
    if (is_loop_thread()) {
      finish(request, *headers, std::move(reply));
      g_object_unref(request);
      request = nullptr;
      return;
    }
    run_on_loop([self, reply = std::move(reply)]() mutable {
      finish(self->request, *self->headers, std::move(reply));
      g_object_unref(self->request);
      self->request = nullptr;
    });
  }

  // Loop thread only. Errors travel as a JSON string made from reply.bytes, byte answers go out
  // unencoded, and JSON answers are dumped in compact form.
  static void finish(WebKitURISchemeRequest* request, const AnswerHeaders& headers, Reply reply) {
    // Allocated on the heap because WebKit reads the buffer after this function returns. The
    // GBytes made below owns it and deletes it when its last reference goes.
    auto* data = new std::string;
    switch (reply.kind) {
      case Reply::Kind::Json:
        *data = reply.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        break;
      case Reply::Kind::Bytes: *data = std::move(reply.bytes); break;
      case Reply::Kind::Error:
        *data = nlohmann::json(reply.bytes)
                    .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        break;
    }
    gsize size = data->size();
    // The answer's bytes are handed over as they are; WebKit reads them from this buffer.
    GBytes* bytes = g_bytes_new_with_free_func(
        data->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, data);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    // The stream keeps its own reference to the bytes, just as the response keeps one to the
    // stream, so the local references can be released right away.
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    // The response takes over the reference returned by take, so nothing is released here.
    webkit_uri_scheme_response_set_http_headers(response, headers.take(reply.kind));
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  }
};

namespace {

// State carried through the asynchronous body read. It is created in on_ipc_scheme and freed by
// on_body_read.
struct SchemeRead {
  std::weak_ptr<BridgePlugin> bridge;
  std::shared_ptr<BridgePlugin::Pending> pending;
};

// Ends the splice begun in on_ipc_scheme. A failed read still goes on with an empty body, so the
// call is answered through the usual path.
void on_body_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<SchemeRead> read(static_cast<SchemeRead*>(data));
  GError* error = nullptr;
  g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &error);
  std::string body;
  if (error == nullptr) {
    auto* memory = G_MEMORY_OUTPUT_STREAM(source);
    // The bytes are copied because the memory stream that owns them is released just below.
    body.assign(static_cast<const char*>(g_memory_output_stream_get_data(memory)),
                g_memory_output_stream_get_data_size(memory));
  }
  g_clear_error(&error);
  g_object_unref(source);
  // If the bridge is gone the call is not run; `read` then drops its share of the Pending, whose
  // destructor answers with an error.
  if (auto bridge = read->bridge.lock()) bridge->handle_scheme_call(read->pending, std::move(body));
}

// The form data stream is recognised by its type name, as its class is private to WebKit and has
// no public type macro. Should the name differ, the body is still read, through the splice.
bool body_in_memory(GInputStream* body) {
  return G_IS_MEMORY_INPUT_STREAM(body) ||
         g_str_equal(G_OBJECT_TYPE_NAME(body), "WebKitFormDataInputStream");
}

void on_ipc_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* weak = static_cast<std::weak_ptr<BridgePlugin>*>(data);
  auto bridge = weak->lock();
  if (!bridge) {
    // No Pending exists yet at this point, so the request is ended directly with an error.
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "the bridge is gone");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // Created before the body is touched, so that each later way out, including a bridge that
  // vanishes before the queued turn, ends in an answer.
  auto pending = std::make_shared<BridgePlugin::Pending>(request, bridge->answer_headers());
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  // WebKit hands the body over as a stream over the request's form data, which it holds in
  // memory and reads whole synchronously itself; reading it in place saves the thread hand-overs
  // and loop turns of an asynchronous splice. Any other kind of stream is still spliced.
  if (body == nullptr || body_in_memory(body)) {
    std::string text;
    bool read = true;
    if (body != nullptr) {
      char chunk[16384];
      for (;;) {
        // A read may return fewer bytes than the chunk holds, so only 0 means the end and a
        // negative count means failure. A body of 20000 bytes needs at least two reads.
        gssize n = g_input_stream_read(body, chunk, sizeof chunk, nullptr, nullptr);
        if (n < 0) {
          read = false;
          break;
        }
        if (n == 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
      }
      // The getter handed over a reference to the body, so it is released here and again on the
      // splice path.
      g_object_unref(body);
      // A failed read hands the call an empty body, as the asynchronous path does.
      if (!read) text.clear();
    }
    // Handlers run on a later turn of the loop, outside WebKit's callback, unless the command
    // was declared safe to run in place (it touches neither GTK nor WebKit).
    auto command = bridge::command_from_uri(webkit_uri_scheme_request_get_uri(request));
    // The command from the address decides only when the call runs. handle_scheme_call makes its
    // checks in both cases.
    if (command && bridge->runs_in_place(*command)) {
      bridge->handle_scheme_call(pending, std::move(text));
      return;
    }
    std::weak_ptr<BridgePlugin> w = bridge;
    run_on_loop([w, pending, text = std::move(text)]() mutable {
      if (auto b = w.lock()) b->handle_scheme_call(pending, std::move(text));
    });
    return;
  }
  GOutputStream* memory = g_memory_output_stream_new_resizable();
  g_output_stream_splice_async(memory, body,
                               GOutputStreamSpliceFlags(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                                        G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
                               G_PRIORITY_DEFAULT, nullptr, on_body_read,
                               new SchemeRead{bridge, pending});
  // The splice holds its own reference to the source while it runs. The memory stream is released
  // later, in on_body_read.
  g_object_unref(body);
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* weak = static_cast<std::weak_ptr<BridgePlugin>*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // The relay posts a JSON text; any other value is refused.
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  std::string message = text ? text : "";
  g_free(text);
  std::weak_ptr<BridgePlugin> w = *weak;
  // The text was copied out of WebKit's value above, so it can outlive this callback and be
  // handled on a later turn.
  run_on_loop([w, message = std::move(message)] {
    if (auto b = w.lock()) b->handle_script_message(message);
  });
}

}  // namespace

// The key is made once per bridge object and stays the same across page loads.
BridgePlugin::BridgePlugin() : invoke_key_(random_key()) {}

void BridgePlugin::init(App& app) {
  app_ = &app;
  // The origin comes first because the answer headers are built from it; scheme calls and the
  // injected scripts use both later.
  origin_ = app.page_origin();
  answer_headers_ = std::make_shared<const AnswerHeaders>(origin_);
  app.manage(resources_);
}

// next_data_id_ is deliberately left alone here: restarting it could let a late fetch from the
// ended page match a value parked for the new one.
void BridgePlugin::on_page_ended(App&) {
  resources_->clear();
  std::lock_guard lock(parked_mutex_);
  parked_.clear();
}

// For "plugin:store|get" the plugin looked up is "store" and the name it is asked about is "get".
// A missing bar, an unknown plugin or a bridge before init gives false, which means a later turn
// of the loop.
bool BridgePlugin::runs_in_place(std::string_view command) const {
  if (command == bridge::kChannelDataFetch) return true;
  constexpr std::string_view prefix = "plugin:";
  if (!app_ || !command.starts_with(prefix)) return false;
  auto rest = command.substr(prefix.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return false;
  auto plugin = app_->plugin(rest.substr(0, bar));
  return plugin && plugin->runs_in_place(rest.substr(bar + 1));
}

std::string BridgePlugin::page_script() const {
  std::string script = replace_all(kBridgeScript, "@ORIGIN@", origin_);
  return replace_all(std::move(script), "@INVOKE_KEY@", invoke_key_);
}

void BridgePlugin::configure_context(App& app, WebKitWebContext* context) {
  // WebKit keeps this pointer as the callback's data and deletes it through the function given
  // below. shared_from_this requires the bridge to be owned by a shared_ptr already.
  auto* weak = new std::weak_ptr<BridgePlugin>(shared_from_this());
  webkit_web_context_register_uri_scheme(context, "ipc", on_ipc_scheme, weak, [](gpointer p) {
    delete static_cast<std::weak_ptr<BridgePlugin>*>(p);
  });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Marking the scheme secure keeps pages loaded from a secure origin from having these requests
  // blocked as mixed content; marking it CORS-enabled lets them send such requests across origins.
  webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
}

void BridgePlugin::configure_content(App& app, WebKitUserContentManager* content) {
  add_page_script(content, page_script(), origin_);

  std::string relay = replace_all(kRelayScript, "@ORIGIN@", origin_);
  std::string pattern = origin_pattern(origin_);
  // WebKit expects the list to end with a null pointer.
  const char* allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new_for_world(
      relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kScriptWorld, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  auto* weak = new std::weak_ptr<BridgePlugin>(shared_from_this());
  // Connected before the handler is registered, so no message can arrive while nobody listens. The
  // "::ipc" detail must match the registered name. The weak pointer is deleted together with the
  // closure.
  g_signal_connect_data(
      content, "script-message-received::ipc", G_CALLBACK(on_script_message), weak,
      [](gpointer p, GClosure*) { delete static_cast<std::weak_ptr<BridgePlugin>*>(p); },
      GConnectFlags(0));
  // Script messages carry no origin. The handler lives in a private world that only the relay of
  // the top frame of the app's own pages can reach; the call must also carry the invoke key.
  webkit_user_content_manager_register_script_message_handler_in_world(content, "ipc",
                                                                       kScriptWorld);
}

void BridgePlugin::handle_scheme_call(std::shared_ptr<Pending> pending, std::string body) {
  WebKitURISchemeRequest* request = pending->request;
  // Each copy of this function shares the Pending. When the last copy goes without a reply, the
  // Pending's destructor rejects the call.
  auto respond = [pending](Reply reply) { pending->answer(std::move(reply), pending); };

  bridge::IpcRequest ipc;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  ipc.method = method ? method : "GET";
  ipc.uri = webkit_uri_scheme_request_get_uri(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) {
          static_cast<Headers*>(data)->emplace_back(name, value);
        },
        &ipc.headers);
  }
  // A preflight runs no command, so it is answered with null before the key and origin are
  // checked.
  if (ipc.method == "OPTIONS") {
    respond(Reply::json(nullptr));
    return;
  }
  auto checked = bridge::check_ipc_request(ipc, invoke_key_, origin_);
  if (!checked) {
    respond(Reply::error(checked.error()));
    return;
  }

  // Only the top frame of the window's own view gets the bridge script; a request from any other
  // view has no window and so no grants.
  std::string window;
  if (auto main = app_->main_window()) {
    // The views are compared by pointer. On a mismatch the label stays empty, which makes run_call
    // refuse commands that are not plugin commands.
    if (main->web_view() == webkit_uri_scheme_request_get_web_view(request)) window = main->label();
  }

  Invocation call;
  call.command = checked.value().command;
  call.window = window;
  call.origin = origin_;
  call.headers = ipc.headers;
  call.respond = respond;
  if (checked.value().body == bridge::BodyKind::Json) {
    auto args = bridge::read_call_args(body);
    if (!args) {
      respond(Reply::error(args.error()));
      return;
    }
    // Handlers that read the body text themselves then find an empty JSON object rather than
    // nothing.
    if (body.empty()) body = "{}";
    call.args = std::move(args.value());
  } else {
    // A body that is not JSON reaches the handler only through call.body.
    call.args = nullptr;
  }
  // Moved only now, because the arguments above are parsed from it.
  call.body = std::move(body);
  run_call(std::move(call));
}

// Messages that cannot be read as a call, or that come while the main window shows another origin,
// are dropped without an answer.
void BridgePlugin::handle_script_message(const std::string& text) {
  auto message = bridge::read_script_message(text, invoke_key_);
  if (!message) return;
  auto main = app_->main_window();
  if (!main || origin_of(main->url()) != origin_) return;
  std::uint32_t callback = message->callback;
  std::uint32_t error = message->error_callback;
  std::weak_ptr<BridgePlugin> weak = weak_from_this();
  // Shared because copying the responder must not copy the flag: whichever copy answers first wins
  // and the rest do nothing.
  auto answered = std::make_shared<std::atomic<bool>>(false);

  Invocation call;
  call.window = main->label();
  call.origin = origin_;
  call.respond = [weak, callback, error, answered](Reply reply) {
    if (answered->exchange(true)) return;
    auto bridge = weak.lock();
    if (!bridge) return;
    std::string value;
    switch (reply.kind) {
      case Reply::Kind::Json: value = js_literal(reply.value); break;
      case Reply::Kind::Bytes: value = bytes_literal(reply.bytes); break;
      case Reply::Kind::Error: value = js_literal(nlohmann::json(reply.bytes)); break;
    }
    // With callback 7 and error callback 8, a JSON answer of true runs `runCallback(7,true)`, and
    // an error "no" runs `runCallback(8,"no")`.
    bridge->eval_in_page("window.__QUILLMAR__.runCallback(" +
                         std::to_string(reply.ok() ? callback : error) + "," + value + ")");
  };
  // The callback ids were readable even though the call itself was not, so the page can still be
  // told why.
  if (!message->call) {
    call.reject(message->call.error());
    return;
  }
  bridge::ScriptCall& read = message->call.value();
  call.command = std::move(read.command);
  call.headers = std::move(read.headers);
  call.args = std::move(read.args);
  call.body = std::move(read.body);
  run_call(std::move(call));
}

void BridgePlugin::run_call(Invocation call) {
  // A reference into `call`, so it must not be used once `call` has been moved to dispatch.
  const std::string& command = call.command;
  if (command == bridge::kChannelDataFetch) {
    auto id_text = bridge::header(call.headers, bridge::kChannelIdHeader);
    if (!id_text) {
      call.reject("missing channel id header");
      return;
    }
    // The value is moved out under the lock and answered after the lock is released, so parsing
    // and replying do not hold up threads that park values.
    std::pair<bool, std::string> value;
    {
      std::lock_guard lock(parked_mutex_);
      auto it = parked_.end();
      try {
        // stoul throws when the text has no number or one too large. `it` then stays at the end
        // and the call is refused like one with an unknown id.
        it = parked_.find(static_cast<std::uint32_t>(std::stoul(*id_text)));
      } catch (const std::exception&) {
      }
      if (it == parked_.end()) {
        call.reject("data not found");
        return;
      }
      value = std::move(it->second);
      // A value can be fetched once; a second fetch of the same id gets "data not found".
      parked_.erase(it);
    }
    if (value.first) {
      call.resolve_bytes(std::move(value.second));
    } else {
      try {
        call.resolve(nlohmann::json::parse(value.second));
      } catch (const nlohmann::json::exception&) {
        call.reject("data not found");
      }
    }
    return;
  }
  if (command.starts_with("plugin:")) {
    // authorize returns either a grant or a text that says why the call was refused; the text goes
    // to the page as it is.
    auto grant = app_->context().access.authorize(command, CallSite{call.window, true});
    if (auto* refusal = std::get_if<std::string>(&grant)) {
      call.reject(*refusal);
      return;
    }
  } else if (call.window.empty()) {
    // Commands outside plugins are not looked up in the access table here; they need only a window
    // label, which handle_scheme_call leaves empty for other views.
    call.reject("Command " + command + " not allowed by ACL");
    return;
  }
  app_->dispatch(std::move(call));
}

// The lock covers both the map and the counter, since channels may park from several threads. The
// search skips 0 and ids still waiting, which matters once the counter wraps: after 4294967295 it
// reaches 0 and moves on to the next free id.
std::uint32_t BridgePlugin::park(bool raw, std::string data) {
  std::lock_guard lock(parked_mutex_);
  while (next_data_id_ == 0 || parked_.contains(next_data_id_)) ++next_data_id_;
  std::uint32_t id = next_data_id_++;
  parked_.emplace(id, std::make_pair(raw, std::move(data)));
  return id;
}

// Scripts are dropped silently before init has run and when there is no main window.
void BridgePlugin::eval_in_page(std::string script) {
  if (!app_) return;
  if (auto main = app_->main_window()) main->eval(std::move(script));
}

// Each call builds a new Channel that counts from 0, so one page callback should be served by a
// single shared object: two of them would both send index 0.
Expected<std::shared_ptr<Channel>> BridgePlugin::channel(const nlohmann::json& arg) {
  if (!arg.is_string()) return Error{"invalid channel string"};
  auto id = bridge::parse_channel_ref(arg.get<std::string>());
  if (!id) return Error{id.error()};
  return std::make_shared<Channel>(weak_from_this(), id.value());
}

void Channel::send(const nlohmann::json& value) {
  deliver(false, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Channel::send_bytes(std::string bytes) { deliver(true, std::move(bytes)); }

// Takes the next index, then sends the value inline or parks it and tells the page to fetch it.
// Without a bridge nothing is sent and no index is used.
void Channel::deliver(bool raw, std::string data) {
  auto bridge = bridge_.lock();
  if (!bridge) return;
  std::uint32_t index;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    // Only the numbering is under the lock. Two threads may reach the page in the other order, and
    // fetched values may arrive late, so the index is what fixes the sequence.
    index = next_index_++;
  }
  std::string id = std::to_string(id_);
  if (bridge::channel_value_inline(raw, data.size())) {
    // JSON data is parsed again so that js_literal can escape the line separators.
    std::string message = raw ? bytes_literal(data) : js_literal(nlohmann::json::parse(data));
    bridge->eval_in_page("window.__QUILLMAR__.runCallback(" + id + ",{message:" + message +
                         ",index:" + std::to_string(index) + "})");
    return;
  }
  std::uint32_t data_id = bridge->park(raw, std::move(data));
  // For channel 5, index 2 and data id 9 the page runs `fetchChannelData(5,2,9)`, and the fetch
  // comes back through run_call.
  bridge->eval_in_page("window.__QUILLMAR__.fetchChannelData(" + id + "," + std::to_string(index) +
                       "," + std::to_string(data_id) + ")");
}

void Channel::close() {
  auto bridge = bridge_.lock();
  std::uint32_t index;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    // The end marker carries the number of values sent: after indexes 0, 1 and 2 it says 3, so the
    // page can tell whether earlier values are still on their way. A second close does nothing.
    index = next_index_;
  }
  if (bridge) {
    bridge->eval_in_page("window.__QUILLMAR__.runCallback(" + std::to_string(id_) +
                         ",{end:true,index:" + std::to_string(index) + "})");
  }
}

std::shared_ptr<BridgePlugin> bridge_of(const App& app) {
  // The cast gives null both when no plugin has that name and when the one found is of another
  // type.
  return std::dynamic_pointer_cast<BridgePlugin>(app.plugin(BridgePlugin::kName));
}

void add_page_script(WebKitUserContentManager* content, const std::string& source,
                     const std::string& origin) {
  std::string pattern = origin_pattern(origin);
  const char* allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// The pointers refer to scopes inside the app's access table and are not owned by the caller. A
// command without grants or a global scope gives an empty list.
std::vector<const Scope*> command_scopes(const App& app, std::string_view command) {
  std::vector<const Scope*> scopes;
  const AccessTable& access = app.context().access;
  auto it = access.commands.find(command);
  if (it != access.commands.end()) {
    for (const auto& grant : it->second) {
      // A grant without a scope adds nothing, so the list may be shorter than the list of grants.
      if (const Scope* scope = access.scope_of(grant)) scopes.push_back(scope);
    }
  }
  constexpr std::string_view prefix = "plugin:";
  if (command.starts_with(prefix)) {
    auto rest = command.substr(prefix.size());
    // For "plugin:fs|read" this looks up "fs". Without a bar, find returns npos and the whole rest
    // is taken as the plugin name.
    if (const Scope* global = access.global_scope(rest.substr(0, rest.find('|'))))
      scopes.push_back(global);
  }
  return scopes;
}

}  // namespace quillmar::shell
