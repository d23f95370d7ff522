#pragma once
// A storage that is a folder: a mounted removable drive, or a simulated
// device's folder. Every step goes relative to the held top folder without
// following links; what it is sent lands in its inbox folder.
#include <sys/types.h>

#include <string>

#include "tessaro/shared/DeviceList.h"
#include "tessaro/shared/SafeFs.h"
#include "tessaro/shared/Storage.h"

namespace tessaro::folder {
class FolderStorage final : public kit::Storage {
  public:
    explicit FolderStorage(DeviceSpec spec);

    kit::Outcome Open(Progress& progress) override;
    kit::Outcome Close() override;
    bool Present() const override;
    kit::Outcome Spaces(std::vector<kit::Space>& out) override;
    kit::Outcome List(const kit::Place& folder, std::vector<kit::Entry>& out,
                      Progress& progress) override;
    kit::Outcome Get(const kit::Place& folder, const kit::Entry& file, kit::Sink& sink,
                     Progress& progress) override;
    kit::Outcome ReadPart(const kit::Place& folder, const kit::Entry& file, uint64_t offset,
                          uint32_t length, std::vector<uint8_t>& out) override;
    kit::Outcome Put(const kit::Place& folder, const std::string& name, kit::Source& source,
                     Progress& progress) override;
    kit::Outcome MakeFolder(const kit::Place& parent, const std::string& name) override;
    kit::Outcome Rename(const kit::Place& folder, const kit::Entry& entry,
                        const std::string& name) override;
    kit::Outcome Remove(const kit::Place& folder, const kit::Entry& entry,
                        Progress& progress) override;
    std::string Reason() const override { return reason_; }
    kit::Outcome Inbox(kit::Place& where) override;
    bool EntersNewFolder() const override;

  private:
    // The folder of `place`, opened a step at a time from the top.
    fs::UniqueFd Walk(const kit::Place& place);
    // What the next failure's reason names: the path on the device that the
    // call concerns.
    void Concerning(const kit::Place& place, const std::string& name = {});
    // The answer for a failure with `err`, its reason kept.
    kit::Outcome Failed(int err, kit::Outcome otherwise);
    kit::Outcome CopyFailed(LONG code, Progress& progress, kit::Sink* sink);

    DeviceSpec spec_;
    fs::HeldFolder root_;
    std::string reason_;
    std::string where_;
    // The file a block read reads from, kept open between its blocks.
    struct Reading {
        std::vector<std::string> path;
        std::string name;
        fs::UniqueFd fd;
    } reading_;
};
}  // namespace tessaro::folder
