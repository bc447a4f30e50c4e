#pragma once

#include <condition_variable>
#include <mutex>

// Threads, locks and events for the engine. Locks are not recursive: a
// thread must never take one twice.

struct plat_thread;

// Starts fn(arg) on a new thread; null when the thread cannot be made.
plat_thread *plat_thread_start(void (*fn)(void *), void *arg);
// Waits for the thread to end and frees it.
void plat_thread_join(plat_thread *t);
// Lets the thread run on alone; its record is freed now.
void plat_thread_detach(plat_thread *t);
// True when called on the thread t runs.
bool plat_thread_is_current(const plat_thread *t);

enum plat_thread_priority { PLAT_PRIORITY_NORMAL = 0, PLAT_PRIORITY_HIGHEST = 1 };
// Best effort for the calling thread: raising needs rights a user rarely
// has, and then nothing changes.
void plat_thread_set_priority(plat_thread_priority p);

void plat_sleep(int ms);

class plat_mutex {
  public:
    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }
    bool try_lock() { return m_.try_lock(); }

  private:
    std::mutex m_;
};

// Auto-reset event: one wait consumes one signal.
class plat_event {
  public:
    void signal();
    // Waits at most ms milliseconds (negative: forever); true when signalled.
    bool wait(int ms);

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool set_ = false;
};
