// The plain message the window shows in place of its page once the page's web process has ended
// too often to load it again.
#pragma once

#include <functional>
#include <string>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace quillmar::shell {

// Puts `text` and a "Try again" button in the place of `view` inside `window` (or only changes
// the text when the message already shows). The button puts the view back and calls `try_again`.
// Loop thread only; the window's visibility is left as it is.
void show_page_ended_message(GtkWindow* window, WebKitWebView* view, const std::string& text,
                             std::function<void()> try_again);

}  // namespace quillmar::shell
