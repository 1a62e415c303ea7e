/*
 * Gathers configuration, access table, embedded assets and window icon into one shell context. The
 * configuration and icon checks report failure by throwing, so build_context returns a complete
 * context or none at all.
 */
#include "lib/context.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "lib/access_table.h"
#include "lib/assets.h"
#include "lib/config.h"

namespace quillmar::app {

extern const std::uint8_t window_icon_rgba[];
extern const std::size_t window_icon_rgba_size;

shell::Icon default_window_icon() {
  shell::Icon icon;
  icon.width = 32;
  icon.height = 32;
  icon.rgba.assign(window_icon_rgba, window_icon_rgba + window_icon_rgba_size);
  // 32 * 32 pixels at four bytes each make 4096 bytes; embedded data of another size would not
  // match the width and height set above.
  if (icon.rgba.size() != 32 * 32 * 4) throw std::runtime_error("window icon is not 32x32 RGBA");
  return icon;
}

shell::Context build_context() {
#ifdef QUILLMAR_TEST_BUILD
  if (const char* fail = std::getenv("QUILLMAR_TEST_FAIL_CONTEXT"); fail && *fail)
    throw std::runtime_error("context failure forced for a test");
#endif
  shell::Context context;
  context.config = app_config();
  context.access = app_access_table();
  // The table itself is static; the shared pointer only lends it to the shell.
  context.assets =
      std::shared_ptr<const shell::AssetTable>(std::shared_ptr<void>(), &embedded_asset_table());
  context.default_icon = default_window_icon();
  return context;
}

}  // namespace quillmar::app
