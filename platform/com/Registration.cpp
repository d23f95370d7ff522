/*
 * Keeps the record of which library serves which COM class, partly in files under registry roots
 * and partly in a list held in memory for this process. Lookups gather the process's own entry
 * first and then one per root in search order, and the single-result lookup takes the front of
 * that list. File registrations are written to and removed from the first root only. The
 * environment is read again on each call, so a changed variable takes effect at once.
 */
#include "platform/com/Registration.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/win/Files.h"

#ifndef QUILLON_SYSTEM_COM_REGISTRY
#define QUILLON_SYSTEM_COM_REGISTRY "/usr/local/share/quillon/com-registry"
#endif

namespace fs = std::filesystem;

namespace com {
namespace {
fs::path EntryFile(const fs::path& root, REFCLSID clsid) {
    return root / "CLSID" / ToString(clsid) / "InprocServer32";
}

// The library path a registration holds: its first line, read only from a
// regular file and never waited on (a FIFO in its place would hold start-up
// for ever), and no longer than a path can be.
std::string FirstLine(const fs::path& file) {
    const win::RegularFile opened = win::OpenRegularFile(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (!opened.fd.valid()) return {};
    const int fd = opened.fd.get();
    // The fixed buffer caps the read at PATH_MAX + 1 bytes, however large the file is.
    std::string text(PATH_MAX + 1, '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        // A read interrupted by a signal is retried; end of file or another error ends the loop
        // with what has arrived so far.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    // Without a newline, find gives npos and the whole text is returned. An empty first line gives
    // an empty string, which FindInprocServers takes as no registration.
    return text.substr(0, text.find('\n'));
}

struct ProcessRegistration {
    GUID clsid;
    fs::path library;
};
// Guards g_process; each function that touches the list takes it for itself.
std::mutex g_processMutex;
std::vector<ProcessRegistration> g_process;

std::optional<fs::path> FindForProcess(REFCLSID clsid) {
    const std::lock_guard lock(g_processMutex);
    for (const ProcessRegistration& r : g_process)
        if (r.clsid == clsid) return r.library;
    return std::nullopt;
}

std::vector<fs::path> TestRoots() {
    std::vector<fs::path> roots;
    const char* test = std::getenv("COM_REGISTRY_PATH");
    std::string_view list = test ? test : "";
    while (!list.empty()) {
        const size_t colon = list.find(':');
        // Empty parts are skipped: "/a::/b" yields "/a", then nothing for the part between the
        // colons, then "/b".
        if (const auto folder = list.substr(0, colon); !folder.empty()) roots.emplace_back(folder);
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
    return roots;
}

std::vector<fs::path> SearchedRoots() {
    // Test folders replace the user's and the system root entirely, so a test does not pick up
    // what is installed on the machine.
    if (auto test = TestRoots(); !test.empty()) return test;
    return {UserRegistryRoot(), SystemRegistryRoot()};
}
}  // namespace

fs::path UserRegistryRoot() {
    if (const auto test = TestRoots(); !test.empty()) return test.front();
    // A variable that is set but empty counts as unset, here and for HOME below; otherwise the
    // root would become a relative path.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return fs::path(data) / "quillon" / "com-registry";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local" / "share" / "quillon" /
           "com-registry";
}

fs::path SystemRegistryRoot() {
    return QUILLON_SYSTEM_COM_REGISTRY;
}

HRESULT RegisterInprocServer(REFCLSID clsid, const fs::path& library) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(library, ec);
    if (ec) return E_INVALIDARG;
    const fs::path file = EntryFile(UserRegistryRoot(), clsid);
    fs::create_directories(file.parent_path(), ec);
    if (ec) return E_ACCESSDENIED;
    // Written whole and renamed into place, so a reader never sees half a path.
    const fs::path temporary = file.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << absolute.string() << '\n';
        // Flushing here brings a write error, such as a full disk, to light before the rename can
        // replace a good entry. The block then closes the file ahead of the rename.
        if (!out.flush()) return E_ACCESSDENIED;
    }
    fs::rename(temporary, file, ec);
    return ec ? E_ACCESSDENIED : S_OK;
}

HRESULT UnregisterInprocServer(REFCLSID clsid) {
    std::error_code ec;
    // Removes the class's whole {GUID} folder, not just the entry file. A folder that does not
    // exist is no error for remove_all, so unregistering twice still gives S_OK.
    fs::remove_all(EntryFile(UserRegistryRoot(), clsid).parent_path(), ec);
    return ec ? E_ACCESSDENIED : S_OK;
}

std::vector<InprocServerEntry> FindInprocServers(REFCLSID clsid) {
    std::vector<InprocServerEntry> entries;
    if (auto library = FindForProcess(clsid)) entries.push_back({fs::path(), *library});
    for (const fs::path& root : SearchedRoots()) {
        if (const std::string line = FirstLine(EntryFile(root, clsid)); !line.empty())
            entries.push_back({root, line});
    }
    return entries;
}

std::optional<fs::path> FindInprocServer(REFCLSID clsid) {
    auto entries = FindInprocServers(clsid);
    if (entries.empty()) return std::nullopt;
    return entries.front().library;
}

std::string DescribeRegistryRoot(const fs::path& root) {
    if (root.empty()) return "this run's own registration";
    // The "your" and "system-wide" wordings apply only when no test folders are set; otherwise
    // each root is described by its path.
    if (TestRoots().empty()) {
        if (root == UserRegistryRoot()) return "your registration (" + root.string() + ")";
        if (root == SystemRegistryRoot())
            return "the system-wide registration (" + root.string() + ")";
    }
    return "the registration in " + root.string();
}
void RegisterForProcess(REFCLSID clsid, const fs::path& library) {
    std::error_code ec;
    fs::path absolute = fs::absolute(library, ec);
    // Nothing can be reported from here, so a path that cannot be made absolute is kept as given.
    if (ec) absolute = library;
    // Drops an earlier entry for the class, so the new library replaces it. It must come before
    // the lock below: the call takes the same non-recursive mutex and would deadlock under it.
    UnregisterForProcess(clsid);
    const std::lock_guard lock(g_processMutex);
    g_process.push_back({clsid, std::move(absolute)});
}

void UnregisterForProcess(REFCLSID clsid) {
    const std::lock_guard lock(g_processMutex);
    std::erase_if(g_process, [&](const ProcessRegistration& r) { return r.clsid == clsid; });
}
}  // namespace com
