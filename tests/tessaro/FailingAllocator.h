#pragma once
// This program's own operator new, which the component's library uses as
// well: it can be told to fail on the calling thread, as a process out of
// memory would.
namespace test {
void FailAllocationsOnThisThread(bool fail);
}
