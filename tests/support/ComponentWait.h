#pragma once
// Waits, as a client polling the component would, until its operation ends
// or `limit` has passed; the test fails when it never ends.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tessaro/Component.h"

inline LONG WaitForOperation(tessaro::Component& component, const std::string& what = {},
                             std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (component.engine().Operation() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(component.engine().Operation(), 0) << what << ": the operation never ended";
    return component.engine().Result();
}
