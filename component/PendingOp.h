#pragma once
// What m_nPendingOp names: the cancellable operation under way, which the
// Cancel button stops (a detection, a transfer or a connection), or none.
#include "platform/win/Types.h"

inline constexpr LONG kPendingNone = 0;
inline constexpr LONG kPendingDetection = 1;
inline constexpr LONG kPendingTransfer = 2;  // Cancel calls CancelTransfer
inline constexpr LONG kPendingConnection = 3;
