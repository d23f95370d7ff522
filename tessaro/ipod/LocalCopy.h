#pragma once
// Copies out of the iPod land on the tester's chosen local path whole or not
// at all.
#include <cstdint>
#include <string>

#include "platform/win/Types.h"
#include "tessaro/Progress.h"

namespace tessaro::ipod {
// Writes `size` bytes read from `source`, or, when `bytes` is given, those
// bytes, to `localPath`. A full local disk is the tester's side failing to
// write, not the iPod's memory being full.
LONG WriteLocal(const std::string& localPath, int source, uint64_t size, const std::string* bytes,
                Progress& progress);
}  // namespace tessaro::ipod
