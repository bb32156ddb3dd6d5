#include "platform/mutex.h"

#include <pthread.h>

#include <new>

namespace quillet::platform {

namespace {
pthread_mutex_t* Native(unsigned char* storage) {
  return std::launder(reinterpret_cast<pthread_mutex_t*>(storage));
}
}  // namespace

static_assert(sizeof(pthread_mutex_t) <= 64, "room for the native mutex");

Mutex::Mutex() { new (storage_) pthread_mutex_t(PTHREAD_MUTEX_INITIALIZER); }

Mutex::~Mutex() { pthread_mutex_destroy(Native(storage_)); }

void Mutex::Lock() { pthread_mutex_lock(Native(storage_)); }

void Mutex::Unlock() { pthread_mutex_unlock(Native(storage_)); }

}  // namespace quillet::platform
