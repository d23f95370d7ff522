#pragma once
// What a failed system call on a storage folder means for the core: one
// line per errno. Anything else is the call's own answer.
#include <cerrno>

#include "tessaro/shared/Storage.h"

namespace tessaro::folder {
struct ErrnoOutcome {
    int err;
    kit::Outcome outcome;
};
inline constexpr ErrnoOutcome kErrnos[] = {
    {ENOENT, kit::Outcome::NotFound},    {EEXIST, kit::Outcome::Exists},
    {ENOTEMPTY, kit::Outcome::NotEmpty}, {ENOSPC, kit::Outcome::Full},
    {EDQUOT, kit::Outcome::Full},        {EFBIG, kit::Outcome::Full},
    {EROFS, kit::Outcome::Refused},      {EACCES, kit::Outcome::Refused},
    {EPERM, kit::Outcome::Refused},
};

// The outcome of `err`; `otherwise` for one the table does not hold.
constexpr kit::Outcome OutcomeOf(int err, kit::Outcome otherwise) {
    for (const auto& e : kErrnos)
        if (e.err == err) return e.outcome;
    return otherwise;
}
}  // namespace tessaro::folder
