/*
 * Replaces the program's operator new and delete with malloc and free, and makes new throw on a
 * thread for as long as that thread's own flag is set.
 */
#include "tests/tessaro/FailingAllocator.h"

#include <cstdlib>
#include <new>

namespace {
thread_local bool g_fail = false;
}

namespace test {
void FailAllocationsOnThisThread(bool fail) {
    g_fail = fail;
}
}  // namespace test

void* operator new(std::size_t size) {
    if (g_fail) throw std::bad_alloc();
    // malloc may answer null for size 0, which would look like exhausted memory.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
