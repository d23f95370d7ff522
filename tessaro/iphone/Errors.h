/*
 * Holds two constant tables and the lookups over them. An AFC code maps to a name for messages and
 * to a kit::Outcome that storage code can act on; a lockdown code maps to a name and a sentence of
 * advice, which LockdownReason joins into one text. Session.cpp takes its failure reasons from
 * here, and Driver.cpp puts the ones from ReadPublic into the detection notes after the UDID. A
 * new code needs only a new row, since the lookups scan the whole table.
 */
#pragma once
// What the phone's answers mean: AFC's status codes and lockdown's errors,
// each by its name (what the device-list file shows: "AFC_E_NO_SPACE_LEFT",
// not "-18"), as one table each.
#include <libimobiledevice/afc.h>
#include <libimobiledevice/lockdown.h>

#include <string>
#include <string_view>

#include "tessaro/shared/Storage.h"

namespace tessaro::iphone {
struct AfcMeaning {
    // The key of the scan. The first row with a matching code wins, so a second row for the same
    // code would never be found.
    afc_error_t code;
    // Points at a string literal, so a name handed out by AfcName stays valid for the whole run.
    std::string_view name;
    kit::Outcome outcome;
};
// Outcomes are grouped by what the caller can conclude. Gone is kept for the four codes that mean
// the link or service no longer answers: not connected, timed out, mux error and too little data.
// NotFound, Exists, Full and NotEmpty each have a single code; Refused covers requests turned
// down, such as a denied permission or a busy object, and Failed takes the rest. Moving a code to
// or from Gone changes whether a live connection is taken for lost.
inline constexpr AfcMeaning kAfcMeanings[] = {
    {AFC_E_SUCCESS, "AFC_E_SUCCESS", kit::Outcome::Ok},
    {AFC_E_UNKNOWN_ERROR, "AFC_E_UNKNOWN_ERROR", kit::Outcome::Failed},
    {AFC_E_OP_HEADER_INVALID, "AFC_E_OP_HEADER_INVALID", kit::Outcome::Failed},
    {AFC_E_NO_RESOURCES, "AFC_E_NO_RESOURCES", kit::Outcome::Refused},
    {AFC_E_READ_ERROR, "AFC_E_READ_ERROR", kit::Outcome::Failed},
    {AFC_E_WRITE_ERROR, "AFC_E_WRITE_ERROR", kit::Outcome::Failed},
    {AFC_E_UNKNOWN_PACKET_TYPE, "AFC_E_UNKNOWN_PACKET_TYPE", kit::Outcome::Failed},
    {AFC_E_INVALID_ARG, "AFC_E_INVALID_ARG", kit::Outcome::Refused},
    {AFC_E_OBJECT_NOT_FOUND, "AFC_E_OBJECT_NOT_FOUND", kit::Outcome::NotFound},
    {AFC_E_OBJECT_IS_DIR, "AFC_E_OBJECT_IS_DIR", kit::Outcome::Refused},
    {AFC_E_PERM_DENIED, "AFC_E_PERM_DENIED", kit::Outcome::Refused},
    {AFC_E_SERVICE_NOT_CONNECTED, "AFC_E_SERVICE_NOT_CONNECTED", kit::Outcome::Gone},
    {AFC_E_OP_TIMEOUT, "AFC_E_OP_TIMEOUT", kit::Outcome::Gone},
    {AFC_E_TOO_MUCH_DATA, "AFC_E_TOO_MUCH_DATA", kit::Outcome::Failed},
    {AFC_E_END_OF_DATA, "AFC_E_END_OF_DATA", kit::Outcome::Failed},
    {AFC_E_OP_NOT_SUPPORTED, "AFC_E_OP_NOT_SUPPORTED", kit::Outcome::Refused},
    {AFC_E_OBJECT_EXISTS, "AFC_E_OBJECT_EXISTS", kit::Outcome::Exists},
    {AFC_E_OBJECT_BUSY, "AFC_E_OBJECT_BUSY", kit::Outcome::Refused},
    {AFC_E_NO_SPACE_LEFT, "AFC_E_NO_SPACE_LEFT", kit::Outcome::Full},
    {AFC_E_OP_WOULD_BLOCK, "AFC_E_OP_WOULD_BLOCK", kit::Outcome::Refused},
    {AFC_E_IO_ERROR, "AFC_E_IO_ERROR", kit::Outcome::Failed},
    {AFC_E_OP_INTERRUPTED, "AFC_E_OP_INTERRUPTED", kit::Outcome::Failed},
    {AFC_E_OP_IN_PROGRESS, "AFC_E_OP_IN_PROGRESS", kit::Outcome::Refused},
    {AFC_E_INTERNAL_ERROR, "AFC_E_INTERNAL_ERROR", kit::Outcome::Failed},
    // The client's own: the link to the phone broke, or answered short.
    {AFC_E_MUX_ERROR, "AFC_E_MUX_ERROR", kit::Outcome::Gone},
    {AFC_E_NO_MEM, "AFC_E_NO_MEM", kit::Outcome::Failed},
    {AFC_E_NOT_ENOUGH_DATA, "AFC_E_NOT_ENOUGH_DATA", kit::Outcome::Gone},
    {AFC_E_DIR_NOT_EMPTY, "AFC_E_DIR_NOT_EMPTY", kit::Outcome::NotEmpty},
};

// What lockdown said, by the phone's own word for it, and what the tester
// does about it.
struct LockdownMeaning {
    // There is no outcome beside it, unlike in AfcMeaning: a lockdown error ends up as text only.
    lockdownd_error_t code;
    std::string_view name;
    // Follows the name and a colon in the finished message, so it starts in lower case and has no
    // full stop.
    std::string_view advice;
};
// Codes without a row still give a message, with the number in place of the name and general
// advice to replug and unlock.
inline constexpr LockdownMeaning kLockdownMeanings[] = {
    {LOCKDOWN_E_PASSWORD_PROTECTED, "PasswordProtected",
     "the phone is locked: unlock it, then Connect again"},
    {LOCKDOWN_E_PAIRING_DIALOG_RESPONSE_PENDING, "PairingDialogResponsePending",
     "the phone asks whether to trust this computer: tap \"Trust\" on the phone, then Connect "
     "again"},
    {LOCKDOWN_E_USER_DENIED_PAIRING, "UserDeniedPairing",
     "the phone refused to trust this computer: unplug it, plug it in again, tap \"Trust\", "
     "then Connect again"},
    {LOCKDOWN_E_INVALID_HOST_ID, "InvalidHostID",
     "the phone no longer knows this computer's pairing: pair again (Connect again asks the "
     "phone to pair; tap \"Trust\" on it)"},
    {LOCKDOWN_E_PAIRING_FAILED, "PairingFailed",
     "pairing with the phone failed: unplug it, plug it in again, unlock it, then Connect again"},
    {LOCKDOWN_E_INVALID_CONF, "InvalidConfiguration",
     "this computer's pairing record for the phone is damaged: pair again"},
    {LOCKDOWN_E_SSL_ERROR, "SSLError", "the secure session with the phone failed: Connect again"},
    {LOCKDOWN_E_MUX_ERROR, "MuxError",
     "usbmuxd could not reach the phone: plug it in again, then detect again"},
    {LOCKDOWN_E_RECEIVE_TIMEOUT, "ReceiveTimeout",
     "the phone did not answer in time: unplug it, plug it in again, then Connect again"},
    {LOCKDOWN_E_INVALID_SERVICE, "InvalidService", "the phone offers no file service (AFC)"},
    {LOCKDOWN_E_SERVICE_LIMIT, "ServiceLimit",
     "the phone runs too many services: close other programs that use it, then Connect again"},
    {LOCKDOWN_E_SESSION_INACTIVE, "SessionInactive", "the phone ended the session: Connect again"},
    {LOCKDOWN_E_MISSING_VALUE, "MissingValue", "the phone did not give a value it was asked"},
};

// A code without a row is named AFC_E_UNKNOWN_ERROR, so its number is lost; a caller that needs
// the number must keep the code.
std::string_view AfcName(afc_error_t code);
// AFC_E_OBJECT_EXISTS gives Exists, for example, while a code without a row gives Failed and so
// never counts as a lost link.
kit::Outcome AfcOutcome(afc_error_t code);
// "<name>: <advice>" for a lockdown error; an unknown one by its number.
std::string LockdownReason(lockdownd_error_t code);
}  // namespace tessaro::iphone
