#pragma once
// An iPhone's, iPad's or iPod touch's media folder through AFC, as the
// driver kit's storage: one storage, the AFC root, listed one folder at a
// time. Uploads go to a temporary name and are renamed into place (AFC can
// rename), so a failed or cancelled one leaves nothing under the name asked.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "tessaro/iphone/Session.h"
#include "tessaro/iphone/Watch.h"
#include "tessaro/shared/Storage.h"

namespace tessaro::iphone {
// The bytes moved per AFC request: large enough that the round trips cost
// little, small enough that Cancel and progress come often on a slow link.
inline constexpr uint32_t kBlockBytes = 256 * 1024;

class AfcStorage : public kit::Storage {
  public:
    AfcStorage(std::string udid, std::shared_ptr<Watch> watch);
    ~AfcStorage() override;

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
    // Every AFC request is a round trip: block reads ask for as much as a copy's blocks.
    uint32_t BlockSize() const override { return kBlockBytes; }
    // Files sent to a phone land in its Downloads folder.
    kit::Outcome Inbox(kit::Place& where) override;

  private:
    // The outcome of an AFC answer, noting its name and what was being done;
    // a broken link marks the session gone.
    kit::Outcome Failed(afc_error_t code, const std::string& doing);
    kit::Outcome NotOpen();
    void CloseReadHandle();

    std::string udid_;
    std::shared_ptr<Watch> watch_;
    uint64_t detaches_;  // the watch's count when the phone was found
    std::unique_ptr<Session> session_;
    std::atomic<bool> broken_{false};
    std::string reason_;
    // The file block reads are served from, kept open between blocks.
    std::string readPath_;
    uint64_t readHandle_ = 0;
};
}  // namespace tessaro::iphone
