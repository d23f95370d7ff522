#include "sessions/RunFolders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

#include "platform/win/Files.h"
#include "sessions/Json.h"

namespace sessions {
namespace fs = std::filesystem;

namespace {
constexpr const char* kListName = "devices.json";
constexpr std::string_view kFolderPrefix = "quillon-compare-";
constexpr const char* kLockName = ".lock";

// The folder of a comparison that ended without removing it (killed): ours
// by name and owner, a real folder, and its lock not held by anyone, so
// neither its comparison nor a run that comparison started is alive.
bool Abandoned(const fs::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    if (name.size() != kFolderPrefix.size() + 6 || !name.starts_with(kFolderPrefix)) return false;
    for (char c : name.substr(kFolderPrefix.size()))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    const int fd = ::open((entry.path() / kLockName).c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;  // no lock: not one of ours, or not yet locked
    const bool free =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

void RemoveAbandoned(const fs::path& temp) {
    std::error_code ec;
    for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec))
        if (Abandoned(*it)) fs::remove_all(it->path(), ec);
}

// Locks the new folder for as long as its comparison and the runs it starts
// live: the lock is made under another name and renamed into place already
// held, so no other comparison finds it free in between. The descriptor is
// inherited by the runs, so a run left behind by a killed comparison still
// holds the folder. None where the file system takes no locks: the folder
// is then never taken for abandoned.
win::UniqueFd LockFolder(const fs::path& root) {
    const fs::path making = root / ".lock-making";
    win::UniqueFd lock(::open(making.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
    if (!lock.valid()) return {};
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0 ||
        ::rename(making.c_str(), (root / kLockName).c_str()) != 0) {
        ::unlink(making.c_str());
        return {};
    }
    return lock;
}

// A folder of the copy is named by its place in the list and its own name, so
// a tester looking into a kept run can tell the devices apart.
std::string CopyName(size_t index, const fs::path& folder) {
    std::string name = "d" + std::to_string(index) + "-";
    for (char c : folder.filename().string())
        name += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_';
    return name;
}

std::uintmax_t BytesIn(const fs::path& path) {
    std::error_code ec;
    std::uintmax_t bytes = 0;
    if (fs::is_regular_file(fs::symlink_status(path, ec))) return fs::file_size(path, ec);
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (it->is_regular_file(ec) && !it->is_symlink(ec)) bytes += it->file_size(ec);
    return bytes;
}

// Whether `inner` lies in `outer` (or is it).
bool Inside(const fs::path& inner, const fs::path& outer) {
    std::error_code ec;
    const fs::path relative =
        fs::weakly_canonical(inner, ec).lexically_relative(fs::weakly_canonical(outer, ec));
    return !relative.empty() && *relative.begin() != "..";
}

// A copy as it stands: folders, files and links (as links, so a link that
// points outside a device stays one, as on the device).
std::string CopyTree(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // A folder that holds the copies would be copied into itself without end.
    if (Inside(to, from))
        return "cannot copy " + from.string() + " for each run: it holds the runs' own folder " +
               to.string() + " (set TMPDIR elsewhere, or give the variable a folder of its own)";
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) return "cannot copy " + from.string() + " to " + to.string() + ": " + ec.message();
    return {};
}
}  // namespace

RunFolders::RunFolders(fs::path root)
    : root_(std::move(root)), pristine_(root_ / "pristine"), run_(root_ / "run") {}

RunFolders::~RunFolders() {
    std::error_code ec;
    fs::remove_all(root_, ec);
}

std::unique_ptr<RunFolders> RunFolders::Make(const std::optional<fs::path>& deviceList,
                                             const std::vector<Saved>& saved,
                                             std::string& problem) {
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    RemoveAbandoned(temp);
    std::string pattern = (temp / (std::string(kFolderPrefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        problem = "no temporary folder for the runs' copies";
        return nullptr;
    }
    std::unique_ptr<RunFolders> folders(new RunFolders(pattern));
    folders->lock_ = LockFolder(folders->root_);
    fs::create_directories(folders->pristine_ / "saved", ec);
    if (deviceList) {
        problem = folders->CopyDevices(*deviceList);
        if (!problem.empty()) return nullptr;
    }
    for (const Saved& one : saved) {
        folders->saved_.push_back(one);
        if (!fs::exists(fs::symlink_status(one.folder, ec))) continue;  // absent, as in each run
        problem = CopyTree(one.folder, folders->pristine_ / "saved" / one.variable);
        if (!problem.empty()) return nullptr;
        folders->bytes_ += BytesIn(one.folder);
    }
    return folders;
}

std::string RunFolders::CopyDevices(const fs::path& list) {
    std::ifstream in(list);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) return "the device list " + list.string() + " cannot be read";
    Json document = Json::parse(text.str(), nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return "the device list " + list.string() + " is not a JSON object: its devices cannot " +
               "be copied for each run";
    const fs::path copies = pristine_ / "devices";
    std::error_code ec;
    fs::create_directories(copies, ec);
    // Two entries on one folder share one copy, as they share the folder.
    std::map<fs::path, std::string> copied;
    if (document.contains("devices") && document["devices"].is_array()) {
        size_t index = 0;
        for (Json& entry : document["devices"]) {
            ++index;
            if (!entry.is_object() || !entry.contains("folder") || !entry["folder"].is_string())
                continue;
            fs::path folder(entry["folder"].get<std::string>());
            if (folder.is_relative()) folder = list.parent_path() / folder;
            folder = fs::weakly_canonical(folder, ec);
            auto [at, added] = copied.emplace(folder, CopyName(index, folder));
            entry["folder"] = at->second;
            if (!added) continue;
            // A folder that is not there stays missing in every run.
            if (!fs::exists(fs::symlink_status(folder, ec))) continue;
            if (auto why = CopyTree(folder, copies / at->second); !why.empty()) return why;
            bytes_ += BytesIn(folder);
            ++deviceFolders_;
        }
    }
    std::ofstream out(copies / kListName, std::ios::trunc);
    out << document.dump(2) << '\n';
    if (!out) return "cannot write the runs' device list in " + copies.string();
    devices_ = true;
    return {};
}

std::string RunFolders::PrepareRun() {
    std::error_code ec;
    fs::remove_all(run_, ec);
    if (ec) return "cannot remove the last run's copies in " + run_.string() + ": " + ec.message();
    for (const fs::path& folder : {run_ / "saved", StateFolder(), TempFolder()}) {
        fs::create_directories(folder, ec);
        if (ec) return "cannot make " + folder.string() + ": " + ec.message();
    }
    if (devices_)
        if (auto why = CopyTree(pristine_ / "devices", run_ / "devices"); !why.empty()) return why;
    for (const Saved& one : saved_) {
        const fs::path pristine = pristine_ / "saved" / one.variable;
        if (!fs::exists(fs::symlink_status(pristine, ec))) continue;
        if (auto why = CopyTree(pristine, SavedFolder(one.variable)); !why.empty()) return why;
    }
    return {};
}

std::optional<fs::path> RunFolders::DeviceList() const {
    if (!devices_) return std::nullopt;
    return run_ / "devices" / kListName;
}

fs::path RunFolders::SavedFolder(const std::string& variable) const {
    return run_ / "saved" / variable;
}
}  // namespace sessions
