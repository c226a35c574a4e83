/*
 * A thin wrapper over a default pthread mutex; the kind and name arguments are ignored.
 */
#include "base/mutex.h"

namespace base {

mutex::mutex(int, const char*) { pthread_mutex_init(&m_mutex, nullptr); }
mutex::~mutex() { pthread_mutex_destroy(&m_mutex); }
void mutex::lock() { pthread_mutex_lock(&m_mutex); }
void mutex::unlock() { pthread_mutex_unlock(&m_mutex); }

}  // namespace base
