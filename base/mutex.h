// A plain mutex. The daemons are single-threaded; the bus link still takes its lock
// around socket reads and writes so that the buffers have one guarded owner.
#pragma once

#include <pthread.h>

namespace base {

class mutex {
public:
    explicit mutex(int kind = 0, const char* name = nullptr);
    ~mutex();
    mutex(const mutex&) = delete;
    mutex& operator=(const mutex&) = delete;

    void lock();
    void unlock();

private:
    pthread_mutex_t m_mutex;
};

// Holds a mutex for the lifetime of a scope.
class lock_guard {
public:
    explicit lock_guard(mutex& m) : m_mutex(m) { m_mutex.lock(); }
    ~lock_guard() { m_mutex.unlock(); }
    lock_guard(const lock_guard&) = delete;
    lock_guard& operator=(const lock_guard&) = delete;

private:
    mutex& m_mutex;
};

}  // namespace base
