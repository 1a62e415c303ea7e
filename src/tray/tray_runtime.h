// The tray's shared state. It exists exactly when the tray icon "main" was built in this run.
#pragma once

#include <mutex>

#include "tray/tray_state.h"

namespace quillmar::tray {

// Each field has its own lock and no code holds both: every access copies or stores a value
// under one lock and releases it. Where both are taken in turn, `panel_dark` comes first.
class TrayRuntime {
 public:
  explicit TrayRuntime(bool panel_dark, TrayState last_state = {})
      : last_state_(std::move(last_state)), panel_dark_(panel_dark) {}

  bool panel_dark() const {
    std::lock_guard lock(panel_dark_lock_);
    return panel_dark_;
  }
  // Stores the new reading and gives the previous one.
  bool exchange_panel_dark(bool dark) {
    std::lock_guard lock(panel_dark_lock_);
    bool previous = panel_dark_;
    panel_dark_ = dark;
    return previous;
  }

  TrayState last_state() const {
    std::lock_guard lock(last_state_lock_);
    return last_state_;
  }
  bool last_reachable() const {
    std::lock_guard lock(last_state_lock_);
    return last_state_.reachable;
  }
  void set_last_state(TrayState state) {
    std::lock_guard lock(last_state_lock_);
    last_state_ = std::move(state);
  }

 private:
  mutable std::mutex last_state_lock_;
  TrayState last_state_;
  mutable std::mutex panel_dark_lock_;
  bool panel_dark_;
};

}  // namespace quillmar::tray
