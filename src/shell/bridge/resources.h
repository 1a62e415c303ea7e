// Native objects the page holds by number (`rid`): pending requests, bodies, updates.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace quillmar::shell {

class ResourceTable {
 public:
  // Keeps `resource` and answers its new id. Any thread.
  std::uint32_t add(std::shared_ptr<void> resource);

  template <class T>
  std::shared_ptr<T> get(std::uint32_t rid) const {
    return std::static_pointer_cast<T>(get_erased(rid));
  }

  // Forgets the resource (its owner may still hold it); false for an unknown id.
  bool close(std::uint32_t rid);
  std::size_t size() const;

 private:
  std::shared_ptr<void> get_erased(std::uint32_t rid) const;
  mutable std::mutex mutex_;
  std::uint32_t next_ = 1;
  std::map<std::uint32_t, std::shared_ptr<void>> items_;
};

}  // namespace quillmar::shell
