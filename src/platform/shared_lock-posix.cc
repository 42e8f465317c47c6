#include "platform/shared_lock.h"

#include <pthread.h>
#include <sys/mman.h>

#include <cerrno>

#include "platform/run_error.h"

SharedLock::SharedLock() {
  void* memory = mmap(nullptr, sizeof(pthread_mutex_t), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) VELM_RUN_ERROR(DosErrorFromErrno(errno), "making a shared lock");
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(static_cast<pthread_mutex_t*>(memory), &attributes);
  pthread_mutexattr_destroy(&attributes);
  mutex_ = memory;
}

SharedLock::~SharedLock() {
  pthread_mutex_destroy(static_cast<pthread_mutex_t*>(mutex_));
  munmap(mutex_, sizeof(pthread_mutex_t));
}

void SharedLock::Lock() {
  auto* mutex = static_cast<pthread_mutex_t*>(mutex_);
  // A worker killed while it held the lock left the file it was writing
  // whole (it is written aside and renamed): the next one goes on.
  if (pthread_mutex_lock(mutex) == EOWNERDEAD) pthread_mutex_consistent(mutex);
}

void SharedLock::Unlock() { pthread_mutex_unlock(static_cast<pthread_mutex_t*>(mutex_)); }
