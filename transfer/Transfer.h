#pragma once
// What the transfer handlers share: the Cancel button's operation kind, the
// component's fixed arguments and the mark of a running transfer.
#include "component/PendingOp.h"
#include "platform/win/Types.h"

namespace transfer {
inline constexpr LONG kReserved = 255;  // the last argument of TransferFile and SendFile
inline constexpr LONG kToDevice = 1;
inline constexpr LONG kFromDevice = 2;
inline constexpr LONG kFileDone = 2;  // GetFileState: the whole file moved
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
