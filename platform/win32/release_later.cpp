// Frees apart from the caller: under the system's allocator, giving back large blocks
// costs the calling thread more than the work that made them.
#include <deque>
#include <functional>
#include <utility>

#include "platform/mutex.h"
#include "platform/parallel.h"
#include "platform/win32/background_task.h"

namespace quillet::platform {

namespace {

// Releases waiting their turn, run one after another by one background task.
class Releases {
 public:
  // release is left as it was when it cannot be queued (std::bad_alloc).
  void Hand(std::function<void()>& release) {
    {
      MutexLock hold(mutex_);
      waiting_.push_back(std::move(release));
      if (running_) return;
      running_ = true;
    }
    try {
      task_.Start([this] { RunWaiting(); });
    } catch (...) {
      RunWaiting();  // no task could be started: here
    }
  }

 private:
  void RunWaiting() {
    for (;;) {
      std::function<void()> release;
      {
        MutexLock hold(mutex_);
        if (waiting_.empty()) {
          running_ = false;
          return;
        }
        release = std::move(waiting_.front());
        waiting_.pop_front();
      }
      release();
    }
  }

  Mutex mutex_;
  std::deque<std::function<void()>> waiting_;  // under mutex_
  bool running_ = false;                        // under mutex_: a task runs the waiting ones
  win32::BackgroundTask task_;
};

}  // namespace

void ReleaseLater(std::function<void()> release) {
  static Releases* releases = new Releases;  // never destroyed: its thread may outlive statics
  try {
    releases->Hand(release);
  } catch (...) {
    release();  // no room to queue it: here
  }
}

}  // namespace quillet::platform
