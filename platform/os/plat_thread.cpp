/*
 * Wraps std::thread, thread priority, sleeping and an auto-reset event behind plain functions. A
 * plat_thread record lives on the heap from a successful start until join or detach frees it, so
 * call just one of the two, once. The event pairs a flag with a condition variable, so a signal
 * sent before the wait still counts.
 */
#include "platform/os/plat_thread.h"

#include <chrono>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

struct plat_thread {
    std::thread thread;
};

plat_thread *plat_thread_start(void (*fn)(void *), void *arg) {
    auto *t = new plat_thread;
    try {
        t->thread = std::thread(fn, arg);
    } catch (const std::system_error &) {
        delete t;
        return nullptr;
    }
    return t;
}

void plat_thread_join(plat_thread *t) {
    if (!t) return;
    if (t->thread.joinable()) t->thread.join();
    delete t;
}

void plat_thread_detach(plat_thread *t) {
    if (!t) return;
    if (t->thread.joinable()) t->thread.detach();
    delete t;
}

bool plat_thread_is_current(const plat_thread *t) {
    return t && t->thread.get_id() == std::this_thread::get_id();
}

void plat_thread_set_priority(plat_thread_priority p) {
    pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    // Linux keeps nice values per thread, so passing a thread id changes this thread alone. Lower
    // means more urgent.
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), p == PLAT_PRIORITY_HIGHEST ? -10 : 0);
}

void plat_sleep(int ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    else
        std::this_thread::yield();
}

void plat_event::signal() {
    // Notified under the lock: a waiter may return and destroy the event as
    // soon as the lock is free, so nothing may touch it after that.
    std::lock_guard<std::mutex> g(m_);
    set_ = true;
    cv_.notify_one();
}

bool plat_event::wait(int ms) {
    std::unique_lock<std::mutex> g(m_);
    if (ms < 0)
        cv_.wait(g, [this] { return set_; });
    else if (!cv_.wait_for(g, std::chrono::milliseconds(ms), [this] { return set_; }))
        return false;
    // Cleared under the lock, so one waiter takes the signal; two signals before a wait count as
    // one.
    set_ = false;
    return true;
}
