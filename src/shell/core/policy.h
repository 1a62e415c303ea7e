// Small decisions of the window layer, kept free of GTK so they can be tested as tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::shell {

// "scheme://host[:port]" of a URL (scheme and host lower-case, default port dropped), or none.
std::optional<std::string> origin_of(std::string_view url);

// Whether the main frame may show `url`: only pages of one of `origins`. The empty page and every
// other about: page are refused too: they would leave the window without the application.
bool main_frame_navigation_allowed(std::string_view url, const std::vector<std::string>& origins);

// Whether a navigation that may target an inner frame is let through: what the main frame may
// show, plus blob: URLs and pages of any port of localhost or 127.0.0.1 over http. The page's
// frame-src policy bounds frames further; the main frame's own response from such a page is
// refused before its document loads.
bool frame_navigation_allowed(std::string_view url, const std::vector<std::string>& origins);

// Whether a capture request may have the device it asks for: only the microphone, and only while
// the main frame shows one of `origins` (never the empty page).
bool user_media_allowed(std::string_view page_url, const std::vector<std::string>& origins,
                        bool audio, bool video, bool display);

// The desktop's colour-scheme preference (0 none, 1 dark, 2 light; absent when unknown) mapped to
// the toolkit's prefer-dark setting: the page is dark unless the desktop asks for light.
bool prefer_dark_for(std::optional<std::uint32_t> color_scheme);

// Whether the web view should draw without compositing its layers through OpenGL. WebKit composites
// with OpenGL whenever it can; where the only OpenGL is Mesa's software rasteriser, that costs a
// core or more while anything on the page animates and grows the web process by hundreds of MiB an
// hour, where drawing straight into the window's surface costs a fraction of it. WebGL works either
// way. `env` reads one environment variable (null when unset); `gpu_device` tells whether a GPU
// device node (a DRM render node or NVIDIA's) can be opened. A user who forces WebKit's compositing
// keeps it.
bool draw_without_compositing(const char* (*env)(const char*), bool gpu_device);

// Whether the command line asks for WebDriver automation (test builds only honour it).
bool wants_automation(const std::vector<std::string>& args);

}  // namespace quillmar::shell
