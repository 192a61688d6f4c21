// Manual-reset events with timed waits.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "plat/plat.h"

namespace plat {

struct Event::Impl {
  std::mutex mutex;
  std::condition_variable changed;
  // The flag stays true until reset(), so every waiter gets through, including one that arrives
  // after set(). The predicate re-checks it after spurious wakeups.
  bool set = false;
};

Event::Event() : impl_(new Impl) {}

Event::~Event() { delete impl_; }

void Event::set() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->set = true;
  impl_->changed.notify_all();
}

void Event::reset() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->set = false;
}

bool Event::wait(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  // 0xFFFFFFFF waits with no limit. Any other value, 0 included, is a timed wait that returns the
  // flag as it stands when the wait ends; 0 returns it at once.
  if (timeoutMs == 0xFFFFFFFFu) {
    impl_->changed.wait(lock, [this] { return impl_->set; });
    return true;
  }
  return impl_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [this] { return impl_->set; });
}

}  // namespace plat
