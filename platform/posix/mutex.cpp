/*
 * Keeps a pthread mutex or condition inside the byte storage of its wrapper object: the
 * constructor builds it in place, the destructor destroys it, and the other calls reach it through
 * a cast.
 */
#include "platform/mutex.h"

#include <pthread.h>

#include <new>

namespace quillet::platform {

namespace {
// Placement new made the object in these bytes; launder turns the storage address into a valid
// pointer to it.
pthread_mutex_t* Native(unsigned char* storage) {
  return std::launder(reinterpret_cast<pthread_mutex_t*>(storage));
}
pthread_cond_t* NativeCondition(unsigned char* storage) {
  return std::launder(reinterpret_cast<pthread_cond_t*>(storage));
}
}  // namespace

static_assert(sizeof(pthread_mutex_t) <= 64, "room for the native mutex");
static_assert(sizeof(pthread_cond_t) <= 64, "room for the native condition");

Mutex::Mutex() { new (storage_) pthread_mutex_t(PTHREAD_MUTEX_INITIALIZER); }

Mutex::~Mutex() { pthread_mutex_destroy(Native(storage_)); }

void Mutex::Lock() { pthread_mutex_lock(Native(storage_)); }

void Mutex::Unlock() { pthread_mutex_unlock(Native(storage_)); }

Condition::Condition() { new (storage_) pthread_cond_t(PTHREAD_COND_INITIALIZER); }

Condition::~Condition() { pthread_cond_destroy(NativeCondition(storage_)); }

// The caller must hold the mutex, which is released during the wait and held again on return.
// Wakeups can be spurious, so callers test their condition in a loop.
void Condition::Wait(Mutex& mutex) { pthread_cond_wait(NativeCondition(storage_), Native(mutex.storage_)); }

void Condition::NotifyAll() { pthread_cond_broadcast(NativeCondition(storage_)); }

}  // namespace quillet::platform
