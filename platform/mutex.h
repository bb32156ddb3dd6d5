// A lock for the little state that threads of one process share (the module's record of
// live components, the generator of temporary file names). The Windows build's runtime
// (the win32 thread model) has no std::mutex, so each platform brings its own.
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
  // A pthread_mutex_t or an SRWLOCK, in place: a Mutex may live in static storage and be
  // used before any allocation is possible.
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
