// The four built-in tray pictures (panel dark or light x agent reachable or not) and the
// desktop panel's colour scheme.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shell/tray/tray_facility.h"

namespace quillmar::tray {

// The embedded PNG bytes of one picture.
std::span<const std::uint8_t> embedded_tray_icon_png(bool panel_dark, bool reachable);

// Decodes PNG bytes into 8-bit RGBA, or gives the decoder's description of the fault.
shell::tray::Outcome<shell::tray::Image> decode_png_rgba(std::span<const std::uint8_t> png);

// A fresh decoded picture; a picture that does not decode (a broken build) is a fatal error.
shell::tray::Image tray_icon_image(bool panel_dark, bool reachable);

// Runs a program with arguments and a time limit in whole seconds, giving its standard output
// when it exited with status 0 and printed valid UTF-8.
using RunCapture = std::function<std::optional<std::string>(
    const std::string& program, const std::vector<std::string>& args, unsigned seconds)>;

// True unless the desktop states a light preference: first the desktop portal's colour-scheme
// setting through `gdbus`, then GNOME's setting through `gsettings`, 3 seconds each.
bool probe_panel_dark(const RunCapture& run);

}  // namespace quillmar::tray
