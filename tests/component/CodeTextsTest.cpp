/*
 * Pins the texts that stand for the component's numeric codes. Operation and phase codes are
 * checked against tables that mix named codes with unnamed neighbours, and result codes against
 * kMessages in both directions, so a lost message and an extra one both fail. A code without a
 * text reads as its decimal number. The last test follows the same texts into the dialog, where
 * they reach a message box and two edit fields.
 */
#include "component/CodeTexts.h"
#include "tests/support/DialogFixture.h"

namespace {
TEST(CodeTexts, OperationNames) {
    // The gaps matter as much as the names: 2, 15 and 21 touch named codes, and 255 and 257 stand
    // on either side of 256, so a shifted table would show. Codes 3 and 4 share one text. The
    // smallest 32-bit value is included because a conversion that negates first would overflow on
    // it.
    const std::pair<LONG, const char*> cases[] = {
        {0, "IDLE"},
        {1, "DETECT DEVICES"},
        {2, "2"},
        {3, "SEND"},
        {4, "SEND"},
        {5, "RECEIVE"},
        {6, "CONNECT"},
        {7, "DISCONNECT"},
        {8, "NAVIGATE"},
        {9, "RENAME ITEM"},
        {10, "CREATE FOLDER"},
        {11, "DELETE ITEM"},
        {12, "COPY"},
        {13, "REFRESH"},
        {14, "DETECT DEVICE SERVICES"},
        {15, "15"},
        {16, "CREATE FILE"},
        {17, "WRITE FILE"},
        {18, "READ_FILE"},
        {19, "CLOSE FILE"},
        {20, "DELETE DB"},
        {21, "21"},
        {255, "255"},
        {256, "REMOVE DEVICES"},
        {257, "257"},
        {-1, "-1"},
        {INT32_MIN, "-2147483648"},
    };
    // Every row runs through this one line, so the code is added to the failure message to tell
    // which row broke.
    for (auto [code, text] : cases) EXPECT_EQ(OperationName(code), text) << code;
}

TEST(CodeTexts, PhaseNames) {
    // Phase 0 has an empty text, not "0", so it must not take the decimal fallback. The codes 5,
    // 7, 15 and 25 each touch a named one, so an off-by-one would give one of them its neighbour's
    // text.
    const std::pair<LONG, const char*> cases[] = {
        {0, ""},
        {1, "Search Bluetooth"},
        {2, "Search IrDA"},
        {3, "Search USB-UMS (MSC)"},
        {4, "Search USB-MTP"},
        {5, "5"},
        {6, "Search USB-iPhone/iPod touch"},
        {7, "7"},
        {15, "15"},
        {16, "Connect"},
        {17, "Handshake"},
        {18, "Send file name"},
        {19, "Send file data"},
        {20, "Disconnect"},
        {21, "Register service"},
        {22, "Waiting for incoming connection"},
        {23, "Receiving file data"},
        {24, "Deleting file data"},
        {25, "25"},
        {-3, "-3"},
    };
    for (auto [code, text] : cases) EXPECT_EQ(PhaseName(code), text) << code;
}

// Every code with a message, written out as the tester reads it.
const std::pair<LONG, const char*> kMessages[] = {
    {1, "Operation execution error."},
    {2, "Invalid value of variable."},
    {17, "Exceeded available memory."},
    {18, "Component is busy."},
    {19, "Operation timeout."},
    {20, "Mobile devices are not found."},
    {21, "Connection with mobile device failed."},
    {22, "Handshake with mobile device failed."},
    {23, "File name transfer to mobile device failed."},
    {24, "Data transfer to/from mobile device failed."},
    {25, "Windows socket startup failed."},
    {26, "Bluetooth connection is not available."},
    {27, "Infrared connection is not available."},
    {28, "Device memory is full."},
    {32, "Open source file failed."},
    {33, "Create destination file failed."},
    {34, "Write destination file failed."},
    {35, "Could not delete file."},
    {64, "New folder name is not correct."},
    {65, "New folder name is not correct."},
    {80, "This type of file is not supported."},
    {81, "You must close opened file at first."},
    {82, "You must open file for read/write operation before."},
    {83, "This file already exists."},
    {258, "Could not find file iTunesDB."},
    {259, "Could not find file iTunesSD."},
    {260, "Could not load file iTunesDB."},
    {261, "Could not load file iTunesSD."},
    {262, "Could not write file iTunesDB."},
    {263, "Could not write file iTunesSD."},
    {264, "Wrong format of file iTunesDB."},
    {265, "Wrong format of file iTunesSD."},
    {266,
     "This version of file iTunesDB is unsupported. You need iTunesDB for iTunes 4.9 or later."},
    {267, "Could not backup file iTunesDB."},
    {268, "Could not backup file iTunesSD."},
    {269, "Could not find track in iTunesDB."},
    {270, "Could not add track into iPod."},
    {271, "Could not delete track from iPod."},
    {272, "Could not rename track's title in file iTunesDB."},
    {273, "Could not add playlist into iPod."},
    {274, "Could not delete playlist from iPod."},
    {275, "Could not rename playlist's title in file iTunesDB."},
    {276, "Could not find file Photo Database."},
    {277, "Could not load file Photo Database."},
    {278, "Could not write file Photo Database."},
    {279, "Wrong format of file Photo Database."},
    {280,
     "This version of file Photo Database is unsupported. You need Photo Database for iTunes "
     "4.9 or later."},
    {281, "Could not backup file Photo Database."},
    {512, "Creating instanse of XML Parser is failed."},
    {513, "Loading directory information from XML is failed."},
    {514, "XML Root node folder's listing is not found."},
    {4097, "OBEX: Continue"},
    {4098, "OBEX: Successed"},
    {4099, "OBEX: Created"},
    {4100, "OBEX: Accepted"},
    {4101, "OBEX: Non-authoritative information"},
    {4102, "OBEX: No content"},
    {4103, "OBEX: Reset content"},
    {4104, "OBEX: Partial content"},
    {4105, "OBEX: Multiple choices"},
    {4106, "OBEX: Moved permanently"},
    {4107, "OBEX: Moved temporarily"},
    {4108, "OBEX: See other"},
    {4109, "OBEX: Not modified"},
    {4110, "OBEX: Use Proxy"},
    {4352, "OBEX: Bad request - server could not understand request."},
    {4353, "OBEX: Unauthorized"},
    {4354, "OBEX: Payment is required."},
    {4355, "OBEX: Forbidden - operation is understood but refused."},
    {4356, "OBEX: Not found"},
    {4357, "OBEX: Method is not allowed."},
    {4358, "OBEX: Not acceptable."},
    {4359, "OBEX: Proxy Authentication required."},
    {4360, "OBEX: Request time out"},
    {4361, "OBEX: Conflict"},
    {4362, "OBEX: Gone"},
    {4363, "OBEX: Length is required."},
    {4364, "OBEX: Precondition failed."},
    {4365, "OBEX: Requested entity is too large."},
    {4366, "OBEX: Requested URL is too large"},
    {4367, "OBEX: Unsupported media type."},
    {4608, "OBEX: Internal server error."},
    {4609, "OBEX: Not implemented"},
    {4610, "OBEX: Bad gateway"},
    {4611, "OBEX: Service unavailable"},
    {4612, "OBEX: Gateway timeout"},
    {4613, "OBEX: HTTP version is not supported."},
    {4864, "OBEX: Database is full."},
    {4865, "OBEX: Database is locked."},
};

// Works in two passes: the first compares each listed text and collects its code, the second uses
// the collected set to show that no other code in the range has a message.
TEST(CodeTexts, EveryResultMessageAndNoOther) {
    std::set<LONG> withMessage;
    for (auto [code, text] : kMessages) {
        EXPECT_EQ(ErrorText(code), std::string("Error: ") + text) << code;
        withMessage.insert(code);
    }
    // The set keeps a repeated code once, so a row entered twice in place of another would bring
    // the count below 89 even though each text matched.
    EXPECT_EQ(withMessage.size(), 89u);
    // Every other code in and around the ranges reads as its decimal.
    for (LONG code = -5; code <= 5000; ++code) {
        // The range starts below zero and runs past 4865, the highest listed code, so it also
        // covers gaps inside the table such as 29 to 31 and 4111 to 4351.
        if (!withMessage.count(code)) {
            // ResultMessage gives a false value for a code without a text, which is when ErrorText
            // falls back to the number. ASSERT stops at the first wrong code instead of reporting
            // thousands.
            ASSERT_FALSE(ResultMessage(code)) << code;
        }
    }
    EXPECT_EQ(ErrorText(3), "Error: 3");
    EXPECT_EQ(ErrorText(-2), "Error: -2");
    // Code 48 gets the plain fallback like other unlisted codes. WaitForOperation opens no box for
    // it, but that exception lies in the wait and not in ErrorText.
    EXPECT_EQ(ErrorText(48), "Error: 48");
}

using ShowErrorTest = DialogFixture;

TEST_F(ShowErrorTest, ShowsABoxForEveryCodeButZero) {
    CQuillonDlg& d = Open();
    d.ShowError(0);
    EXPECT_TRUE(backend.Boxes().empty());
    // Code 4098 reads like a success, yet ShowError still gives it the error prefix and the
    // exclamation icon. The box is scripted before the call that opens it.
    backend.ExpectBox("Error: OBEX: Successed");
    d.ShowError(4098);
    ASSERT_EQ(backend.Boxes().size(), 1u);
    EXPECT_EQ(backend.Boxes()[0].type, MB_OK | MB_ICONEXCLAMATION);
    d.ShowOperationName(256);
    EXPECT_EQ(d.m_editOperation.GetWindowText(), "REMOVE DEVICES");
    d.ShowPhaseName(0);
    // Phase 0 has to leave the field empty; the decimal fallback would show "0" here.
    EXPECT_EQ(d.m_editPhase.GetWindowText(), "");
}
}  // namespace
