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

  // Returns once the queue is empty and no release runs. The task drains the queue
  // before it ends, so waiting for it is enough unless more was handed over meanwhile.
  void WaitAll() {
    for (;;) {
      task_.Wait();
      MutexLock hold(mutex_);
      if (!running_) return;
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

Releases& TheReleases() {
  static Releases* releases = new Releases;  // never destroyed: its thread may outlive statics
  return *releases;
}

}  // namespace

void ReleaseLater(std::function<void()> release) {
  try {
    TheReleases().Hand(release);
  } catch (...) {
    release();  // no room to queue it: here
  }
}

void WaitForReleases() { TheReleases().WaitAll(); }

}  // namespace quillet::platform
