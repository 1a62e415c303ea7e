// Assembly of the application context: configuration, access table, asset table, window icon.
#pragma once

#include "shell/core/context.h"

namespace quillmar::app {

// The default window icon, 32 x 32 RGBA.
shell::Icon default_window_icon();

// Builds the whole context. Throws when a constant fails its check.
shell::Context build_context();

}  // namespace quillmar::app
