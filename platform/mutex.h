// A lock for the little state that threads of one process share (the module's record of
// live components, the generator of temporary file names, the runs of a sheet read on
// several threads). The Windows build's runtime (the win32 thread model) has no
// std::mutex or std::condition_variable, so each platform brings its own.
#pragma once

namespace quillet::platform {

class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock();
  void Unlock();

 private:
  friend class Condition;
  // A pthread_mutex_t or an SRWLOCK, in place: a Mutex may live in static storage and be
  // used before any allocation is possible.
  alignas(8) unsigned char storage_[64];
};

// Lets threads that hold a Mutex wait until another thread changes what they wait for
// (a pthread_cond_t or a CONDITION_VARIABLE). Waits may also end without a notice, so a
// waiter checks its condition again.
class Condition {
 public:
  Condition();
  ~Condition();
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;

  // Releases mutex (which the caller holds) while waiting, and holds it again after.
  void Wait(Mutex& mutex);
  void NotifyAll();

 private:
  alignas(8) unsigned char storage_[64];
};

// Holds the mutex for its own lifetime.
class MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~MutexLock() { mutex_.Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace quillet::platform
