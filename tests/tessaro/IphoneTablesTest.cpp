// What the iPhone driver makes of a phone's words: its category and model
// code, and the names and meanings of AFC's and lockdown's errors.
#include <gtest/gtest.h>

#include "tessaro/iphone/Driver.h"
#include "tessaro/iphone/Errors.h"

namespace {
using tessaro::iphone::PhoneValues;

// The lockdown values are set by hand in a PhoneValues, so IdentityOf is tested here as a plain
// mapping, with no phone attached.
TEST(IphoneIdentity, CategoryModelAndFirmwareComeFromTheLockdownValues) {
    struct Case {
        const char* deviceClass;
        const char* productType;
        LONG category;
        LONG model;
    };
    // The model is the number before the comma times 100 plus the number after it: "iPhone14,5"
    // gives 14 * 100 + 5 = 1405. A type with no comma gives 0, and so does "iPhone1,999", whose
    // sum of 1099 would also be that of a 10,99. A class other than the three named ones, or an
    // empty one, gets category 17.
    const Case cases[] = {
        {"iPhone", "iPhone14,5", 18, 1405},
        {"iPod", "iPod9,1", 19, 901},
        {"iPad", "iPad13,16", 20, 1316},
        {"AppleTV", "AppleTV11,1", 17, 1101},
        {"", "", 17, 0},
        {"iPhone", "iPhone", 18, 0},
        {"iPhone", "iPhone1,999", 18, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.productType);
        PhoneValues v;
        v.deviceClass = c.deviceClass;
        v.productType = c.productType;
        const auto id = tessaro::iphone::IdentityOf("00008101-001E30590C08001E", v);
        EXPECT_EQ(id.category, c.category);
        EXPECT_EQ(id.model, c.model);
        EXPECT_EQ(id.connection, 64);
        EXPECT_EQ(id.services, 16);
        EXPECT_EQ(id.manufacturer, "Apple");
    }
    // What the phone says of itself wins over the UDID passed beside it, and version and build are
    // joined into one firmware string.
    PhoneValues v;
    v.name = "Ana's iPhone";
    v.version = "16.6";
    v.build = "20G75";
    v.serial = "F2LXQ0AAAAAA";
    const auto id = tessaro::iphone::IdentityOf("udid", v);
    EXPECT_EQ(id.name, "Ana's iPhone");
    EXPECT_EQ(id.firmware, "16.6 (20G75)");
    EXPECT_EQ(id.serial, "F2LXQ0AAAAAA");
    // With version and build both empty the firmware is empty too, without a stray pair of
    // brackets.
    const auto bare = tessaro::iphone::IdentityOf("udid", PhoneValues{});
    EXPECT_EQ(bare.name, "udid") << "a phone that said nothing goes by its UDID";
    EXPECT_EQ(bare.serial, "udid");
    EXPECT_EQ(bare.firmware, "");
}

TEST(IphoneErrors, EveryAfcCodeHasItsNameAndOneMeaning) {
    using tessaro::kit::Outcome;
    EXPECT_EQ(tessaro::iphone::AfcName(AFC_E_NO_SPACE_LEFT), "AFC_E_NO_SPACE_LEFT");
    EXPECT_EQ(tessaro::iphone::AfcOutcome(AFC_E_NO_SPACE_LEFT), Outcome::Full);
    EXPECT_EQ(tessaro::iphone::AfcOutcome(AFC_E_OBJECT_EXISTS), Outcome::Exists);
    EXPECT_EQ(tessaro::iphone::AfcOutcome(AFC_E_OBJECT_NOT_FOUND), Outcome::NotFound);
    EXPECT_EQ(tessaro::iphone::AfcOutcome(AFC_E_DIR_NOT_EMPTY), Outcome::NotEmpty);
    EXPECT_EQ(tessaro::iphone::AfcOutcome(AFC_E_MUX_ERROR), Outcome::Gone);
    // 77 is not among the codes walked below, and it still gets an outcome, the general Failed.
    EXPECT_EQ(tessaro::iphone::AfcOutcome(static_cast<afc_error_t>(77)), Outcome::Failed);
    // The walk covers 0 to 23 and 30 to 33, 28 codes in all.
    for (int code = 0; code <= 33; ++code) {
        if (code > 23 && code < 30) continue;  // not codes of the protocol
        const auto name = tessaro::iphone::AfcName(static_cast<afc_error_t>(code));
        EXPECT_EQ(name.substr(0, 6), "AFC_E_") << code;
        int seen = 0;
        // Each comparison adds 0 or 1, so a missing row shows as 0 and a doubled one as 2.
        for (const auto& m : tessaro::iphone::kAfcMeanings) seen += m.code == code;
        EXPECT_EQ(seen, 1) << "AFC code " << code << " in the table once";
    }
}

TEST(IphoneErrors, LockdownRefusalsSayWhatToDo) {
    struct Case {
        lockdownd_error_t code;
        const char* starts;
        const char* advice;
    };
    // The last row is a code with no name of its own: its number goes into the text instead.
    const Case cases[] = {
        {LOCKDOWN_E_PASSWORD_PROTECTED, "PasswordProtected: ", "unlock it"},
        {LOCKDOWN_E_PAIRING_DIALOG_RESPONSE_PENDING,
         "PairingDialogResponsePending: ", "tap \"Trust\""},
        {LOCKDOWN_E_USER_DENIED_PAIRING, "UserDeniedPairing: ", "unplug it, plug it in again"},
        {LOCKDOWN_E_INVALID_HOST_ID, "InvalidHostID: ", "pair again"},
        {static_cast<lockdownd_error_t>(-99), "lockdown error -99: ", "unplug"},
    };
    for (const Case& c : cases) {
        const std::string reason = tessaro::iphone::LockdownReason(c.code);
        // A search backwards from position 0 can match only at the start, so a result of 0 means
        // the reason begins with that text.
        EXPECT_EQ(reason.rfind(c.starts, 0), 0u) << reason;
        EXPECT_NE(reason.find(c.advice), std::string::npos) << reason;
    }
}
}  // namespace
