#pragma once
// The component's one worker thread and the state of the operation it runs.
// An operation returns to its caller at once; its code is visible from then
// until it ends, when its result code is set. A second operation is refused
// while one runs. The worker sleeps while there is nothing to do, waking only
// for the idle check when one is set.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/com/Types.h"
#include "tessaro/Progress.h"

namespace tessaro {
constexpr HRESULT kBusy = MakeHresult(0x800700AAu);  // the requested resource is in use

class Engine {
  public:
    using Task = std::function<LONG(Progress&)>;

    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Starts `task` as operation `code`; kBusy while another runs. Its
    // progress reads `percent` until the task reports its own (a block of a
    // file half read starts at half).
    HRESULT Start(LONG code, Task task, double percent = 0);
    // Starts `task` as operation `code` even while another runs: that one is
    // asked to stop at its next block or step, and its result is dropped.
    HRESULT Preempt(LONG code, Task task);
    // Asks the running operation to stop at its next block or step, when it is
    // one of `codes`.
    void Cancel(std::initializer_list<LONG> codes);

    LONG Operation() const;
    LONG Phase() const;
    double Percent() const;
    LONG Result() const;

    // Runs `check` on the worker every `period` while no operation runs (a
    // device that went away is noticed without anyone asking). Set it before
    // the first operation; it runs without the mutex held.
    void SetIdleCheck(std::function<void()> check, std::chrono::milliseconds period);

    // The one mutex that guards the component's state as well.
    std::mutex& Mutex() const { return mutex_; }

  private:
    class Job;
    void Run();
    void RunIdleCheck(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable cancelled_;
    Task pending_;
    std::function<void()> idleCheck_;
    std::chrono::milliseconds idlePeriod_{0};
    bool stop_ = false;
    std::atomic<bool> cancel_{false};
    LONG operation_ = 0;
    LONG phase_ = 0;
    double percent_ = 0;
    LONG result_ = 0;
    std::thread worker_;
};
}  // namespace tessaro
