#include "tessaro/mtp/MtpStorage.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "tessaro/Codes.h"
#include "tessaro/mtp/Driver.h"
#include "tessaro/mtp/Errors.h"

namespace tessaro::mtp {
using kit::Outcome;

namespace {
// Blocks of a block read: large, since every block costs the program a
// wait of its own.
constexpr uint32_t kReadBlock = 256 * 1024;
// Where a phone keeps what it is sent, at the top of its first storage.
constexpr std::string_view kInbox = "Download";
// How often a listing's wait looks for a cancel.
constexpr std::chrono::milliseconds kListStep{50};

constexpr kit::Lack kWholeFilesOnly[] = {
    {kit::Ability::ReadPart, "the device hands files over only whole"},
};

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Counts what libmtp reports moved into the core's progress.
Moved MovedBy(Progress& progress) {
    return [&progress, last = uint64_t{0}](uint64_t done, uint64_t) mutable {
        const uint64_t step = done > last ? done - last : 0;
        last = std::max(last, done);
        return progress.Moved(step);
    };
}

// The meaning of the device's answer, as the core's outcome.
struct MeaningOutcome {
    Meaning meaning;
    Outcome outcome;
};
constexpr MeaningOutcome kOutcomes[] = {
    {Meaning::Full, Outcome::Full},        {Meaning::NotFound, Outcome::NotFound},
    {Meaning::Exists, Outcome::Exists},    {Meaning::Refused, Outcome::Refused},
    {Meaning::Cancelled, Outcome::Failed}, {Meaning::NotEmpty, Outcome::NotEmpty},
    {Meaning::Other, Outcome::Failed},
};
}  // namespace

MtpStorage::MtpStorage(std::shared_ptr<Library> library, RawDevice raw)
    : library_(std::move(library)), raw_(std::move(raw)) {}

MtpStorage::~MtpStorage() = default;

Outcome MtpStorage::Failed(bool cancelled) {
    if (!session_) {
        reason_ = "the device is not open";
        return Outcome::Gone;
    }
    const Failure failure = session_->TakeFailure();
    if (!session_->Present()) {
        reason_ = "the device went away (" + raw_.Node() + ")";
        return Outcome::Gone;
    }
    if (cancelled) return Outcome::Cancelled;
    reason_ = failure.text;
    const Meaning meaning = MeaningOf(failure);
    for (const auto& m : kOutcomes)
        if (m.meaning == meaning) return m.outcome;
    return Outcome::Failed;
}

Outcome MtpStorage::Open(Progress&) {
    session_ = std::shared_ptr<Session>(library_->Open(raw_));
    if (!session_) {
        reason_ = HeldReason(raw_);
        return Outcome::Failed;
    }
    return Outcome::Ok;
}

Outcome MtpStorage::Close() {
    session_.reset();
    return Outcome::Ok;
}

bool MtpStorage::Present() const {
    return session_ && session_->Present();
}

// Asked of the device each time: what it offers is its own to say.
std::span<const kit::Lack> MtpStorage::Lacks() const {
    if (!session_ || session_->CanReadPartial()) return {};
    return kWholeFilesOnly;
}

uint32_t MtpStorage::BlockSize() const {
    return kReadBlock;
}

Outcome MtpStorage::Spaces(std::vector<kit::Space>& out) {
    if (!session_) return Failed();
    auto storages = session_->Storages();
    if (!storages) return Failed();
    out.clear();
    for (const StorageInfo& s : *storages)
        out.push_back(kit::Space{s.id, s.description, s.capacity, s.freeBytes, 0, s.readOnly});
    // A locked Android phone shows no storage until it is unlocked and set
    // to file transfer.
    if (out.empty())
        reason_ = "shows no storage: unlock it and choose \"File transfer\" on the phone";
    return Outcome::Ok;
}

// libmtp's listing cannot be interrupted, and a phone that stops answering
// holds it for libmtp's whole USB timeout: it runs beside the worker, which
// stops waiting when the tester cancels. The session is then given up (the
// listing keeps it until it ends), and the phone reads as gone.
Outcome MtpStorage::List(const kit::Place& folder, std::vector<kit::Entry>& out,
                         Progress& progress) {
    if (!session_) return Failed();
    struct Job {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        std::optional<std::vector<Object>> listed;
    };
    auto job = std::make_shared<Job>();
    std::thread([job, session = session_, storage = folder.storage,
                 parent = static_cast<uint32_t>(folder.handle)] {
        auto listed = session->List(storage, parent);
        std::lock_guard lock(job->mutex);
        job->listed = std::move(listed);
        job->done = true;
        job->ended.notify_all();
    }).detach();
    std::unique_lock lock(job->mutex);
    while (!job->ended.wait_for(lock, kListStep, [&job] { return job->done; })) {
        if (progress.Cancelled()) {
            session_.reset();
            reason_ = "stopped answering while a folder was listed: let go";
            return Outcome::Cancelled;
        }
    }
    auto& listed = job->listed;
    if (!listed) return Failed(progress.Cancelled());
    out.reserve(listed->size());
    for (const Object& o : *listed) {
        kit::Entry e;
        e.name = o.name;
        e.folder = o.folder;
        e.size = o.folder ? 0 : o.size;
        e.modified = o.modified;
        e.handle = o.id;
        out.push_back(std::move(e));
    }
    return Outcome::Ok;
}

Outcome MtpStorage::Get(const kit::Place&, const kit::Entry& file, kit::Sink& sink,
                        Progress& progress) {
    if (!session_) return Failed();
    bool localFailed = false;
    const mtp::Sink take = [&sink, &localFailed](const uint8_t* data, size_t size) {
        if (sink.Write(data, size)) return true;
        localFailed = true;
        return false;
    };
    if (session_->Get(static_cast<uint32_t>(file.handle), take, MovedBy(progress)))
        return Outcome::Ok;
    // libmtp calls a refused write a cancelled transfer: it is the local disk.
    if (localFailed) {
        session_->TakeFailure();
        return Outcome::Local;
    }
    return Failed(progress.Cancelled());
}

Outcome MtpStorage::ReadPart(const kit::Place&, const kit::Entry& file, uint64_t offset,
                             uint32_t length, std::vector<uint8_t>& out) {
    if (!session_) return Failed();
    if (!session_->ReadPartial(static_cast<uint32_t>(file.handle), offset, length, out))
        return Failed();
    return Outcome::Ok;
}

Outcome MtpStorage::Put(const kit::Place& folder, const std::string& name, kit::Source& source,
                        Progress& progress) {
    if (!session_) return Failed();
    bool localFailed = false;
    const mtp::Source give = [&source, &localFailed](uint8_t* data, size_t want) -> ptrdiff_t {
        const ptrdiff_t n = source.Read(data, want);
        if (n < 0) localFailed = true;
        return n;
    };
    uint32_t made = 0;
    if (session_->Send(give, source.size(), name, folder.storage,
                       static_cast<uint32_t>(folder.handle), MovedBy(progress), made))
        return Outcome::Ok;
    if (localFailed) {
        session_->TakeFailure();
        return Outcome::Local;
    }
    return Failed(progress.Cancelled());
}

Outcome MtpStorage::MakeFolder(const kit::Place& parent, const std::string& name) {
    if (!session_) return Failed();
    if (session_->CreateFolder(name, parent.storage, static_cast<uint32_t>(parent.handle)) == 0)
        return Failed();
    return Outcome::Ok;
}

Outcome MtpStorage::Rename(const kit::Place&, const kit::Entry& entry, const std::string& name) {
    if (!session_) return Failed();
    if (!session_->Rename(static_cast<uint32_t>(entry.handle), name)) return Failed();
    return Outcome::Ok;
}

Outcome MtpStorage::Remove(const kit::Place&, const kit::Entry& entry, Progress& progress) {
    if (!session_) return Failed();
    if (!session_->Delete(static_cast<uint32_t>(entry.handle))) return Failed(progress.Cancelled());
    return Outcome::Ok;
}

Outcome MtpStorage::Inbox(kit::Place& where) {
    if (!session_) return Failed();
    // Into the first storage's download folder, else its top.
    auto storages = session_->Storages();
    if (!storages) return Failed();
    if (storages->empty()) return Outcome::NotFound;
    where = kit::Place{storages->front().id, kTop, {}};
    auto top = session_->List(where.storage, kTop);
    if (!top) return Failed();
    for (const Object& o : *top)
        if (o.folder && SameName(o.name, kInbox)) {
            where.handle = o.id;
            where.path = {o.name};
            break;
        }
    return Outcome::Ok;
}
}  // namespace tessaro::mtp
