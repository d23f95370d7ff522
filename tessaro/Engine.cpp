#include "tessaro/Engine.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

#include "tessaro/Codes.h"

namespace tessaro {
class Engine::Job : public Progress {
  public:
    explicit Job(Engine& engine) : engine_(engine) {}
    void SetPhase(LONG phase) override {
        std::lock_guard lock(engine_.mutex_);
        engine_.phase_ = phase;
    }
    void SetPercent(double percent) override {
        std::lock_guard lock(engine_.mutex_);
        engine_.percent_ = percent;
    }
    bool Cancelled() const override { return engine_.cancel_.load(); }
    bool Pause(int ms) override {
        if (ms <= 0) return !Cancelled();
        std::unique_lock lock(engine_.mutex_);
        engine_.cancelled_.wait_for(lock, std::chrono::milliseconds(ms),
                                    [this] { return engine_.cancel_.load() || engine_.stop_; });
        return !engine_.cancel_.load();
    }

  private:
    Engine& engine_;
};

Engine::Engine() : worker_([this] { Run(); }) {}

Engine::~Engine() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        cancel_ = true;
    }
    wake_.notify_all();
    cancelled_.notify_all();
    worker_.join();
}

HRESULT Engine::Start(LONG code, Task task, double percent) {
    {
        std::lock_guard lock(mutex_);
        if (operation_ != 0) return kBusy;
        operation_ = code;
        phase_ = 0;
        percent_ = percent;
        cancel_ = false;
        pending_ = std::move(task);
    }
    wake_.notify_one();
    return S_OK;
}

HRESULT Engine::Preempt(LONG code, Task task) {
    {
        std::lock_guard lock(mutex_);
        // A preempted operation the worker has not picked up yet is simply replaced.
        cancel_ = operation_ != 0 && !pending_;
        operation_ = code;
        phase_ = 0;
        percent_ = 0;
        pending_ = std::move(task);
    }
    cancelled_.notify_all();
    wake_.notify_one();
    return S_OK;
}

void Engine::Cancel(std::initializer_list<LONG> codes) {
    {
        std::lock_guard lock(mutex_);
        if (std::find(codes.begin(), codes.end(), operation_) == codes.end()) return;
        cancel_ = true;
    }
    cancelled_.notify_all();
}

LONG Engine::Operation() const {
    std::lock_guard lock(mutex_);
    return operation_;
}
LONG Engine::Phase() const {
    std::lock_guard lock(mutex_);
    return phase_;
}
double Engine::Percent() const {
    std::lock_guard lock(mutex_);
    return percent_;
}
LONG Engine::Result() const {
    std::lock_guard lock(mutex_);
    return result_;
}

void Engine::SetIdleCheck(std::function<void()> check, std::chrono::milliseconds period) {
    {
        std::lock_guard lock(mutex_);
        idleCheck_ = std::move(check);
        idlePeriod_ = period;
    }
    wake_.notify_one();
}

namespace {
// Whatever an operation throws ends it as failed: nothing unwinds out of the
// worker thread into std::terminate in the tester's process.
LONG RunGuarded(const Engine::Task& task, Progress& progress) {
    try {
        return task(progress);
    } catch (...) {
        return result::kFailed;
    }
}
}  // namespace

void Engine::RunIdleCheck(std::unique_lock<std::mutex>& lock) {
    try {
        const std::function<void()> check = idleCheck_;
        lock.unlock();
        check();
    } catch (...) {
        // A failed check is tried again next round.
    }
    if (!lock.owns_lock()) lock.lock();
}

void Engine::Run() {
    // Named, so a tester's tools (top -H, a debugger, a profiler) tell it apart.
    ::pthread_setname_np(::pthread_self(), "tessaro-worker");
    Job job(*this);
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto ready = [this] { return stop_ || pending_; };
        if (idleCheck_) {
            if (!wake_.wait_for(lock, idlePeriod_, ready)) {
                RunIdleCheck(lock);
                continue;
            }
        } else {
            // An idle check set meanwhile wakes the worker too, to start it.
            wake_.wait(lock, [&] { return ready() || idleCheck_; });
            if (!ready()) continue;
        }
        if (stop_) return;
        Task task = std::move(pending_);
        pending_ = nullptr;
        lock.unlock();
        const LONG result = RunGuarded(task, job);
        lock.lock();
        // A preempting operation queued meanwhile takes over without the
        // operation code ever reading idle in between.
        if (pending_) {
            cancel_ = false;
            continue;
        }
        result_ = result;
        operation_ = 0;
        cancel_ = false;
    }
}
}  // namespace tessaro
