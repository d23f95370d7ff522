#pragma once
// What the transfer handlers share: the Cancel button's operation kind, the
// component's fixed arguments and the mark of a running transfer.
#include "component/PendingOp.h"
#include "platform/win/Types.h"
#include "tessaro/interface/Codes.h"

namespace transfer {
inline constexpr LONG kReserved = 255;  // the last argument of TransferFile and SendFile
using tessaro::direction::kFromDevice;
using tessaro::direction::kToDevice;
inline constexpr LONG kFileDone = tessaro::filestate::kEnd;  // GetFileState: the whole file moved
inline constexpr LONG kNotDelivered = 0xFFFF;

// Marks a transfer handler as running for as long as it lives, its waits
// included, whatever Cancel does to m_nPendingOp meanwhile.
class RunningTransfer {
  public:
    explicit RunningTransfer(bool& running) : running_(running) { running_ = true; }
    ~RunningTransfer() { running_ = false; }
    RunningTransfer(const RunningTransfer&) = delete;
    RunningTransfer& operator=(const RunningTransfer&) = delete;

  private:
    bool& running_;
};
}  // namespace transfer
