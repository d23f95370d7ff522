#pragma once
// MTP the way a phone speaks it: umtprd, a real responder, behind the
// emulated USB cable, reached by the real libmtp. Its storage is a folder of
// this machine, so the device's side is looked at as a folder's.
#include <memory>

#include "tests/rigs/mtp/MtpRig.h"
#include "tests/tessaro/conformance/Rigs.h"

namespace conformance {
class PhoneRig final : public FolderRig {
  public:
    PhoneRig();
    ~PhoneRig() override;
    std::unique_ptr<tessaro::Device> Open() override;
    void Unplug() override;
    std::shared_ptr<void> Full() override { return nullptr; }
    std::string_view CannotProvoke(Provoke what) const override;
    size_t Block() const override { return 256 * 1024; }

  private:
    std::unique_ptr<mtprig::Rig> phone_;
};
}  // namespace conformance
