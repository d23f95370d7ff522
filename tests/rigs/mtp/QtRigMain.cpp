// The main of window tests that use the MTP rig: one Qt backend for the whole
// program, which runs with umockdev's preload.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/qt/QtBackend.h"
#include "tests/qt/QtFixture.h"
#include "tests/rigs/mtp/MtpRig.h"
#include "tests/support/TempDir.h"

QtBackend* QtFixture::backend = nullptr;

int main(int argc, char** argv) {
    mtprig::EnsurePreload(argc, argv);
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
