// Follows the desktop portal's colour-scheme setting over the session bus.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace quillmar::shell {

struct ColorSchemeWatch;

// Reads org.freedesktop.appearance color-scheme asynchronously and follows its changes; `apply`
// runs on the loop thread with the prefer-dark value (dark when there is no portal or no answer).
// Start on the loop thread; never blocks.
ColorSchemeWatch* color_scheme_watch_start(std::function<void(bool dark)> apply);
void color_scheme_watch_stop(ColorSchemeWatch* watch);

}  // namespace quillmar::shell
