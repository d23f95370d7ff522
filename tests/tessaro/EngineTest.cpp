/*
 * Drives the engine from the test's own thread while its tasks run on a worker. A test starts a
 * task under an operation number, polls until that number returns to 0, and then reads the result.
 * The tasks and the test signal each other through atomics, which makes the overlaps under test
 * certain instead of a matter of timing. Between them the tests cover tasks that throw, tasks that
 * are replaced while running, and the check that runs when the engine is idle.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>

#include "platform/com/ComError.h"
#include "tessaro/Engine.h"

namespace {
using namespace std::chrono_literals;
using tessaro::Engine;
using tessaro::Progress;

// The result is read only after the operation number is back at 0. The deadline turns a task that
// never ends into a failed test instead of a hang.
LONG WaitIdle(const Engine& engine) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (engine.Operation() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(engine.Operation(), 0) << "the operation never ended";
    return engine.Result();
}

TEST(Engine, WhateverAnOperationThrowsEndsItWithResultOne) {
    struct Case {
        const char* what;
        Engine::Task task;
    };
    // The last case throws a plain int, so a handler for std::exception alone would not be enough.
    const Case cases[] = {
        {"out_of_range", [](Progress&) -> LONG { throw std::out_of_range("1e400"); }},
        {"bad_alloc", [](Progress&) -> LONG { throw std::bad_alloc(); }},
        {"_com_error", [](Progress&) -> LONG { throw _com_error(E_POINTER); }},
        {"an int", [](Progress&) -> LONG { throw 7; }},
    };
    Engine engine;
    for (const Case& c : cases) {
        ASSERT_EQ(engine.Start(12, c.task), S_OK) << c.what;
        EXPECT_EQ(WaitIdle(engine), 1) << c.what;
        // The worker lives on: the next operation runs and reports its own result.
        ASSERT_EQ(engine.Start(8, [](Progress&) -> LONG { return 48; }), S_OK) << c.what;
        EXPECT_EQ(WaitIdle(engine), 48) << c.what;
    }
}

TEST(Engine, PreemptStopsWhateverRunsAndDropsItsResult) {
    for (const LONG running : {1, 3, 6, 12, 18}) {
        Engine engine;
        std::atomic<bool> started{false}, stopped{false};
        ASSERT_EQ(engine.Start(running,
                               [&](Progress& p) -> LONG {
                                   started = true;
                                   // Pause answers false when the task is asked to stop before the
                                   // time is up. The 24 returned afterwards must not appear as the
                                   // result.
                                   const bool finished = p.Pause(60000);
                                   stopped = !finished;
                                   return 24;
                               }),
                  S_OK);
        while (!started) std::this_thread::sleep_for(1ms);
        // The task is known to be running by now, so an ordinary Start is refused, while Preempt
        // below takes its place.
        EXPECT_EQ(engine.Start(7, [](Progress&) -> LONG { return 0; }), tessaro::kBusy);
        std::atomic<bool> seen{false};
        // The new task waits for "seen", so it cannot finish before its number is checked. Without
        // that, Operation might already answer 0.
        ASSERT_EQ(engine.Preempt(256,
                                 [&](Progress&) -> LONG {
                                     while (!seen) std::this_thread::sleep_for(1ms);
                                     return 0;
                                 }),
                  S_OK);
        EXPECT_EQ(engine.Operation(), 256) << "the new operation shows at once";
        seen = true;
        EXPECT_EQ(WaitIdle(engine), 0) << "operation " << running;
        EXPECT_TRUE(stopped) << "operation " << running << " was asked to stop";
    }
}

TEST(Engine, TheIdleCheckRunsOnlyWhileNothingRuns) {
    Engine engine;
    std::atomic<int> checks{0};
    std::atomic<bool> busy{false}, overlapped{false};
    engine.SetIdleCheck(
        [&] {
            if (busy) overlapped = true;
            ++checks;
            // The count goes up before the throw, so reaching 3 proves that another check followed
            // the failed one.
            if (checks == 2) throw std::runtime_error("a failed check");
        },
        5ms);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (checks < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_GE(checks, 3) << "a check that threw does not end the checking";
    ASSERT_EQ(engine.Start(8,
                           [&](Progress& p) -> LONG {
                               busy = true;
                               // At one check every 5 ms, 100 ms would leave room for about twenty
                               // checks to overlap if the engine did not hold them back.
                               p.Pause(100);
                               busy = false;
                               return 0;
                           }),
              S_OK);
    EXPECT_EQ(WaitIdle(engine), 0);
    EXPECT_FALSE(overlapped);
}
}  // namespace
