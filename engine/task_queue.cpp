/*
 * Runs posted closures one at a time, in posting order, on a single worker thread started at
 * construction. The worker member is declared after the mutex, condition variable and deque, so
 * they exist before the thread starts. The destructor lets the queued tasks drain, then joins.
 */
#include "engine/task_queue.h"

namespace corvane::engine {

TaskQueue::TaskQueue() : worker([this] { run(); }) {}

TaskQueue::~TaskQueue()
{
    {
        std::lock_guard lock(mutex);
        finishing = true;
    }
    wake.notify_one();
    worker.join();
}

void TaskQueue::post(std::function<void()> task)
{
    {
        std::lock_guard lock(mutex);
        tasks.push_back(std::move(task));
    }
    wake.notify_one();
}

void TaskQueue::discardPending()
{
    std::lock_guard lock(mutex);
    tasks.clear();
}

void TaskQueue::run()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return finishing || !tasks.empty(); });
            // The loop ends only once finishing is set and the queue is empty, so tasks posted
            // before destruction still run unless discardPending has cleared them.
            if (tasks.empty()) return;
            task = std::move(tasks.front());
            tasks.pop_front();
        }
        task();
    }
}

} // namespace corvane::engine
