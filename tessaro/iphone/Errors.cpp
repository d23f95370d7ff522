/*
 * Turns raw error codes into names, outcomes and advice by scanning the two tables in Errors.h. A
 * code that no table row has still gets an answer, so callers need no check of their own.
 */
#include "tessaro/iphone/Errors.h"

namespace tessaro::iphone {
namespace {
const AfcMeaning* Find(afc_error_t code) {
    for (const auto& m : kAfcMeanings)
        if (m.code == code) return &m;
    return nullptr;
}
}  // namespace

std::string_view AfcName(afc_error_t code) {
    const AfcMeaning* m = Find(code);
    return m != nullptr ? m->name : std::string_view("AFC_E_UNKNOWN_ERROR");
}

kit::Outcome AfcOutcome(afc_error_t code) {
    const AfcMeaning* m = Find(code);
    return m != nullptr ? m->outcome : kit::Outcome::Failed;
}

// LOCKDOWN_E_SUCCESS has no row and would read as an error by number, so callers test for it
// first.
std::string LockdownReason(lockdownd_error_t code) {
    for (const auto& m : kLockdownMeanings)
        if (m.code == code) return std::string(m.name) + ": " + std::string(m.advice);
    return "lockdown error " + std::to_string(static_cast<int>(code)) +
           ": unplug the phone, plug it in again, unlock it, then Connect again";
}
}  // namespace tessaro::iphone
