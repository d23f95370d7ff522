// One Qt backend (and so one application object) for the whole test program.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/qt/QtBackend.h"
#include "tests/qt/QtFixture.h"
#include "tests/support/TempDir.h"

QtBackend* QtFixture::backend = nullptr;

int main(int argc, char** argv) {
    // Tests never need a real screen, and listing them must work anywhere.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
        static TempDir runtime;  // private to the user, as Qt wants it
        ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    QtBackend backend(argc, argv);
    QtFixture::backend = &backend;
    return RUN_ALL_TESTS();
}
