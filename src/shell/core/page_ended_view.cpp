/*
 * Swaps a window's web view for a message with a "Try again" button, and swaps it back when the
 * button is clicked. The window holds one child at a time, so that child tells which state it is
 * in. An extra reference keeps the view alive between the two swaps.
 */
#include "shell/core/page_ended_view.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quillmar::shell {
namespace {

constexpr const char* kLabelKey = "quillmar-page-ended-label";

struct Retry {
  GtkWindow* window;
  WebKitWebView* view;  // held while it is out of the window
  std::function<void()> try_again;
};

void on_try_again(GtkButton*, gpointer data) {
  auto* retry = static_cast<Retry*>(data);
  // Copied out now because the removal below frees retry.
  GtkWindow* window = retry->window;
  WebKitWebView* view = retry->view;
  auto try_again = retry->try_again;
  // Removing the message destroys it, and with it this handler's data.
  gtk_container_remove(GTK_CONTAINER(window), gtk_bin_get_child(GTK_BIN(window)));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  // Releases the reference taken when the message was shown; the window must hold the view again
  // first, or this could destroy it.
  g_object_unref(view);
  if (try_again) try_again();
}

}  // namespace

void show_page_ended_message(GtkWindow* window, WebKitWebView* view, const std::string& text,
                             std::function<void()> try_again) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
  // A message is already showing, so only its text changes. The first call's callback stays in
  // use, and no second reference to the view is taken.
  if (child != nullptr && child != GTK_WIDGET(view)) {
    if (auto* label = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(child), kLabelKey)))
      gtk_label_set_text(GTK_LABEL(label), text.c_str());
    return;
  }
  // The view leaves the window but lives on: automation and the window's handles still use it.
  g_object_ref(view);
  if (child != nullptr) gtk_container_remove(GTK_CONTAINER(window), child);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  gtk_container_set_border_width(GTK_CONTAINER(box), 32);
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 72);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  GtkWidget* button = gtk_button_new_with_label("Try again");
  gtk_widget_set_halign(button, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
  // Lets a later call find the label. The pointer is not owned, but the box keeps the label alive
  // as its child.
  g_object_set_data(G_OBJECT(box), kLabelKey, label);

  // The signal connection owns this and deletes it when the handler goes away with the button.
  auto* retry = new Retry{window, view, std::move(try_again)};
  g_signal_connect_data(
      button, "clicked", G_CALLBACK(on_try_again), retry,
      [](gpointer data, GClosure*) { delete static_cast<Retry*>(data); }, GConnectFlags(0));
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_widget_show_all(box);
}

}  // namespace quillmar::shell
