#pragma once
// A phone, player or camera reached over MTP through libmtp (or a test's
// device behind the same seam): its storages, one folder at a time by the
// device's own object IDs. The session is opened on connecting (and for a
// send) and held only while connected: MTP is exclusive, and a phone held
// here is one the desktop's file manager cannot reach.
#include <memory>
#include <string>

#include "tessaro/mtp/Seam.h"
#include "tessaro/shared/Storage.h"

namespace tessaro::mtp {
class MtpStorage final : public kit::Storage {
  public:
    MtpStorage(std::shared_ptr<Library> library, RawDevice raw);
    ~MtpStorage() override;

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
    std::span<const kit::Lack> Lacks() const override;
    uint32_t BlockSize() const override;

  private:
    // What the device and libmtp said of a failed request, as an Outcome.
    kit::Outcome Failed(bool cancelled = false);

    std::shared_ptr<Library> library_;
    RawDevice raw_;
    // Shared with a listing that was given up, until it ends.
    std::shared_ptr<Session> session_;
    std::string reason_;
};
}  // namespace tessaro::mtp
