#pragma once
// The iPhone driver behind the driver kit's conformance suite: the stand-in
// phone (PhoneRig.h) reached through the real client stack.
#include <memory>

#include "tests/rigs/iphone/PhoneRig.h"
#include "tests/tessaro/conformance/Rig.h"

namespace conformance {
class IphoneRig final : public Rig {
  public:
    IphoneRig();
    std::unique_ptr<tessaro::Device> Open() override;
    const tessaro::kit::Storage* Seam(tessaro::Device& device) const override;
    void AddFile(const std::string& path, const std::string& data, int64_t modified) override;
    std::optional<std::string> Read(const std::string& path) override;
    void Remove(const std::string& path) override;
    std::vector<std::string> Names(const std::string& folder) override;
    void Unplug() override;
    std::shared_ptr<void> Full() override;
    void GoneInNextListing() override;
    void AddHostile() override;

  private:
    TempDir side_;
    std::unique_ptr<phonerig::Rig> phone_;
};
}  // namespace conformance
