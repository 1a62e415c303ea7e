/*
 * Answers the page's `open`, `save` and `message` commands with GTK dialogs. Each command moves
 * its `Invocation` into a small heap object, shows the dialog and returns; the response handler
 * later takes that object back, resolves the call and releases the dialog. Picked paths are added
 * to the `FsScope` kept in the app's state, which is what lets the fs plugin use them afterwards.
 * In test builds a prepared answer can take the place of the dialog.
 */
#include "shell/plugins/dialog/dialog_plugin.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "kDialogScript.js.h"
#include "shell/bridge/bridge.h"
#include "shell/plugins/dialog/dialog_options.h"
#include "shell/plugins/fs/fs_plugin.h"

namespace quillmar::shell {
namespace {

// Accepts the shapes an answer can have: one path, a list of paths, or null after a cancel, which
// adds nothing. `FsScope` compares whole paths, so picking a folder does not open up the files
// inside it.
void allow_picked(App& app, const nlohmann::json& answer) {
  auto scope = app.state<FsScope>();
  if (!scope) return;
  if (answer.is_string()) scope->allow(answer.get<std::string>());
  if (answer.is_array()) {
    for (const auto& path : answer) {
      if (path.is_string()) scope->allow(path.get<std::string>());
    }
  }
}

// Test builds answer dialogs from a file the test writes: {"open": ..., "save": ..., "message":
// ...}.
std::optional<nlohmann::json> test_answer(const char* kind) {
#ifdef QUILLMAR_TEST_BUILD
  const char* file = std::getenv("QUILLMAR_TEST_DIALOG_ANSWERS");
  // With no answer file named, the empty optional tells the caller to show the real dialog.
  if (file == nullptr || *file == '\0') return std::nullopt;
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  try {
    auto answers = nlohmann::json::parse(text.str());
    if (answers.is_object() && answers.contains(kind)) return answers[kind];
  } catch (const nlohmann::json::exception&) {
  }
  // Reached when the file is missing, is not valid JSON or has no entry for `kind`. JSON null
  // counts as a cancelled dialog, so no window opens while the variable is set.
  return nlohmann::json(nullptr);
#else
  (void)kind;
  return std::nullopt;
#endif
}

// May return null when there is no main window; GTK then shows the dialog without a parent.
GtkWindow* parent_window(App& app) {
  auto main = app.main_window();
  return main ? main->gtk_window() : nullptr;
}

void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
  for (const auto& filter : filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter.name.c_str());
    // An extension arrives without its dot: `txt` becomes the pattern `*.txt`.
    for (const auto& ext : filter.extensions) gtk_file_filter_add_pattern(f, ("*." + ext).c_str());
    // The chooser takes over the new filter's floating reference, so nothing is released here.
    gtk_file_chooser_add_filter(chooser, f);
  }
}

// What the response handler needs once `run_chooser` has returned. `app` is not owned and has to
// outlive the dialog.
struct Chooser {
  App* app;
  Invocation call;
  bool multiple;
};

// Takes ownership of the `Chooser` that `run_chooser` allocated, so it may run only once for each
// dialog. The final unref gives up the reference that creating the dialog returned.
void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Chooser> chooser(static_cast<Chooser*>(data));
  // Stays null when the user cancels, so the page sees a cancel as an answer and not as an error.
  nlohmann::json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    nlohmann::json paths = nlohmann::json::array();
    for (GSList* it = files; it; it = it->next) {
      paths.push_back(static_cast<char*>(it->data));
      // GTK hands over both the list and its strings. The JSON array has its own copy by now, so
      // each string can be freed.
      g_free(it->data);
    }
    g_slist_free(files);
    // The shape follows the request, not the number of files: picking only `/a` gives `["/a"]`
    // with `multiple` and `"/a"` without.
    if (chooser->multiple) answer = paths;
    else if (!paths.empty()) answer = paths[0];
  }
  // Comes before the call is resolved, so the page can read the file as soon as it has the answer.
  allow_picked(*chooser->app, answer);
  chooser->call.resolve(answer);
  g_object_unref(dialog);
}

void run_chooser(App& app, Invocation call, const DialogOptions& options, bool save) {
  // Saving yields one path, so `multiple` is ignored there, as `directory` is in the choice of
  // action below.
  bool multiple = !save && options.multiple;
  GtkFileChooserAction action = save                ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = options.title.value_or(save ? "Save" : "Open");
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.c_str(), parent_window(app), action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  // An existing folder is simply opened. For saving, `/tmp/new.txt` is split into the folder
  // `/tmp` and the suggested name `new.txt`, since the file need not exist yet. For opening, the
  // file itself is preselected.
  if (options.default_path) {
    const std::string& path = *options.default_path;
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, path.c_str());
    } else if (save) {
      gchar* dir = g_path_get_dirname(path.c_str());
      gchar* base = g_path_get_basename(path.c_str());
      // The folder part of a relative path such as `new.txt` is `.`, which would mean the working
      // directory, so only the name is used.
      if (g_path_is_absolute(path.c_str())) gtk_file_chooser_set_current_folder(chooser, dir);
      gtk_file_chooser_set_current_name(chooser, base);
      g_free(dir);
      g_free(base);
    } else {
      gtk_file_chooser_set_filename(chooser, path.c_str());
    }
  }
  add_filters(chooser, options.filters);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // Ownership passes to the response handler through the signal's data pointer. The call stays
  // unanswered until the user responds.
  auto* pending = new Chooser{&app, std::move(call), multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

struct Message {
  Invocation call;
  std::string buttons;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Message> message(static_cast<Message*>(data));
  std::string answer;
  // Closing the window sends a response that is neither Yes nor OK, so it counts as `No` or
  // `Cancel`. With a single button every response is `Ok`.
  if (message->buttons == "YesNo") answer = response == GTK_RESPONSE_YES ? "Yes" : "No";
  else if (message->buttons == "OkCancel") answer = response == GTK_RESPONSE_OK ? "Ok" : "Cancel";
  else answer = "Ok";
  message->call.resolve(answer);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void run_message(App& app, Invocation call) {
  // Refers into `call`, so all texts are copied out before `call` is moved into the `Message`
  // below.
  const nlohmann::json& args = call.args;
  std::string text = text_arg(args, "message").value_or("");
  std::string title = text_arg(args, "title").value_or("Quillmar");
  std::string kind = text_arg(args, "kind").value_or("info");
  std::string buttons = text_arg(args, "buttons").value_or("Ok");
  // An unknown `kind` is shown as information, and unknown `buttons` as a single OK, which matches
  // the answer the response handler gives for them.
  GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                        : kind == "warning" ? GTK_MESSAGE_WARNING
                                            : GTK_MESSAGE_INFO;
  GtkButtonsType gtk_buttons = buttons == "YesNo"      ? GTK_BUTTONS_YES_NO
                               : buttons == "OkCancel" ? GTK_BUTTONS_OK_CANCEL
                                                       : GTK_BUTTONS_OK;
  // The text is passed as an argument to `%s`, so a percent sign in the page's message is not
  // taken as a format.
  GtkWidget* dialog = gtk_message_dialog_new(parent_window(app), GTK_DIALOG_MODAL, type,
                                             gtk_buttons, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  auto* pending = new Message{std::move(call), buttons};
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), pending);
  gtk_widget_show(dialog);
}

}  // namespace

DialogPlugin::DialogPlugin() {
  for (bool save : {false, true}) {
    const char* name = save ? "save" : "open";
    // The lambda outlives the loop. Capturing `name` as a pointer works because it refers to a
    // string literal.
    command(name, [name, save](App& app, Invocation call) {
      auto options = read_dialog_options(call.args, name);
      if (!options) {
        call.reject(options.error());
        return;
      }
      if (auto answer = test_answer(name)) {
        // A prepared answer opens the paths to the fs plugin just as a real choice would.
        allow_picked(app, *answer);
        call.resolve(*answer);
        return;
      }
      run_chooser(app, std::move(call), options.value(), save);
    });
  }
  command("message", [](App& app, Invocation call) {
    if (auto answer = test_answer("message")) {
      // A message box has no cancelled state of its own, so a null answer becomes `Ok`.
      call.resolve(answer->is_null() ? nlohmann::json("Ok") : *answer);
      return;
    }
    run_message(app, std::move(call));
  });
}

void DialogPlugin::init(App& app) {
  // The fs plugin does the same in its `init`. Whichever runs first creates the scope and the
  // other finds it, so both work on one set of paths.
  if (!app.state<FsScope>()) app.manage(std::make_shared<FsScope>());
}

void DialogPlugin::configure_content(App& app, WebKitUserContentManager* content) {
  add_page_script(content, kDialogScript, app.page_origin());
}

}  // namespace quillmar::shell
