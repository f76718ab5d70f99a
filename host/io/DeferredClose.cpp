#include "io/DeferredClose.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace DeferredClose {

namespace {

// One closing thread per process. A worker process forked from another does not have its
// parent's thread: it starts its own, and leaves the state it inherited alone (its lock may
// have been held by a thread that does not exist here).
struct Closer {
    pid_t owner = ::getpid();
    std::mutex mutex;
    std::condition_variable work, idle;
    std::deque<int> fds; // the first is being closed; each leaves once it is closed
    bool running = false;

    void Run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            work.wait(lock, [&] { return !fds.empty(); });
            const int fd = fds.front();
            lock.unlock();
            ::close(fd);
            lock.lock();
            fds.pop_front();
            if (fds.empty()) idle.notify_all();
        }
    }
};

// Never destroyed: the thread may still be at work while the process exits (the kernel then
// closes what is left).
Closer* TheCloser() {
    static Closer* closer = new Closer;
    if (closer->owner != ::getpid()) closer = new Closer;
    return closer;
}

} // namespace

void Close(int fd) {
    if (fd < 0) return;
    Closer* c = TheCloser();
    {
        std::lock_guard<std::mutex> lock(c->mutex);
        if (!c->running) {
            try {
                std::thread(&Closer::Run, c).detach();
                c->running = true;
            } catch (const std::system_error&) {
            }
        }
        if (c->running) {
            c->fds.push_back(fd);
            c->work.notify_one();
            return;
        }
    }
    ::close(fd);
}

void Drain() {
    Closer* c = TheCloser();
    std::unique_lock<std::mutex> lock(c->mutex);
    c->idle.wait(lock, [&] { return c->fds.empty(); });
}

} // namespace DeferredClose
