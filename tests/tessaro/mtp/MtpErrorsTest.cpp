// What a device's answer means as a result code.
#include <gtest/gtest.h>

#include "tessaro/mtp/Errors.h"

namespace {
using namespace tessaro::mtp;

TEST(MtpErrors, TheDevicesAnswerDecidesThenLibmtpsKind) {
    struct Case {
        Failure failure;
        // The code of the step that was refused, handed in by the caller. It comes back when the
        // answer has no meaning of its own: 0x200F gives 35 when this is 35 and 24 when it is 24.
        LONG refused;
        LONG code;
    };
    // Some answers fix the code whatever the step was: a full store is 28, an unknown object,
    // storage or parent is 2, and a cancelled step is 24 even where the refused code is 35.
    const Case cases[] = {
        {{Fault::Ptp, 0x200C, "Store Full"}, 24, 28},
        {{Fault::Ptp, 0xA809, "Object Too Large"}, 24, 28},
        {{Fault::StorageFull, 0, "no room"}, 24, 28},
        {{Fault::Ptp, 0x2009, "Invalid Object Handle"}, 35, 2},
        {{Fault::Ptp, 0x2008, "Invalid StorageID"}, 24, 2},
        {{Fault::Ptp, 0x201A, "Invalid Parent Object"}, 64, 2},
        {{Fault::Ptp, 0x200F, "Access Denied"}, 35, 35},
        {{Fault::Ptp, 0x200F, "Access Denied"}, 24, 24},
        {{Fault::Ptp, 0x200E, "Store Read-Only"}, 64, 64},
        {{Fault::Ptp, 0x2012, "Partial Deletion"}, 35, 35},
        {{Fault::Cancelled, 0, "cancelled"}, 35, 24},
        {{Fault::Ptp, 0x2002, "General Error"}, 35, 35},
        {{Fault::General, 0, ""}, 1, 1},
        // The device's answer wins over libmtp's general kind.
        {{Fault::General, 0x200C, "Store Full"}, 24, 28},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResultOf(c.failure, c.refused), c.code) << c.failure.text << " " << c.refused;
}
}  // namespace
