#include "component/CodeTexts.h"

#include "platform/win/Text.h"
#include "tessaro/interface/Codes.h"

namespace {
using namespace tessaro;

// `Text` is a pointer to a string literal, narrow or UTF-16. Literals last as long as the program,
// so pointers and views into the tables never dangle.
template <typename Text>
struct CodeText {
    LONG code;
    Text text;
};

constexpr CodeText<const char*> kOperationNames[] = {
    {op::kIdle, "IDLE"},
    {op::kDetect, "DETECT DEVICES"},
    {op::kSend, "SEND"},
    {op::kSendObject, "SEND"},
    {op::kReceive, "RECEIVE"},
    {op::kConnect, "CONNECT"},
    {op::kDisconnect, "DISCONNECT"},
    {op::kNavigate, "NAVIGATE"},
    {op::kRename, "RENAME ITEM"},
    {op::kCreate, "CREATE FOLDER"},
    {op::kDelete, "DELETE ITEM"},
    {op::kCopy, "COPY"},
    {op::kRefresh, "REFRESH"},
    {op::kServices, "DETECT DEVICE SERVICES"},
    {op::kOpenFile, "CREATE FILE"},
    {op::kWriteFile, "WRITE FILE"},
    {op::kReadFile, "READ_FILE"},
    {op::kCloseFile, "CLOSE FILE"},
    {op::kDatabase, "DELETE DB"},
    {op::kRemoveDevices, "REMOVE DEVICES"},
};

constexpr CodeText<const char*> kPhaseNames[] = {
    {phase::kNone, ""},
    {phase::kSearchBluetooth, "Search Bluetooth"},
    {phase::kSearchIrda, "Search IrDA"},
    {phase::kSearchUms, "Search USB-UMS (MSC)"},
    {phase::kSearchMtp, "Search USB-MTP"},
    {phase::kSearchIphone, "Search USB-iPhone/iPod touch"},
    {phase::kConnect, "Connect"},
    {phase::kHandshake, "Handshake"},
    {phase::kSendName, "Send file name"},
    {phase::kSendData, "Send file data"},
    {phase::kDisconnect, "Disconnect"},
    {phase::kRegisterService, "Register service"},
    {phase::kWaitIncoming, "Waiting for incoming connection"},
    {phase::kReceiveData, "Receiving file data"},
    {phase::kDeleteData, "Deleting file data"},
};

constexpr CodeText<const char16_t*> kResultMessages[] = {
    // General, connection and file results.
    {result::kFailed, u"Operation execution error."},
    {result::kInvalidValue, u"Invalid value of variable."},
    {result::kOutOfMemory, u"Exceeded available memory."},
    {result::kBusy, u"Component is busy."},
    {result::kTimeout, u"Operation timeout."},
    {result::kNotFound, u"Mobile devices are not found."},
    {result::kConnectionFailed, u"Connection with mobile device failed."},
    {result::kHandshakeFailed, u"Handshake with mobile device failed."},
    {result::kFileNameFailed, u"File name transfer to mobile device failed."},
    {result::kTransferFailed, u"Data transfer to/from mobile device failed."},
    {result::kSocketStartupFailed, u"Windows socket startup failed."},
    {result::kBluetoothUnavailable, u"Bluetooth connection is not available."},
    {result::kInfraredUnavailable, u"Infrared connection is not available."},
    {result::kMemoryFull, u"Device memory is full."},
    {result::kOpenSourceFailed, u"Open source file failed."},
    {result::kCreateDestinationFailed, u"Create destination file failed."},
    {result::kWriteDestinationFailed, u"Write destination file failed."},
    {result::kDeleteFailed, u"Could not delete file."},
    {result::kBadFolderName, u"New folder name is not correct."},
    {result::kFolderNameRefused, u"New folder name is not correct."},
    {result::kNotSupported, u"This type of file is not supported."},
    {result::kCloseFileFirst, u"You must close opened file at first."},
    {result::kOpenFileFirst, u"You must open file for read/write operation before."},
    {result::kAlreadyExists, u"This file already exists."},
    // Media-player database results.
    {result::kMediaDbMissing, u"Could not find file iTunesDB."},
    {result::kShuffleDbMissing, u"Could not find file iTunesSD."},
    {result::kMediaDbUnreadable, u"Could not load file iTunesDB."},
    {result::kShuffleDbUnreadable, u"Could not load file iTunesSD."},
    {result::kMediaDbWriteFailed, u"Could not write file iTunesDB."},
    {result::kShuffleDbWriteFailed, u"Could not write file iTunesSD."},
    {result::kMediaDbWrongFormat, u"Wrong format of file iTunesDB."},
    {result::kShuffleDbWrongFormat, u"Wrong format of file iTunesSD."},
    {result::kMediaDbOldVersion,
     u"This version of file iTunesDB is unsupported. You need iTunesDB for iTunes 4.9 or "
     u"later."},
    {result::kMediaDbBackupFailed, u"Could not backup file iTunesDB."},
    {result::kShuffleDbBackupFailed, u"Could not backup file iTunesSD."},
    {result::kTrackNotFound, u"Could not find track in iTunesDB."},
    {result::kAddTrackFailed, u"Could not add track into iPod."},
    {result::kDeleteTrackFailed, u"Could not delete track from iPod."},
    {result::kRenameTrackFailed, u"Could not rename track's title in file iTunesDB."},
    {result::kAddPlaylistFailed, u"Could not add playlist into iPod."},
    {result::kDeletePlaylistFailed, u"Could not delete playlist from iPod."},
    {result::kRenamePlaylistFailed, u"Could not rename playlist's title in file iTunesDB."},
    {result::kPhotoDbMissing, u"Could not find file Photo Database."},
    {result::kPhotoDbUnreadable, u"Could not load file Photo Database."},
    {result::kPhotoDbWriteFailed, u"Could not write file Photo Database."},
    {result::kPhotoDbWrongFormat, u"Wrong format of file Photo Database."},
    {result::kPhotoDbOldVersion,
     u"This version of file Photo Database is unsupported. You need Photo Database for "
     u"iTunes 4.9 or later."},
    {result::kPhotoDbBackupFailed, u"Could not backup file Photo Database."},
    // Folder-listing results.
    {result::kXmlParserFailed, u"Creating instanse of XML Parser is failed."},
    {result::kXmlListingFailed, u"Loading directory information from XML is failed."},
    {result::kXmlRootMissing, u"XML Root node folder's listing is not found."},
    // OBEX responses: informational, success and redirection.
    {result::kObexContinue, u"OBEX: Continue"},
    {result::kObexSuccess, u"OBEX: Successed"},
    {result::kObexCreated, u"OBEX: Created"},
    {result::kObexAccepted, u"OBEX: Accepted"},
    {result::kObexNonAuthoritative, u"OBEX: Non-authoritative information"},
    {result::kObexNoContent, u"OBEX: No content"},
    {result::kObexResetContent, u"OBEX: Reset content"},
    {result::kObexPartialContent, u"OBEX: Partial content"},
    {result::kObexMultipleChoices, u"OBEX: Multiple choices"},
    {result::kObexMovedPermanently, u"OBEX: Moved permanently"},
    {result::kObexMovedTemporarily, u"OBEX: Moved temporarily"},
    {result::kObexSeeOther, u"OBEX: See other"},
    {result::kObexNotModified, u"OBEX: Not modified"},
    {result::kObexUseProxy, u"OBEX: Use Proxy"},
    // OBEX client errors.
    {result::kObexBadRequest, u"OBEX: Bad request - server could not understand request."},
    {result::kObexUnauthorized, u"OBEX: Unauthorized"},
    {result::kObexPaymentRequired, u"OBEX: Payment is required."},
    {result::kObexForbidden, u"OBEX: Forbidden - operation is understood but refused."},
    {result::kObexNotFound, u"OBEX: Not found"},
    {result::kObexMethodNotAllowed, u"OBEX: Method is not allowed."},
    {result::kObexNotAcceptable, u"OBEX: Not acceptable."},
    {result::kObexProxyAuthenticationRequired, u"OBEX: Proxy Authentication required."},
    {result::kObexRequestTimeOut, u"OBEX: Request time out"},
    {result::kObexConflict, u"OBEX: Conflict"},
    {result::kObexGone, u"OBEX: Gone"},
    {result::kObexLengthRequired, u"OBEX: Length is required."},
    {result::kObexPreconditionFailed, u"OBEX: Precondition failed."},
    {result::kObexRequestEntityTooLarge, u"OBEX: Requested entity is too large."},
    {result::kObexRequestUrlTooLarge, u"OBEX: Requested URL is too large"},
    {result::kObexUnsupportedMediaType, u"OBEX: Unsupported media type."},
    // OBEX server errors.
    {result::kObexInternalServerError, u"OBEX: Internal server error."},
    {result::kObexNotImplemented, u"OBEX: Not implemented"},
    {result::kObexBadGateway, u"OBEX: Bad gateway"},
    {result::kObexServiceUnavailable, u"OBEX: Service unavailable"},
    {result::kObexGatewayTimeout, u"OBEX: Gateway timeout"},
    {result::kObexVersionNotSupported, u"OBEX: HTTP version is not supported."},
    // OBEX database responses.
    {result::kObexDatabaseFull, u"OBEX: Database is full."},
    {result::kObexDatabaseLocked, u"OBEX: Database is locked."},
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
