#pragma once
// What the transfer handlers share: the Cancel button's operation kind and
// the component's fixed arguments.
#include "platform/win/Types.h"

namespace transfer {
inline constexpr LONG kPendingTransfer = 2;  // Cancel calls CancelTransfer
inline constexpr LONG kReserved = 255;       // the last argument of TransferFile and SendFile
inline constexpr LONG kToDevice = 1;
inline constexpr LONG kFromDevice = 2;
inline constexpr LONG kFileDone = 2;  // GetFileState: the whole file moved
inline constexpr LONG kNotDelivered = 0xFFFF;
}  // namespace transfer
