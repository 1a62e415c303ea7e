// The floor for the bridge benchmark: the least a WebKitGTK program does for the paths the
// application's command bridge takes. A page from a custom scheme times, in its own JavaScript,
// after a short untimed block of the same kind, sequential script messages with a native reply
// (small JSON string argument); sequential bare calls over a second custom scheme, the transport
// the bridge uses (a fetch POST with a JSON body and the call's headers, answered with a small JSON
// body once the native side has read the key header and the body); and fetches of a 16 MiB
// custom-scheme response into an ArrayBuffer. It prints one line of JSON per run:
//   bridge-floor: {"roundTripsPerSecond":…,"postsPerSecond":…,"payloadMs":…}
// and leaves. Arguments: runs, round trips per run.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr gsize kPayloadBytes = 16u << 20;

std::string page(int runs, int calls) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>Bridge "
         "floor</title></head><body><script>\n"
         "const runs = " +
         std::to_string(runs) + ", calls = " + std::to_string(calls) +
         ";\n"
         R"JS(
const handler = window.webkit.messageHandlers.floor;
const report = (obj) => window.webkit.messageHandlers.report.postMessage(JSON.stringify(obj));
const post = async () => {
  const response = await fetch("floorcall://localhost/plugin%3Aapp%7Cversion", {
    method: "POST",
    body: JSON.stringify({}),
    headers: { "Content-Type": "application/json", "X-Callback": "1", "X-Error": "2", "X-Key": "floor-key" },
    cache: "no-store",
  });
  if (response.headers.get("X-Response") !== "ok") throw new Error("the call was refused");
  return response.json();
};
const message = () => handler.postMessage(JSON.stringify({ cmd: "plugin:app|version", payload: {} }));
const payload = async () => (await fetch("floor://localhost/payload")).arrayBuffer();
// Steady-state cost: each timed block follows two seconds of untimed calls of its own kind, as in
// the application's run. After an idle gap of a second or more the round trips run at half their
// pace or less for about a second before they come back to their steady one.
const timed = async (count, call) => {
  for (const warm = performance.now(); performance.now() - warm < 2000; ) await call();
  const t = performance.now();
  for (let i = 0; i < count; i++) await call();
  return performance.now() - t;
};
(async () => {
  try {
    await payload();
    for (let r = 0; r < runs; r++) {
      const roundTripsPerSecond = calls / ((await timed(calls, message)) / 1000);
      const postsPerSecond = calls / ((await timed(calls, post)) / 1000);
      await payload();
      const t = performance.now();
      const bytes = await payload();
      const payloadMs = performance.now() - t;
      if (bytes.byteLength !== )JS" +
         std::to_string(kPayloadBytes) +
         R"JS() throw new Error("short payload " + bytes.byteLength);
      report({ roundTripsPerSecond, postsPerSecond, payloadMs });
    }
    report({ done: true });
  } catch (e) {
    report({ error: String(e) });
  }
})();
</script></body></html>)JS";
}

std::string g_page;
std::vector<char> g_payload(kPayloadBytes, 'q');

void answer(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  GInputStream* stream;
  gint64 length;
  const char* type;
  if (path == "/payload") {
    stream = g_memory_input_stream_new_from_data(g_payload.data(), g_payload.size(), nullptr);
    length = static_cast<gint64>(g_payload.size());
    type = "application/octet-stream";
  } else {
    stream = g_memory_input_stream_new_from_data(g_page.data(), g_page.size(), nullptr);
    length = static_cast<gint64>(g_page.size());
    type = "text/html";
  }
  webkit_uri_scheme_request_finish(request, stream, length, type);
  g_object_unref(stream);
}

// A call over the second scheme: what any command transport must do at least is read the key from
// the headers and the arguments from the body, and answer with headers a page of another origin
// may read.
void answer_call(WebKitURISchemeRequest* request, gpointer) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* key = headers ? soup_message_headers_get_one(headers, "X-Key") : nullptr;
  const bool ok = key != nullptr && std::strcmp(key, "floor-key") == 0;
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    char chunk[4096];
    while (g_input_stream_read(body, chunk, sizeof chunk, nullptr, nullptr) > 0) {
    }
    g_object_unref(body);
  }
  static const char kAnswer[] = "\"0.0.0\"";
  GInputStream* stream = g_memory_input_stream_new_from_data(kAnswer, sizeof kAnswer - 1, nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, sizeof kAnswer - 1);
  g_object_unref(stream);
  SoupMessageHeaders* answer = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(answer, "Content-Type", "application/json");
  soup_message_headers_append(answer, "X-Response", ok ? "ok" : "error");
  soup_message_headers_append(answer, "Access-Control-Allow-Origin", "floor://localhost");
  soup_message_headers_append(answer, "Access-Control-Expose-Headers", "X-Response");
  webkit_uri_scheme_response_set_http_headers(response, answer);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

gboolean on_call(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                 gpointer) {
  char* text = jsc_value_to_string(value);
  g_free(text);
  JSCValue* result = jsc_value_new_string(jsc_value_get_context(value), "\"0.0.0\"");
  webkit_script_message_reply_return_value(reply, result);
  g_object_unref(result);
  return TRUE;
}

void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  const std::string line = text;
  g_free(text);
  std::printf("bridge-floor: %s\n", line.c_str());
  std::fflush(stdout);
  if (line.find("\"done\"") != std::string::npos) gtk_main_quit();
  if (line.find("\"error\"") != std::string::npos) {
    gtk_main_quit();
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const int calls = argc > 2 ? std::atoi(argv[2]) : 2000;
  g_page = page(runs, calls);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "floor", answer, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context, "floorcall", answer_call, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "floor");
  webkit_security_manager_register_uri_scheme_as_secure(security, "floorcall");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "floorcall");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::floor", G_CALLBACK(on_call),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "floor", nullptr);
  g_signal_connect(content, "script-message-received::report", G_CALLBACK(on_report), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "report");
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1160, 780);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
