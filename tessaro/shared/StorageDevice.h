#pragma once
// A device written once over any driver's Storage: the level stack and the
// item cursor, one folder listed at a time, name checks and 83, the open
// file with its blocks and FileState, staging where the device moves files
// only whole, the local destination of a copy, progress and cancel at every
// block, and the result codes: the same fault is the same code on every
// driver. What the device said of a failure goes into the device-list file
// and into FailureReason().
//
// A driver hands its Storage and identity over and overrides only what is
// its own (detection of services, a send that is not a put, its simulated
// storage folder).
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tessaro/Device.h"
#include "tessaro/shared/Staging.h"
#include "tessaro/shared/Storage.h"

namespace tessaro::kit {
// The component's temporary names (".tessaro-*.part"): never shown in a
// listing, and removed when older than this run.
bool IsTemporaryName(std::string_view name);
// When this run of the component began (seconds since the epoch).
int64_t RunStart();

class LocalSource;

class StorageDevice : public Device {
  public:
    // `listFile`: where what a device said of a failure is written, one line
    // each ("<name>: <reason>"); empty: nowhere.
    StorageDevice(std::unique_ptr<kit::Storage> storage, Identity identity,
                  std::filesystem::path listFile);
    ~StorageDevice() override;

    kit::Storage& Seam() { return *storage_; }

    const Identity& Ident() const override { return identity_; }
    SHORT Services() const override { return identity_.services; }
    bool IsConnected() const override;
    LONG DetectServices(Progress& progress) override;
    LONG Connect(LONG mode, Progress& progress) override;
    LONG Disconnect(Progress& progress) override;
    std::vector<Memory> Memories() const override;
    LONG RecreateDatabase(Progress& progress) override;

    LONG GoToRoot() override;
    LONG GoDown(size_t index) override;
    LONG GoUp() override;
    LONG Refresh() override;
    ItemList Items() const override { return items_; }

    LONG CreateFolder(const std::string& name) override;
    LONG Rename(size_t index, const std::string& name) override;
    LONG Delete(size_t index, Progress& progress) override;
    LONG CopyIn(const std::string& localPath, const std::string& name, Progress& progress) override;
    LONG CopyOut(size_t index, const std::string& localPath, Progress& progress) override;
    // Into the device's inbox; a device not connected is opened for it.
    LONG Send(const std::string& localPath, const std::string& name, LONG mode,
              Progress& progress) override;

    LONG OpenRead(size_t index) override;
    LONG OpenWrite(const std::string& name, uint32_t size) override;
    LONG ReadBlock(std::vector<BYTE>& block, Progress& progress) override;
    LONG WriteBlock(const BYTE* data, size_t size, Progress& progress) override;
    LONG CloseFile(bool cancelled) override;
    LONG FileState() const override;
    LONG OpenReadWatched(size_t index, Progress& progress) override;
    LONG CloseFileWatched(bool cancelled, Progress& progress) override;

    std::string FailureReason() const override;

  protected:
    // Writes a line about this device into the device-list file.
    void Note(const std::string& text) const;
    // The reason of a failure: kept for FailureReason() and noted.
    void Say(const std::string& reason);
    // Each operation starts with no reason: one that fails without saying
    // why must not hand out an earlier failure's.
    void Forget();
    // Refuses a name given by the caller that is not one plain file name,
    // saying so, with `code`.
    LONG NotAName(const std::string& name, LONG code);
    // The open session, or null (for a driver's own operations).
    bool Connected() const { return connected_; }
    // The level being shown.
    const Place* Here() const;

  private:
    struct Level;
    struct OpenFile;
    // The kinds of operation whose result codes differ; the order of the rows
    // of the code table.
    enum class Kind { Idle, Upload, Download, Delete, Folder, Rename };
    static LONG CodeOf(Kind kind, Outcome outcome);

    LONG ReadSpaces();
    LONG List();
    // After a change to the device: its sizes and the level are read again.
    // The change's own failure, `changed`, comes before the listing's.
    LONG Reread(LONG changed);
    Outcome ListPlace(const Place& place, std::vector<Entry>& out, Progress& progress);
    // The result code of an Outcome for an operation of `kind`; notes the
    // reason, and a device found gone is let go.
    LONG Code(Outcome outcome, Kind kind, const std::string& localReason = {});
    void Lose();
    bool Exists(const std::string& name) const;
    bool Taken(const std::string& name);
    const Entry* FileAt(size_t index) const;
    // Sends a local file into `place` as `name`: refuses what cannot fit,
    // checks what the device kept, removes what a failed put left.
    LONG PutInto(const Place& place, const std::string& name, LocalSource& source,
                 Progress& progress);
    void CleanLeftovers(const Place& place, const std::vector<Entry>& entries);
    LONG RemoveEntry(const Place& place, const Entry& entry, Progress& progress, int depth);
    LONG GetInto(const Entry& file, Sink& sink, Progress& progress);

    std::unique_ptr<kit::Storage> storage_;
    Identity identity_;
    std::filesystem::path listFile_;
    bool connected_ = false;
    std::vector<Space> spaces_;
    std::vector<Level> levels_;
    std::vector<Entry> entries_;  // the current level, in the order of items_
    ItemList items_;
    std::unique_ptr<OpenFile> open_;
    // A listing just read after a put, for the refresh that follows it.
    struct Fresh {
        Place place;
        std::vector<Entry> entries;
    };
    std::optional<Fresh> fresh_;
    // The progress of the operation under way where a listing is part of it.
    Progress* watching_ = nullptr;
    Staging staging_;
    mutable std::mutex reasonMutex_;  // FailureReason() is read from any thread
    std::string reason_;
};
}  // namespace tessaro::kit
