#pragma once

#include <pthread.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace ryv::thread {

// A thread's native handle and its kernel thread id (the "friendly" id, -1
// when it could not be read). Written to streams as the friendly id.
class Id {
 public:
  Id(pthread_t handle, std::int32_t friendlyId) : handle_(handle), friendlyId_(friendlyId) {}
  // Reads the decimal friendly id from `text`; the handle stays empty. Text
  // that is not a number raises RuntimeError.
  explicit Id(const std::string& text);

  pthread_t handle() const { return handle_; }
  std::int32_t friendlyId() const { return friendlyId_; }

  friend std::ostream& operator<<(std::ostream& os, const Id& id) { return os << id.friendlyId_; }

 private:
  pthread_t handle_{};
  std::int32_t friendlyId_ = -1;
};

}  // namespace ryv::thread
