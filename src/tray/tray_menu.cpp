/*
 * Turns a reported state into a flat list of entry descriptions, then has the facility create and
 * append them. The list is made without touching the facility, so what the menu shows is settled
 * before anything is built. Entry ids matter beyond this code: the tray's event handler acts on
 * "open", "quit" and "stop-sessions", while the informational lines are disabled.
 */
#include "tray/tray_menu.h"

#include <variant>

namespace quillmar::tray {

std::string tray_status_line(const TrayState& state) {
  if (!state.reachable) return "Quillmar is not running here";
  if (state.version.empty()) return "Quillmar is running";
  return "Quillmar is running \u00b7 " + state.version;
}

// A healthy runner shows no state; with the state "starting" the line ends in " (starting)".
std::string tray_runner_line(const TrayRunner& runner) {
  std::string line = "Serving " + runner.modality + " \u2014 " + runner.model;
  if (runner.state != "healthy") line += " (" + runner.state + ")";
  return line;
}

const char* tray_tooltip(bool reachable) {
  return reachable ? kTooltipRunning : kTooltipNotRunning;
}

namespace {

// The first `kMenuTextLimit` characters of a UTF-8 text, with "…" in place of the rest.
std::string shortened(std::string text) {
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;  // inside a character
    // Only the first byte of a character is counted, so the cut never splits one. The comparison
    // uses the count before this character: a text of exactly 200 stays whole, and the start of
    // the 201st cuts it and adds the ellipsis.
    if (characters++ == kMenuTextLimit) {
      text.resize(at);
      return text + "\u2026";
    }
  }
  return text;
}

}  // namespace

std::vector<MenuEntrySpec> tray_menu_entries(const TrayState& state) {
  std::vector<MenuEntrySpec> entries;
  auto text = [&](std::string id, std::string label, bool enabled) {
    // Each label passes through here, so the length limit also covers versions, models and session
    // names from the report.
    entries.push_back(MenuEntrySpec{false, std::move(id), shortened(std::move(label)), enabled});
  };
  auto separator = [&] { entries.push_back(MenuEntrySpec{true, "", "", false}); };
  // One entry per item up to the limit, then one for the rest.
  auto list = [&](const std::string& prefix, std::size_t count, const auto& line) {
    // With 23 runners this adds "runner-0" to "runner-19", then "runner-more" reading "… and 3
    // more".
    for (std::size_t i = 0; i < count && i < kMenuListLimit; ++i)
      text(prefix + std::to_string(i), line(i), false);
    if (count > kMenuListLimit) {
      text(prefix + "more", "\u2026 and " + std::to_string(count - kMenuListLimit) + " more",
           false);
    }
  };

  text("info", tray_status_line(state), false);
  // When the agent is not reachable, runners and sessions are left out even if the report carries
  // some.
  if (state.reachable) {
    if (state.runners.empty()) {
      text("no-serving", "Not serving any model", false);
    } else {
      list("runner-", state.runners.size(),
           [&](std::size_t i) { return tray_runner_line(state.runners[i]); });
    }
    if (!state.sessions.empty()) {
      separator();
      list("session-", state.sessions.size(), [&](std::size_t i) { return state.sessions[i]; });
      text("stop-sessions", "End every session here and turn sessions off", true);
    }
  }
  separator();
  text("open", "Open Quillmar", true);
  text("quit", "Quit Quillmar", true);
  return entries;
}

facility::Outcome<facility::MenuRef> build_tray_menu(facility::TrayFacility& tray,
                                                     const TrayState& state) {
  using Failure = facility::Outcome<facility::MenuRef>;
  // Each place holds the created entry, or the failure of a separator that could not be made.
  std::vector<std::variant<facility::MenuEntryRef, std::string>> created;
  for (const MenuEntrySpec& spec : tray_menu_entries(state)) {
    if (spec.separator) {
      auto entry = tray.create_separator();
      if (entry) {
        created.emplace_back(std::move(*entry));
      } else {
        created.emplace_back(entry.error());
      }
    } else {
      auto entry = tray.create_text_entry(spec.id, spec.text, spec.enabled);
      if (!entry) return Failure::failure(entry.error());
      created.emplace_back(std::move(*entry));
    }
  }
  auto menu = tray.create_menu();
  if (!menu) return Failure::failure(menu.error());
  // For an unreachable state the list is info, separator, open, quit. If the separator failed, the
  // other three and the menu are still created and info is appended before the error returns; a
  // failure of "open" would be reported instead of it.
  for (auto& place : created) {
    if (auto* failure = std::get_if<std::string>(&place)) return Failure::failure(*failure);
    if (auto appended = tray.append(*menu, std::get<facility::MenuEntryRef>(place)); !appended) {
      return Failure::failure(appended.error());
    }
  }
  return std::move(*menu);
}

}  // namespace quillmar::tray
