#include "platform/mutex.h"

#include <new>

#include "platform/win32/win32_api.h"

namespace quillet::platform {

namespace {
SRWLOCK* Native(unsigned char* storage) {
  return std::launder(reinterpret_cast<SRWLOCK*>(storage));
}
}  // namespace

static_assert(sizeof(SRWLOCK) <= 64, "room for the native lock");

Mutex::Mutex() { new (storage_) SRWLOCK(SRWLOCK_INIT); }

// A slim reader/writer lock needs no teardown.
Mutex::~Mutex() {}

void Mutex::Lock() { AcquireSRWLockExclusive(Native(storage_)); }

void Mutex::Unlock() { ReleaseSRWLockExclusive(Native(storage_)); }

}  // namespace quillet::platform
