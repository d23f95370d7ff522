/*
 * Does the file work under the iPod's mount point in two ways. The databases are reached by whole
 * paths, and the checks on a file to be read are made on its open descriptor, so what was checked
 * is what is read. Media files are reached from a root descriptor, one folder at a time.
 * ConfinedPath judges only the text of a path and OpenParent does not repeat that judgement, so a
 * path out of a database has to pass the first before it goes to the second.
 */
#include "tessaro/ipod/Store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "tessaro/Codes.h"

namespace tessaro::ipod {
namespace {
// Empty elements are dropped, so "/Photos//Thumbs/" gives Photos and Thumbs; "." and ".." are kept
// for the caller to judge.
std::vector<std::string> Elements(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    // After a trailing slash the start equals the size; substr allows that and gives an empty
    // part.
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const std::string part =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!part.empty()) parts.push_back(part);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

}  // namespace

bool HoldsSpecialFiles(const std::filesystem::path& mount,
                       std::initializer_list<const char*> folders) {
    namespace stdfs = std::filesystem;
    for (const char* folder : folders) {
        std::error_code ec;
        for (stdfs::directory_iterator it(mount / folder, ec), end; !ec && it != end;
             it.increment(ec)) {
            // Kept apart from the iterator's own error, so that one dangling link does not end the
            // search of the folder.
            std::error_code kind;
            const stdfs::file_status status = stdfs::status(it->path(), kind);
            if (kind) continue;  // a dangling link: nothing to wait on
            if (!stdfs::is_regular_file(status) && !stdfs::is_directory(status)) return true;
        }
    }
    return false;
}

ssize_t ReadHead(const char* path, unsigned char* buffer, size_t size) {
    // Without waiting: a FIFO in a database's place would hold the open for
    // a writer that never comes. Only a regular file is read.
    fs::UniqueFd fd(::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd.get(), buffer + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        // The file ended early: the count comes out below the size asked for, and the caller has
        // to check it.
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

bool BackUp(const std::filesystem::path& folder, const std::string& name) {
    fs::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return false;
    fs::UniqueFd source(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    // Only a missing file counts as done; a link in its place fails the open with another error
    // and so fails the backup.
    if (!source.valid()) return errno == ENOENT;
    struct stat st {};
    if (::fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    fs::TempFile copy(dir.get());
    if (!copy.valid()) return false;
    Quiet quiet;
    if (fs::CopyData(source.get(), copy.fd(), static_cast<uint64_t>(st.st_size), quiet,
                     [] { return false; }) != result::kOk)
        return false;
    return copy.Commit(name + ".bak", true) == result::kOk;
}

bool ConfinedPath(const std::string& path) {
    const auto parts = Elements(path);
    // A lone "Photos" names the folder itself, not a file in it.
    if (parts.size() < 2) return false;
    for (const auto& part : parts)
        if (!fs::IsPlainName(part)) return false;
    return parts[0] == "iPod_Control" || parts[0] == "Photos";
}

fs::UniqueFd OpenParent(int root, const std::string& path, std::string& name) {
    const auto parts = Elements(path);
    if (parts.empty()) return {};
    // A duplicate, so that closing the result leaves the caller's root open; for a path of one
    // element it is the result.
    fs::UniqueFd folder(::dup(root));
    for (size_t i = 0; i + 1 < parts.size() && folder.valid(); ++i)
        folder = fs::OpenFolder(folder.get(), parts[i]);
    name = parts.back();
    return folder;
}

void RemoveFilesBelow(const std::filesystem::path& folder, int depth) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        // Links are tested first because the other tests follow them: a link to a folder is
        // removed, not entered. A failed removal does not stop the loop, since the increment sets
        // the error anew before it is tested.
        if (it->is_symlink(ec) || it->is_regular_file(ec))
            std::filesystem::remove(it->path(), ec);
        else if (depth > 0 && it->is_directory(ec))
            RemoveFilesBelow(it->path(), depth - 1);
    }
}
}  // namespace tessaro::ipod
