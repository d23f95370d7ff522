#pragma once
// What a device's answer means for a result code: the PTP responses a phone
// gives and libmtp's own kinds of failure, as one table each.
#include <cstdint>

#include "platform/win/Types.h"
#include "tessaro/mtp/Seam.h"

namespace tessaro::mtp {
enum class Meaning { Other, Full, NotFound, Exists, Refused, Cancelled, NotEmpty };

struct ResponseMeaning {
    uint16_t response;
    Meaning meaning;
};
inline constexpr ResponseMeaning kResponses[] = {
    {0x200C, Meaning::Full},       // Store Full
    {0xA809, Meaning::Full},       // Object Too Large
    {0x2008, Meaning::NotFound},   // Invalid StorageID
    {0x2009, Meaning::NotFound},   // Invalid ObjectHandle
    {0x201A, Meaning::NotFound},   // Invalid ParentObject
    {0x2013, Meaning::NotFound},   // Store Not Available
    {0x200D, Meaning::Refused},    // Object WriteProtected
    {0x200E, Meaning::Refused},    // Store Read-Only
    {0x200F, Meaning::Refused},    // Access Denied
    {0x2012, Meaning::NotEmpty},   // Partial Deletion
    {0x2019, Meaning::Refused},    // Device Busy
    {0x201F, Meaning::Cancelled},  // Transaction Cancelled
};

struct FaultMeaning {
    Fault kind;
    Meaning meaning;
};
inline constexpr FaultMeaning kFaults[] = {
    {Fault::StorageFull, Meaning::Full},
    {Fault::Cancelled, Meaning::Cancelled},
};

struct MeaningCode {
    Meaning meaning;
    LONG code;  // 0: the operation's own code for a refusal
};
inline constexpr MeaningCode kCodes[] = {
    {Meaning::Full, 28},   {Meaning::NotFound, 2}, {Meaning::Exists, 83}, {Meaning::Cancelled, 24},
    {Meaning::Refused, 0}, {Meaning::NotEmpty, 0}, {Meaning::Other, 0},
};

Meaning MeaningOf(const Failure& failure);

// The result code of a failed operation whose own code for a refusal is
// `refused` (24 a transfer, 35 a delete, 64 a new folder, 2 a rename).
LONG ResultOf(const Failure& failure, LONG refused);
}  // namespace tessaro::mtp
