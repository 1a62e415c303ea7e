// The tray report as `tray_update` reads it, and the menu the tray shows for it: whatever the
// report, the menu stays within its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "exercise.h"
#include "shell/bridge/strict_json.h"
#include "tray/tray_menu.h"
#include "tray/tray_state.h"

using namespace quillmar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = shell::parse_json_strict(text);
  if (!doc) return 0;
  quillmar::fuzz::exercise(doc.value().value);
  auto state = tray::read_tray_state(doc.value());
  if (!state) return 0;
  auto entries = tray::tray_menu_entries(state.value());
  // The status line, two bounded lists with their "more" entries, the session block's separator
  // and last entry, the separator, "open" and "quit".
  if (entries.size() > 2 * tray::kMenuListLimit + 8) std::abort();
  for (const auto& entry : entries) {
    // At most the limit of characters and the ellipsis, each at most four bytes.
    if (entry.text.size() > 4 * (tray::kMenuTextLimit + 1)) std::abort();
  }
  return 0;
}
