// One piece of work at a time on one of the threads RunTogether keeps, while the thread
// that started it goes on (freeing what a large call handed back, while its values are
// used).
#pragma once

#include <functional>

#include "platform/mutex.h"

namespace quillet::platform::win32 {

class BackgroundTask {
 public:
  BackgroundTask() = default;
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;
  // Not waited for: at the process's end its thread may be gone already.
  ~BackgroundTask() = default;

  // Waits for the work started before, then starts work (which must not throw); runs it
  // here when no thread can be had. Threads may start and wait at once: each start
  // waits for the work before it.
  void Start(std::function<void()> work);
  // Returns once the work started last is done; work no thread has taken yet is done
  // here.
  void Wait();

 private:
  void WaitHeld();  // Wait() with guard_ held

  platform::Mutex guard_;
  std::function<void()> work_;
  std::function<void(int)> task_;
  void* batch_ = nullptr;  // the pool's record of the work while it is started
};

}  // namespace quillet::platform::win32
