/*
 * Puts waits and prepared faults in front of a wrapped driver, which still does the real work.
 * Apart from Disconnect, an operation that waits for the latency gives up with a failure code when
 * Pause returns false, before the driver is reached. Transfers hand the driver a LinkProgress in
 * place of the caller's Progress, so the driver's own Moved calls set the pace. Two things change
 * between calls: DetectServices fills services_, and RecreateDatabase takes entries out of
 * faults_.
 */
#include "tessaro/shared/Simulated.h"

#include <algorithm>

#include "tessaro/Codes.h"

namespace tessaro {
namespace {
constexpr int kHandshakeMs = 50;
}

// Paces what the driver moves to the link's speed, a tenth of a second's
// worth at a time, so progress and cancel stay lively on a slow link.
class SimulatedDevice::LinkProgress final : public Progress {
  public:
    // Holds references, so it must not outlive the call that builds it; the methods below keep it
    // as a local around one driver call.
    LinkProgress(Progress& inner, const Link& link) : inner_(inner), link_(link) {}
    void SetPhase(LONG phase) override { inner_.SetPhase(phase); }
    void SetPercent(double percent) override { inner_.SetPercent(percent); }
    bool Cancelled() const override { return inner_.Cancelled(); }
    bool Pause(int ms) override { return inner_.Pause(ms); }
    // Waits first and reports afterwards, so the inner progress counts bytes once the link has had
    // time to carry them. At 50000 bytes per second, 5000 bytes cost 1000 * 5000 / 50000 = 100 ms.
    // A wait cut short returns false and the bytes go unreported.
    bool Moved(uint64_t bytes) override {
        if (link_.bytesPerSecond > 0 &&
            !inner_.Pause(static_cast<int>(1000 * bytes / link_.bytesPerSecond)))
            return false;
        return inner_.Moved(bytes);
    }
    // A rate of 0 means no limit. At 50000 bytes per second a preferred 65536 becomes 5000; at 5
    // the tenth rounds down to 0 and is raised to 1, since an empty block would never advance.
    size_t BlockSize(size_t preferred) const override {
        if (link_.bytesPerSecond == 0) return inner_.BlockSize(preferred);
        return std::min<size_t>(preferred, std::max<uint64_t>(1, link_.bytesPerSecond / 10));
    }

  private:
    Progress& inner_;
    const Link& link_;
};

// The parameter is empty after the move, so the body asks inner_, which must not be null. A
// wireless device starts as not detected even when the list names its services.
SimulatedDevice::SimulatedDevice(std::unique_ptr<Device> inner, const DeviceSpec& spec)
    : inner_(std::move(inner)),
      identity_(spec.identity),
      link_(spec.link),
      faults_(spec.faults),
      services_(connection::IsWireless(spec.identity.connection) ? services::kNotDetected
                                                                 : spec.identity.services) {
    // What the list leaves open, the device itself tells (an iPod its model).
    if (!spec.modelGiven) identity_.model = inner_->Ident().model;
}

SimulatedDevice::~SimulatedDevice() = default;

// Looking a fault up does not use it up: it comes back on later calls until RecreateDatabase
// erases it.
LONG SimulatedDevice::Fault(const std::string& operation) const {
    const auto it = faults_.find(operation);
    return it == faults_.end() ? 0 : it->second;
}

// The driver is not asked; a wait cut short leaves services_ as it was.
LONG SimulatedDevice::DetectServices(Progress& progress) {
    if (!progress.Pause(link_.latencyMs)) return result::kFailed;
    services_ = identity_.services;
    return result::kOk;
}

LONG SimulatedDevice::Connect(LONG mode, Progress& progress) {
    progress.SetPhase(phase::kConnect);
    if (!progress.Pause(link_.latencyMs)) return result::kConnectionFailed;
    progress.SetPercent(50);
    progress.SetPhase(phase::kHandshake);
    if (!progress.Pause(kHandshakeMs)) return result::kConnectionFailed;
    // Comes after both waits and before the driver, so a faulted connect takes its full time but
    // leaves the driver unconnected.
    if (const LONG fault = Fault("Connect")) return fault;
    LinkProgress link(progress, link_);
    return inner_->Connect(mode, link);
}

LONG SimulatedDevice::Disconnect(Progress& progress) {
    progress.SetPhase(phase::kDisconnect);
    // The result is ignored on purpose of the flow: a cancelled wait must still let the driver
    // disconnect.
    progress.Pause(link_.latencyMs);  // a slow link takes its time to say goodbye
    return inner_->Disconnect(progress);
}

LONG SimulatedDevice::RecreateDatabase(Progress& progress) {
    if (!progress.Pause(link_.latencyMs)) return result::kFailed;
    // A simulated database fault goes the way a real repair would.
    bool simulated = false;
    // Goes through the faults of every operation, not just this one. erase already returns the
    // next entry, so the iterator advances by hand only when an entry stays.
    for (auto it = faults_.begin(); it != faults_.end();) {
        if (result::IsDatabaseFault(it->second)) {
            it = faults_.erase(it);
            simulated = true;
        } else {
            ++it;
        }
    }
    // Clearing a simulated fault counts as the whole repair, and the driver's own is not run.
    if (simulated) return result::kOk;
    LinkProgress link(progress, link_);
    return inner_->RecreateDatabase(link);
}

LONG SimulatedDevice::Delete(size_t index, Progress& progress) {
    LinkProgress link(progress, link_);
    return inner_->Delete(index, link);
}

LONG SimulatedDevice::CopyIn(const std::string& localPath, const std::string& name,
                             Progress& progress) {
    if (!progress.Pause(link_.latencyMs)) return result::kTransferFailed;
    LinkProgress link(progress, link_);
    return inner_->CopyIn(localPath, name, link);
}

LONG SimulatedDevice::CopyOut(size_t index, const std::string& localPath, Progress& progress) {
    if (!progress.Pause(link_.latencyMs)) return result::kTransferFailed;
    LinkProgress link(progress, link_);
    return inner_->CopyOut(index, localPath, link);
}

LONG SimulatedDevice::Send(const std::string& localPath, const std::string& name, LONG mode,
                           Progress& progress) {
    progress.SetPhase(phase::kSendName);
    if (!progress.Pause(link_.latencyMs)) return result::kTransferFailed;
    LinkProgress link(progress, link_);
    return inner_->Send(localPath, name, mode, link);
}

// Adds no latency, which would otherwise be charged again for each block of a file; just the bytes
// the driver reports are paced.
LONG SimulatedDevice::ReadBlock(std::vector<BYTE>& block, Progress& progress) {
    LinkProgress link(progress, link_);
    return inner_->ReadBlock(block, link);
}

LONG SimulatedDevice::OpenReadWatched(size_t index, Progress& progress) {
    LinkProgress link(progress, link_);
    return inner_->OpenReadWatched(index, link);
}

LONG SimulatedDevice::CloseFileWatched(bool cancelled, Progress& progress) {
    LinkProgress link(progress, link_);
    return inner_->CloseFileWatched(cancelled, link);
}

LONG SimulatedDevice::WriteBlock(const BYTE* data, size_t size, Progress& progress) {
    LinkProgress link(progress, link_);
    return inner_->WriteBlock(data, size, link);
}
}  // namespace tessaro
