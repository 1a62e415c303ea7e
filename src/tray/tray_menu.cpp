#include "tray/tray_menu.h"

#include <variant>

namespace quillmar::tray {

std::string tray_status_line(const TrayState& state) {
  if (!state.reachable) return "Quillmar is not running here";
  if (state.version.empty()) return "Quillmar is running";
  return "Quillmar is running \u00b7 " + state.version;
}

std::string tray_runner_line(const TrayRunner& runner) {
  std::string line = "Serving " + runner.modality + " \u2014 " + runner.model;
  if (runner.state != "healthy") line += " (" + runner.state + ")";
  return line;
}

const char* tray_tooltip(bool reachable) {
  return reachable ? kTooltipRunning : kTooltipNotRunning;
}

std::vector<MenuEntrySpec> tray_menu_entries(const TrayState& state) {
  std::vector<MenuEntrySpec> entries;
  auto text = [&](std::string id, std::string label, bool enabled) {
    entries.push_back(MenuEntrySpec{false, std::move(id), std::move(label), enabled});
  };
  auto separator = [&] { entries.push_back(MenuEntrySpec{true, "", "", false}); };

  text("info", tray_status_line(state), false);
  if (state.reachable) {
    if (state.runners.empty()) {
      text("no-serving", "Not serving any model", false);
    } else {
      for (std::size_t i = 0; i < state.runners.size(); ++i) {
        text("runner-" + std::to_string(i), tray_runner_line(state.runners[i]), false);
      }
    }
    if (!state.sessions.empty()) {
      separator();
      for (std::size_t i = 0; i < state.sessions.size(); ++i) {
        text("session-" + std::to_string(i), state.sessions[i], false);
      }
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
  for (auto& place : created) {
    if (auto* failure = std::get_if<std::string>(&place)) return Failure::failure(*failure);
    if (auto appended = tray.append(*menu, std::get<facility::MenuEntryRef>(place)); !appended) {
      return Failure::failure(appended.error());
    }
  }
  return std::move(*menu);
}

}  // namespace quillmar::tray
