/*
 * Checks the project's SAFEARRAY functions on one-dimensional byte arrays: bounds, lock counting,
 * the scoped lock and the stored element type. The lock count ties them together, because an array
 * can be destroyed only when each access has been matched by a release.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

namespace {
TEST(SafeArray, BoundsOfByteVectors) {
    struct Case {
        LONG lower;
        ULONG count;
        LONG upper;
    };
    // The upper bound is lower + count - 1: 5 + 3 - 1 gives 7, and an empty array from 0 gives -1.
    for (const Case c : {Case{0, 0, -1}, Case{0, 1, 0}, Case{0, 65536, 65535}, Case{5, 3, 7}}) {
        com::UniqueSafeArray array(SafeArrayCreateVector(VT_UI1, c.lower, c.count));
        ASSERT_TRUE(array);
        LONG upper = 99, lower = 99;
        EXPECT_EQ(SafeArrayGetUBound(array.get(), 1, &upper), S_OK);
        EXPECT_EQ(SafeArrayGetLBound(array.get(), 1, &lower), S_OK);
        EXPECT_EQ(upper, c.upper);
        EXPECT_EQ(lower, c.lower);
        // Dimensions are numbered from 1, and a vector has just one.
        EXPECT_EQ(SafeArrayGetUBound(array.get(), 2, &upper), DISP_E_BADINDEX);
    }
    EXPECT_EQ(SafeArrayCreateVector(VT_I4, 0, 4), nullptr) << "only byte arrays are made";
}

TEST(SafeArray, LocksAreCountedAndALockedArrayCannotBeDestroyed) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 16);
    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(SafeArrayAccessData(array, &first), S_OK);
    ASSERT_EQ(SafeArrayAccessData(array, &second), S_OK);
    EXPECT_EQ(first, second);
    EXPECT_EQ(array->cLocks, 2u);
    // Two accesses need two releases, so destruction is refused at count 2 and again at count 1. A
    // refused call leaves the array usable.
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
    // The surplus release must not take the count below zero, or the destruction that follows
    // would find the array locked.
    EXPECT_EQ(SafeArrayUnaccessData(array), E_UNEXPECTED) << "more unlocks than locks";
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(SafeArray, ScopedLockReleasesItsLock) {
    com::UniqueSafeArray array(SafeArrayCreateVector(VT_UI1, 0, 3));
    {
        // The inner block ends the lock before the array's owner goes out of scope and has to
        // destroy it.
        com::SafeArrayLock lock(array.get());
        ASSERT_TRUE(lock.ok());
        EXPECT_EQ(lock.size(), 3u);
        lock.data()[2] = 0x7F;
        EXPECT_EQ(array->cLocks, 1u);
    }
    EXPECT_EQ(array->cLocks, 0u);
    EXPECT_EQ(static_cast<BYTE*>(array->pvData)[2], 0x7F);
}
}  // namespace

namespace {
// A reader that trusts FADF_HAVEVARTYPE finds the element type where OLE
// keeps it: the 4 bytes just before the descriptor.
TEST(SafeArray, TheElementTypeStandsBeforeTheDescriptor) {
    com::UniqueSafeArray array(SafeArrayCreateVector(VT_UI1, 0, 8));
    ASSERT_TRUE(array);
    // The flag is what promises that the bytes before the descriptor hold a type, so it is checked
    // before they are read.
    ASSERT_NE(array->fFeatures & FADF_HAVEVARTYPE, 0);
    uint32_t stored = 0;
    std::memcpy(&stored, reinterpret_cast<const char*>(array.get()) - sizeof stored, sizeof stored);
    EXPECT_EQ(stored, uint32_t{VT_UI1});
    VARTYPE vt = 0;
    EXPECT_EQ(SafeArrayGetVartype(array.get(), &vt), S_OK);
    EXPECT_EQ(vt, VT_UI1);

    // A descriptor made by a client, without the flag, has no type to read.
    SAFEARRAY own{};
    // Only the dimension count is set; the zeroed feature flags make the query fail instead of
    // reading memory before a local variable.
    own.cDims = 1;
    EXPECT_EQ(SafeArrayGetVartype(&own, &vt), E_INVALIDARG);
}
}  // namespace
