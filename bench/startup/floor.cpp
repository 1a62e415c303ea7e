// The floor for the start-up benchmark: the least a WebKitGTK window program does to show one
// small page from a custom scheme at the application's window size. It reports its first painted
// frame the same way the application's test build does.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace {

// Shows a constant page in a web view and writes one line to standard error when the page's script
// reports a frame after load. The scheme goes on the context, and the message handler and script
// on the content manager, before the view built from both starts loading. Reporting does not end
// the program; it runs until its window is destroyed.
const char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Floor</title></head>"
    "<body><div id=\"root\"><p>floor</p></div></body></html>";

// The path is not looked at, so every request gets the same page. The stream needs no free
// function because it reads static storage.
void answer(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, std::strlen(kPage), nullptr);
  webkit_uri_scheme_request_finish(request, stream, std::strlen(kPage), "text/html");
  g_object_unref(stream);
}

// The script runs again with each document load, so the flag keeps the report to one per process.
void on_paint(WebKitUserContentManager*, JSCValue*, gpointer) {
  static bool reported = false;
  if (reported) return;
  reported = true;
  std::fprintf(stderr, "quillmar: first-paint\n");
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "floor", answer, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Connected before the handler is registered, so no message can arrive unheard. The detail after
  // the colons must match the registered name.
  g_signal_connect(content, "script-message-received::quillmarFirstPaint", G_CALLBACK(on_paint),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "quillmarFirstPaint");
  // An animation frame callback runs before its frame is painted; the timeout inside it defers the
  // message past that point. Injection at document start puts the listener in place before the
  // load event.
  WebKitUserScript* probe = webkit_user_script_new(
      "window.addEventListener('load',()=>requestAnimationFrame(()=>setTimeout(()=>"
      "window.webkit.messageHandlers.quillmarFirstPaint.postMessage(0))));",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
      nullptr);
  webkit_user_content_manager_add_script(content, probe);
  // Both properties can only be set at construction.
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
