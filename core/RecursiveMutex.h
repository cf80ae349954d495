#pragma once
// A std::recursive_mutex that gives back what the thread library made for it. libstdc++ never destroys a recursive
// mutex it initialised statically, and MinGW's winpthread makes the mutex's state at its first lock (and an event
// once two threads contended for it), so on Windows every recursive mutex left both behind when it went: once per
// object, and at every unload of the DLL for the process-wide ones.
// Threads: as std::recursive_mutex; destroyed unlocked, by one thread.

#include <mutex>

#if defined(_WIN32) && defined(__GTHREAD_RECURSIVE_MUTEX_INIT)
#include <pthread.h>
#endif

namespace ondrell {

class RecursiveMutex : public std::recursive_mutex {
 public:
  RecursiveMutex() = default;
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;
  ~RecursiveMutex() {
#if defined(_WIN32) && defined(__GTHREAD_RECURSIVE_MUTEX_INIT)
    pthread_mutex_destroy(native_handle());
#endif
  }
};

}  // namespace ondrell
