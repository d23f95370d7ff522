// The main of test programs that use the MTP rig.
#include <gtest/gtest.h>

#include "tests/rigs/mtp/MtpRig.h"

int main(int argc, char** argv) {
    mtprig::EnsurePreload(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
