#include "tessaro/ipod/LocalCopy.h"

#include "tessaro/Codes.h"
#include "tessaro/shared/LocalFile.h"

namespace tessaro::ipod {
// The kit's local destination: a temporary name renamed into place, never
// over anything but a regular file, the run's leftovers removed.
LONG WriteLocal(const std::string& localPath, int source, uint64_t size, const std::string* bytes,
                Progress& progress) {
    kit::LocalDestination target(localPath);
    if (target.code() != result::kOk) return target.code();
    if (bytes != nullptr) {
        if (!target.Write(bytes->data(), bytes->size())) return result::kWriteDestinationFailed;
        progress.SetPercent(100);
    } else if (const LONG copied =
                   fs::CopyData(source, target.fd(), size, progress, [] { return false; })) {
        return copied == result::kMemoryFull ? result::kWriteDestinationFailed : copied;
    }
    return target.Commit();
}
}  // namespace tessaro::ipod
