// The tray menu: which entries a reported state shows, and building them through the facility.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "shell/tray/tray_facility.h"
#include "tray/tray_state.h"

namespace quillmar::tray {

namespace facility = quillmar::shell::tray;

inline constexpr char kTooltipRunning[] = "Quillmar \u2014 running on this computer";
inline constexpr char kTooltipNotRunning[] = "Quillmar \u2014 not running on this computer";

struct MenuEntrySpec {
  bool separator = false;
  std::string id;
  std::string text;
  bool enabled = false;
  bool operator==(const MenuEntrySpec&) const = default;
};

// Every menu entry is built, and exported to the panel, on the event-loop thread, and a report's
// lists and texts have no size limit: the menu shows at most this many runners and this many
// sessions, each list followed by a disabled "… and N more" when it is longer, and cuts a text
// longer than `kMenuTextLimit` characters to that many, ending in "…".
inline constexpr std::size_t kMenuListLimit = 20;
inline constexpr std::size_t kMenuTextLimit = 200;

std::string tray_status_line(const TrayState& state);
std::string tray_runner_line(const TrayRunner& runner);
const char* tray_tooltip(bool reachable);

// The entries of the menu for `state`, top to bottom.
std::vector<MenuEntrySpec> tray_menu_entries(const TrayState& state);

// Creates the entries one by one, then the menu, then appends them. A failed text entry ends
// the building at once; a failed separator is reported only once the menu exists, in its place
// among the appends. No partial menu is ever returned.
facility::Outcome<facility::MenuRef> build_tray_menu(facility::TrayFacility& tray,
                                                     const TrayState& state);

}  // namespace quillmar::tray
