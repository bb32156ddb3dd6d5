/*
 * Builds a mutex and a condition on the system's slim lock and condition variable. Each native
 * object is constructed in place in a byte array of its owner, and the methods reach it there
 * through a cast.
 */
#include "platform/mutex.h"

#include <new>

#include "platform/win32/win32_api.h"

namespace quillet::platform {

namespace {
SRWLOCK* Native(unsigned char* storage) {
  return std::launder(reinterpret_cast<SRWLOCK*>(storage));
}
CONDITION_VARIABLE* NativeCondition(unsigned char* storage) {
  return std::launder(reinterpret_cast<CONDITION_VARIABLE*>(storage));
}
}  // namespace

static_assert(sizeof(SRWLOCK) <= 64, "room for the native lock");
static_assert(sizeof(CONDITION_VARIABLE) <= 64, "room for the native condition");

Mutex::Mutex() { new (storage_) SRWLOCK(SRWLOCK_INIT); }

// A slim reader/writer lock needs no teardown.
Mutex::~Mutex() {}

// The lock is not recursive: a thread that locks it twice waits for itself.
void Mutex::Lock() { AcquireSRWLockExclusive(Native(storage_)); }

void Mutex::Unlock() { ReleaseSRWLockExclusive(Native(storage_)); }

Condition::Condition() { new (storage_) CONDITION_VARIABLE(CONDITION_VARIABLE_INIT); }

// A condition variable needs no teardown either.
Condition::~Condition() {}

// The caller must hold mutex, which is released during the sleep and held again on return.
// Wake-ups can be spurious, so the awaited state must be checked in a loop.
void Condition::Wait(Mutex& mutex) {
  SleepConditionVariableSRW(NativeCondition(storage_), Native(mutex.storage_), INFINITE, 0);
}

void Condition::NotifyAll() { WakeAllConditionVariable(NativeCondition(storage_)); }

}  // namespace quillet::platform
