#include "tessaro/mtp/Errors.h"

namespace tessaro::mtp {
Meaning MeaningOf(const Failure& failure) {
    // The device's own answer says more than libmtp's kind of failure.
    for (const auto& r : kResponses)
        if (r.response == failure.response) return r.meaning;
    for (const auto& f : kFaults)
        if (f.kind == failure.kind) return f.meaning;
    return Meaning::Other;
}

LONG ResultOf(const Failure& failure, LONG refused) {
    const Meaning meaning = MeaningOf(failure);
    for (const auto& c : kCodes)
        if (c.meaning == meaning) return c.code != 0 ? c.code : refused;
    return refused;
}
}  // namespace tessaro::mtp
