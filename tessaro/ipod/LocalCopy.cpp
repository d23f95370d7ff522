/*
 * Writes one local file through a temporary file in the destination's own folder and gives it the
 * final name only once the data is written, so a failure before that leaves whatever had the name
 * as it was.
 */
#include "tessaro/ipod/LocalCopy.h"

#include <fcntl.h>

#include <filesystem>

#include "tessaro/Codes.h"
#include "tessaro/shared/SafeFs.h"

namespace tessaro::ipod {
namespace {
namespace stdfs = std::filesystem;

LONG LocalWriteFailure(LONG code) {
    return code == result::kMemoryFull ? result::kWriteDestinationFailed : code;
}

LONG WriteLocalWhole(const std::string& localPath, int source, uint64_t size,
                     const std::string* bytes, Progress& progress) {
    const stdfs::path local(localPath);
    // A bare name such as "a.mp3" has no parent path, and open() on an empty string fails, so "."
    // stands in.
    const std::string folderPath =
        local.has_parent_path() ? local.parent_path().string() : std::string(".");
    fs::UniqueFd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A path ending in a slash has an empty filename and is refused before any file is created.
    if (!folder.valid() || local.filename().empty()) return result::kCreateDestinationFailed;
    fs::TempFile target(folder.get());
    // A full disk keeps its own code here so that LocalWriteFailure can still turn it into
    // kWriteDestinationFailed.
    if (!target.valid())
        return fs::WriteFailure(target.error()) == result::kMemoryFull
                   ? result::kMemoryFull
                   : result::kCreateDestinationFailed;
    if (bytes != nullptr) {
        if (const int err = fs::WriteAll(target.fd(), bytes->data(), bytes->size()))
            return fs::WriteFailure(err);
        progress.SetPercent(100);
    } else if (const LONG copied =
                   fs::CopyData(source, target.fd(), size, progress, [] { return false; })) {
        return copied;
    }
    return target.Commit(local.filename().string(), true);
}
}  // namespace

LONG WriteLocal(const std::string& localPath, int source, uint64_t size, const std::string* bytes,
                Progress& progress) {
    return LocalWriteFailure(WriteLocalWhole(localPath, source, size, bytes, progress));
}
}  // namespace tessaro::ipod
