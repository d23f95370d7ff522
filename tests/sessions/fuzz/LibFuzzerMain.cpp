// The reader under libFuzzer (built with clang, -DQUILLON_FUZZ=ON): any input
// that breaks what must hold aborts, and libFuzzer keeps it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/sessions/fuzz/ReaderTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string broken = fuzz::CheckSessionInput({reinterpret_cast<const char*>(data), size});
    if (!broken.empty()) {
        std::fprintf(stderr, "%s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
