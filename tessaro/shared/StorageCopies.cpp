// Whole files to and from the device, and sends to its inbox.
#include <sys/stat.h>

#include <cerrno>

#include "tessaro/Codes.h"
#include "tessaro/shared/LocalFile.h"
#include "tessaro/shared/StorageDevice.h"
#include "tessaro/shared/StorageParts.h"

namespace tessaro::kit {
// Removes temporaries an earlier run left behind. One dated since this run started may still be in
// use, and one with an unknown date (0) cannot be judged, so both stay. A removal that fails is
// ignored and does not stop the put.
void StorageDevice::CleanLeftovers(const Place& place, const std::vector<Entry>& entries) {
    Quiet quiet;
    for (const Entry& e : entries)
        if (!e.folder && IsTemporaryName(e.name) && e.modified > 0 && e.modified < RunStart())
            storage_->Remove(place, e, quiet);
}

// Does the sending for CopyIn, CloseFileWatched and Send, which have the name checked beforehand.
// It compares the folder's listing before and after the put to find what this put left there, and
// so which object it may remove.
LONG StorageDevice::PutInto(const Place& place, const std::string& name, LocalSource& source,
                            Progress& progress) {
    const uint64_t size = source.size();
    const std::string& path = source.path();
    progress.SetPhase(phase::kSendData);
    // What cannot fit is refused before any byte goes.
    if (LackOf(*storage_, Ability::FreeSpace).empty())
        for (const Space& s : spaces_)
            if (s.id == place.storage && size > s.freeBytes) {
                Say("no room for " + std::to_string(size) + " bytes (" +
                    std::to_string(s.freeBytes) + " free on " + s.name + ")");
                return result::kMemoryFull;
            }
    Quiet quiet;
    std::vector<Entry> before;
    // Send may run without a connection of its own, and then there are no levels to compare with.
    const bool here = !levels_.empty() && SamePlace(place, levels_.back().place);
    if (here) {
        before = entries_;
        // List keeps the temporaries out of entries_ and puts them in hidden, so leftovers of the
        // current level are found there.
        CleanLeftovers(place, levels_.back().hidden);
    } else if (ListPlace(place, before, quiet) == Outcome::Ok) {
        CleanLeftovers(place, before);
    }
    Flow flow(progress, *storage_, size);
    const Outcome sent = storage_->Put(place, name, source, flow);
    // With the device gone there is nothing to list or remove. Code ends the session and gives the
    // code for a lost device.
    if (sent != Outcome::Ok && !storage_->Present()) return Code(sent, Kind::Upload);
    // When the put failed and the local file had a read error, that error is the cause: it gives
    // code 32 and names the path, whatever the driver answered.
    const LONG code =
        sent == Outcome::Ok
            ? result::kOk
            : Code(source.error() ? Outcome::Local : sent, Kind::Upload,
                   LocalReason(path.empty() ? "the file to send" : path, source.error()));
    if (!connected_ && !storage_->Present()) return code;
    // A name found taken belongs to whatever took it: nothing of it is ours.
    if (sent == Outcome::Exists) return code;
    // What the device kept: a failed put leaves nothing, and a device that
    // took fewer bytes than were sent keeps nothing either.
    std::vector<Entry> after;
    if (ListPlace(place, after, quiet) != Outcome::Ok) return code;
    bool removed = false;
    for (const Entry& e : after) {
        if (e.name != name || e.folder) continue;
        // An entry that was there before the put is not ours, even under the same name, and must
        // not be removed.
        if (std::any_of(before.begin(), before.end(),
                        [&e](const Entry& b) { return SameEntry(b, e); }))
            continue;
        // Of 1000 bytes sent, an entry of 1000 stays. One of 600 is removed and the answer becomes
        // kMemoryFull, although the driver said Ok. After a failed put the entry goes whatever its
        // size.
        if (sent == Outcome::Ok && e.size == size) continue;
        storage_->Remove(place, e, quiet);
        removed = true;
        if (sent == Outcome::Ok) {
            Say("the device kept " + std::to_string(e.size) + " of " + std::to_string(size) +
                " bytes");
            return result::kMemoryFull;
        }
    }
    // What was just read is the level's listing: a big folder is not read twice.
    if (!removed && here) fresh_ = Fresh{place, std::move(after)};
    if (sent == Outcome::Ok) progress.SetPercent(100);
    return code;
}

LONG StorageDevice::CopyIn(const std::string& localPath, const std::string& name,
                           Progress& progress) {
    Forget();
    if (!connected_) return result::kConnectionFailed;
    if (!fs::IsPlainName(name)) return NotAName(name, result::kInvalidValue);
    if (levels_.back().spaces || spaces_.empty()) return result::kCreateDestinationFailed;
    LocalSource source(localPath);
    if (source.code() != result::kOk) {
        // The source can be refused without a system error; ENOENT then stands in, so that the
        // reason still has a text.
        Say(LocalReason(localPath, source.error() ? source.error() : ENOENT));
        return source.code();
    }
    if (Taken(name)) return result::kAlreadyExists;
    // A copy, because a device lost during the put makes Lose clear levels_ while PutInto still
    // holds its reference to the place.
    const Place place = levels_.back().place;
    return Reread(PutInto(place, name, source, progress));
}

// The entry must come from the current level, since the place is taken from there. Code gets no
// local reason here, so a caller has to look at sink.error() itself, as OpenReadWatched does.
LONG StorageDevice::GetInto(const Entry& file, Sink& sink, Progress& progress) {
    progress.SetPhase(phase::kReceiveData);
    Flow flow(progress, *storage_, file.size);
    const Outcome got = storage_->Get(levels_.back().place, file, sink, flow);
    if (got == Outcome::Ok) {
        progress.SetPercent(100);
        return result::kOk;
    }
    return Code(got, Kind::Download);
}

LONG StorageDevice::CopyOut(size_t index, const std::string& localPath, Progress& progress) {
    Forget();
    if (!connected_) return result::kConnectionFailed;
    const Entry* found = FileAt(index);
    if (found == nullptr) return result::kOpenSourceFailed;
    // Copied because found points into entries_, which any new listing or Lose replaces.
    const Entry file = *found;
    progress.SetPhase(phase::kReceiveData);
    // The local side is the tester's own choice of path: it lands there
    // whole or not at all, and never over anything but a regular file.
    LocalDestination target(localPath);
    if (target.code() != result::kOk) {
        if (target.error()) {
            Say(LocalReason(localPath, target.error()));
        }
        return target.code();
    }
    Flow flow(progress, *storage_, file.size);
    const Outcome got = storage_->Get(levels_.back().place, file, target, flow);
    // A local error counts even when the driver answered Ok, or a damaged file would be committed.
    // It is reported as Local (34), which skips the check for a lost device and keeps the session.
    if (got != Outcome::Ok || target.error()) {
        if (target.error())
            return Code(Outcome::Local, Kind::Download, LocalReason(localPath, target.error()));
        return Code(got, Kind::Download);
    }
    // The file is complete at its destination only once this succeeds, so 100 percent waits for
    // it, unlike in GetInto.
    const LONG committed = target.Commit();
    if (committed != result::kOk && target.error()) {
        Say(LocalReason(localPath, target.error()));
    }
    if (committed == result::kOk) progress.SetPercent(100);
    return committed;
}

LONG StorageDevice::Send(const std::string& localPath, const std::string& name, LONG,
                         Progress& progress) {
    Forget();
    progress.SetPhase(phase::kSendName);
    if (progress.Cancelled()) return result::kTransferFailed;
    if (!fs::IsPlainName(name)) return NotAName(name, result::kInvalidValue);
    LocalSource source(localPath);
    if (source.code() != result::kOk) {
        Say(LocalReason(localPath, source.error() ? source.error() : ENOENT));
        return source.code();
    }
    // No connection is needed: without one, the device is opened for the send.
    const bool borrowed = !connected_;
    if (borrowed) {
        if (storage_->Open(progress) != Outcome::Ok) {
            Say(storage_->Reason());
            return result::kConnectionFailed;
        }
        // Set before anything else can fail: Lose closes the storage only while this is true.
        connected_ = true;
        // The spaces are needed for the check of free room in PutInto. The levels stay empty, as
        // nothing is being browsed.
        if (ReadSpaces() != result::kOk) {
            Lose();
            return result::kConnectionFailed;
        }
    }
    LONG code = result::kOk;
    Place inbox;
    Quiet quiet;
    std::vector<Entry> there;
    if (spaces_.empty()) {
        Note(storage_->Reason());
        code = result::kConnectionFailed;
    } else if (const Outcome o = storage_->Inbox(inbox); o != Outcome::Ok) {
        // A device without an inbox has no destination for the file, which is told apart from a
        // failed transfer.
        code = o == Outcome::NotFound ? result::kCreateDestinationFailed : Code(o, Kind::Upload);
    } else if (const Outcome l = ListPlace(inbox, there, quiet); l != Outcome::Ok) {
        code = Code(l, Kind::Upload);
    } else if (std::any_of(there.begin(), there.end(),
                           [&name](const Entry& e) { return e.name == name; })) {
        code = result::kAlreadyExists;
    } else {
        code = PutInto(inbox, name, source, progress);
    }
    if (borrowed) {
        // Closes the session opened for this send and clears what was read from it. The failure
        // reason stays, since Lose does not touch it.
        Lose();
    } else if (connected_) {
        // The inbox may be the level on show, and the free space has changed. Both results are
        // ignored, so that the answer is about the send alone.
        ReadSpaces();
        List();
    }
    return code;
}
}  // namespace tessaro::kit
