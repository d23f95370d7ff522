/*
 * Turns numeric operation, phase and result codes into text through constant tables that share one
 * search, LookUp. Operation and phase names fall back to the code in decimal, so those callers
 * always have something to show. Result messages are held as UTF-16 and looked up as an optional,
 * which lets a caller tell an unlisted code from a listed one. ErrorText builds on that lookup and
 * converts the message to narrow text, or uses the number instead. Nothing here changes at run
 * time.
 */
#include "component/CodeTexts.h"

#include "platform/win/Text.h"

namespace {
// `Text` is a pointer to a string literal, narrow or UTF-16. Literals last as long as the program,
// so pointers and views into the tables never dangle.
template <typename Text>
struct CodeText {
    LONG code;
    Text text;
};

// Codes 3 and 4 share a name, so the text cannot be turned back into a code. Gaps such as 2 and 15
// are shown as numbers.
constexpr CodeText<const char*> kOperationNames[] = {
    {0, "IDLE"},         {1, "DETECT DEVICES"},
    {3, "SEND"},         {4, "SEND"},
    {5, "RECEIVE"},      {6, "CONNECT"},
    {7, "DISCONNECT"},   {8, "NAVIGATE"},
    {9, "RENAME ITEM"},  {10, "CREATE FOLDER"},
    {11, "DELETE ITEM"}, {12, "COPY"},
    {13, "REFRESH"},     {14, "DETECT DEVICE SERVICES"},
    {16, "CREATE FILE"}, {17, "WRITE FILE"},
    {18, "READ_FILE"},   {19, "CLOSE FILE"},
    {20, "DELETE DB"},   {256, "REMOVE DEVICES"},
};

// Phase codes are numbered apart from operation codes: 19 is "Send file data" here but "CLOSE
// FILE" above. Each code must go to its own table.
constexpr CodeText<const char*> kPhaseNames[] = {
    {0, ""},
    {1, "Search Bluetooth"},
    {2, "Search IrDA"},
    {3, "Search USB-UMS (MSC)"},
    {4, "Search USB-MTP"},
    {6, "Search USB-iPhone/iPod touch"},
    {16, "Connect"},
    {17, "Handshake"},
    {18, "Send file name"},
    {19, "Send file data"},
    {20, "Disconnect"},
    {21, "Register service"},
    {22, "Waiting for incoming connection"},
    {23, "Receiving file data"},
    {24, "Deleting file data"},
};

// Order and gaps do not matter to the search, but with a repeated code the first row would win.
// The OBEX error rows follow HTTP's numbering: 4352 + n stands for status 400 + n and 4608 + n for
// 500 + n, so 4356 is 404, "Not found", and 4613 is 505.
constexpr CodeText<const char16_t*> kResultMessages[] = {
    // General, connection and file results.
    {1, u"Operation execution error."},
    {2, u"Invalid value of variable."},
    {17, u"Exceeded available memory."},
    {18, u"Component is busy."},
    {19, u"Operation timeout."},
    {20, u"Mobile devices are not found."},
    {21, u"Connection with mobile device failed."},
    {22, u"Handshake with mobile device failed."},
    {23, u"File name transfer to mobile device failed."},
    {24, u"Data transfer to/from mobile device failed."},
    {25, u"Windows socket startup failed."},
    {26, u"Bluetooth connection is not available."},
    {27, u"Infrared connection is not available."},
    {28, u"Device memory is full."},
    {32, u"Open source file failed."},
    {33, u"Create destination file failed."},
    {34, u"Write destination file failed."},
    {35, u"Could not delete file."},
    {64, u"New folder name is not correct."},
    {65, u"New folder name is not correct."},
    {80, u"This type of file is not supported."},
    {81, u"You must close opened file at first."},
    {82, u"You must open file for read/write operation before."},
    {83, u"This file already exists."},
    // Media-player database results.
    {258, u"Could not find file iTunesDB."},
    {259, u"Could not find file iTunesSD."},
    {260, u"Could not load file iTunesDB."},
    {261, u"Could not load file iTunesSD."},
    {262, u"Could not write file iTunesDB."},
    {263, u"Could not write file iTunesSD."},
    {264, u"Wrong format of file iTunesDB."},
    {265, u"Wrong format of file iTunesSD."},
    {266,
     u"This version of file iTunesDB is unsupported. You need iTunesDB for iTunes 4.9 or "
     u"later."},
    {267, u"Could not backup file iTunesDB."},
    {268, u"Could not backup file iTunesSD."},
    {269, u"Could not find track in iTunesDB."},
    {270, u"Could not add track into iPod."},
    {271, u"Could not delete track from iPod."},
    {272, u"Could not rename track's title in file iTunesDB."},
    {273, u"Could not add playlist into iPod."},
    {274, u"Could not delete playlist from iPod."},
    {275, u"Could not rename playlist's title in file iTunesDB."},
    {276, u"Could not find file Photo Database."},
    {277, u"Could not load file Photo Database."},
    {278, u"Could not write file Photo Database."},
    {279, u"Wrong format of file Photo Database."},
    {280,
     u"This version of file Photo Database is unsupported. You need Photo Database for "
     u"iTunes 4.9 or later."},
    {281, u"Could not backup file Photo Database."},
    // Folder-listing results.
    {512, u"Creating instanse of XML Parser is failed."},
    {513, u"Loading directory information from XML is failed."},
    {514, u"XML Root node folder's listing is not found."},
    // OBEX responses: informational, success and redirection.
    {4097, u"OBEX: Continue"},
    {4098, u"OBEX: Successed"},
    {4099, u"OBEX: Created"},
    {4100, u"OBEX: Accepted"},
    {4101, u"OBEX: Non-authoritative information"},
    {4102, u"OBEX: No content"},
    {4103, u"OBEX: Reset content"},
    {4104, u"OBEX: Partial content"},
    {4105, u"OBEX: Multiple choices"},
    {4106, u"OBEX: Moved permanently"},
    {4107, u"OBEX: Moved temporarily"},
    {4108, u"OBEX: See other"},
    {4109, u"OBEX: Not modified"},
    {4110, u"OBEX: Use Proxy"},
    // OBEX client errors.
    {4352, u"OBEX: Bad request - server could not understand request."},
    {4353, u"OBEX: Unauthorized"},
    {4354, u"OBEX: Payment is required."},
    {4355, u"OBEX: Forbidden - operation is understood but refused."},
    {4356, u"OBEX: Not found"},
    {4357, u"OBEX: Method is not allowed."},
    {4358, u"OBEX: Not acceptable."},
    {4359, u"OBEX: Proxy Authentication required."},
    {4360, u"OBEX: Request time out"},
    {4361, u"OBEX: Conflict"},
    {4362, u"OBEX: Gone"},
    {4363, u"OBEX: Length is required."},
    {4364, u"OBEX: Precondition failed."},
    {4365, u"OBEX: Requested entity is too large."},
    {4366, u"OBEX: Requested URL is too large"},
    {4367, u"OBEX: Unsupported media type."},
    // OBEX server errors.
    {4608, u"OBEX: Internal server error."},
    {4609, u"OBEX: Not implemented"},
    {4610, u"OBEX: Bad gateway"},
    {4611, u"OBEX: Service unavailable"},
    {4612, u"OBEX: Gateway timeout"},
    {4613, u"OBEX: HTTP version is not supported."},
    // OBEX database responses.
    {4864, u"OBEX: Database is full."},
    {4865, u"OBEX: Database is locked."},
};
// Adding or dropping a row stops the build until this count is changed too. It checks the number
// of rows only, not that their codes differ.
static_assert(std::size(kResultMessages) == 89);

// Gives the address of the row's text, so a null result means only that no row has the code.
// Taking the array by reference lets the compiler deduce its length, and the tables' static
// storage keeps the address valid.
template <typename Text, size_t N>
const Text* LookUp(const CodeText<Text> (&table)[N], LONG code) {
    for (const auto& row : table)
        if (row.code == code) return &row.text;
    return nullptr;
}

// Takes the narrow tables only. From the operation names, 12 gives "COPY" and 15, which has no
// row, gives "15".
template <size_t N>
std::string NameOrDecimal(const CodeText<const char*> (&table)[N], LONG code) {
    const auto* text = LookUp(table, code);
    return text ? *text : std::to_string(code);
}
}  // namespace

std::string OperationName(LONG code) {
    return NameOrDecimal(kOperationNames, code);
}
std::string PhaseName(LONG code) {
    return NameOrDecimal(kPhaseNames, code);
}

// The view owns nothing and refers to the table's literal, so callers may keep it. An empty
// optional means the code has no row.
std::optional<std::u16string_view> ResultMessage(LONG code) {
    const auto* text = LookUp(kResultMessages, code);
    if (text == nullptr) return std::nullopt;
    return std::u16string_view(*text);
}

// Makes no exception for success: 19 gives "Error: Operation timeout.", while 0 has no row and
// gives "Error: 0". Callers must decide beforehand whether the code is an error.
std::string ErrorText(LONG code) {
    const auto message = ResultMessage(code);
    return "Error: " + (message ? win::Narrow(*message) : std::to_string(code));
}
