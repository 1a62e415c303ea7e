/*
 * Maps numbers to shared objects under one mutex and passes ids it does not hold to registered
 * closers. Closers run on a copy of the list after the lock is released, so they may use the table
 * themselves.
 */
#include "shell/bridge/resources.h"

namespace quillmar::shell {

// The counter skips 0, also after wrapping around, and ids still held.
std::uint32_t ResourceTable::add(std::shared_ptr<void> resource) {
  std::lock_guard lock(mutex_);
  while (next_ == 0 || items_.contains(next_)) ++next_;
  std::uint32_t rid = next_++;
  items_.emplace(rid, std::move(resource));
  return rid;
}

// Moves the counter on without storing anything, so `get` answers null for this id.
std::uint32_t ResourceTable::reserve() {
  std::lock_guard lock(mutex_);
  while (next_ == 0 || items_.contains(next_)) ++next_;
  return next_++;
}

void ResourceTable::add_closer(std::function<bool(std::uint32_t)> closer) {
  std::lock_guard lock(mutex_);
  closers_.push_back(std::move(closer));
}

bool ResourceTable::close(std::uint32_t rid) {
  std::vector<std::function<bool(std::uint32_t)>> closers;
  {
    std::lock_guard lock(mutex_);
    if (items_.erase(rid) > 0) return true;
    closers = closers_;
  }
  for (const auto& closer : closers) {
    if (closer(rid)) return true;
  }
  return false;
}

void ResourceTable::clear() {
  std::map<std::uint32_t, std::shared_ptr<void>> gone;
  {
    std::lock_guard lock(mutex_);
    gone.swap(items_);
  }
  // The resources end here, outside the lock: their owners may close them through this table.
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

// Answers a shared copy, so the object outlives a later `close` while the caller holds it. The
// type is not checked: `get` must name the one that was added.
std::shared_ptr<void> ResourceTable::get_erased(std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = items_.find(rid);
  return it == items_.end() ? nullptr : it->second;
}

}  // namespace quillmar::shell
