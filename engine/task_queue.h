#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace corvane::engine {

// One worker thread that runs posted tasks in order. The model and its context are only ever
// touched by tasks on this thread.
class TaskQueue {
public:
    TaskQueue();
    // Runs what is queued, then ends the thread.
    ~TaskQueue();

    void post(std::function<void()> task);
    // Forgets tasks that have not started yet.
    void discardPending();

private:
    void run();

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool finishing = false;
    std::thread worker;
};

} // namespace corvane::engine
