#pragma once
// The numbers the component reports: operation codes, phases, result codes,
// and the codes of devices and items. They are part of the published
// interface: the component, its drivers and every client name them from here.
#include "platform/win/Types.h"

namespace tessaro {
namespace op {
constexpr LONG kIdle = 0;
constexpr LONG kDetect = 1;
constexpr LONG kSend = 3;
constexpr LONG kSendObject = 4;
constexpr LONG kReceive = 5;
constexpr LONG kConnect = 6;
constexpr LONG kDisconnect = 7;
constexpr LONG kNavigate = 8;
constexpr LONG kRename = 9;
constexpr LONG kCreate = 10;
constexpr LONG kDelete = 11;
constexpr LONG kCopy = 12;
constexpr LONG kRefresh = 13;
constexpr LONG kServices = 14;
constexpr LONG kOpenFile = 16;
constexpr LONG kWriteFile = 17;
constexpr LONG kReadFile = 18;
constexpr LONG kCloseFile = 19;
constexpr LONG kDatabase = 20;
constexpr LONG kRemoveDevices = 256;
}  // namespace op

namespace phase {
constexpr LONG kNone = 0;
constexpr LONG kSearchBluetooth = 1;
constexpr LONG kSearchIrda = 2;
constexpr LONG kSearchUms = 3;
constexpr LONG kSearchMtp = 4;
constexpr LONG kSearchActiveSync = 5;
constexpr LONG kSearchIphone = 6;
constexpr LONG kConnect = 16;
constexpr LONG kHandshake = 17;
constexpr LONG kSendName = 18;
constexpr LONG kSendData = 19;
constexpr LONG kDisconnect = 20;
constexpr LONG kRegisterService = 21;
constexpr LONG kWaitIncoming = 22;
constexpr LONG kReceiveData = 23;
constexpr LONG kDeleteData = 24;
}  // namespace phase

namespace result {
constexpr LONG kOk = 0;
constexpr LONG kFailed = 1;
constexpr LONG kInvalidValue = 2;
constexpr LONG kOutOfMemory = 17;
// A busy component refuses what it is asked meanwhile.
constexpr LONG kBusy = 18;
constexpr LONG kTimeout = 19;
constexpr LONG kNotFound = 20;
constexpr LONG kConnectionFailed = 21;
constexpr LONG kHandshakeFailed = 22;
constexpr LONG kFileNameFailed = 23;
constexpr LONG kTransferFailed = 24;
constexpr LONG kSocketStartupFailed = 25;
constexpr LONG kBluetoothUnavailable = 26;
constexpr LONG kInfraredUnavailable = 27;
constexpr LONG kMemoryFull = 28;
constexpr LONG kOpenSourceFailed = 32;
constexpr LONG kCreateDestinationFailed = 33;
constexpr LONG kWriteDestinationFailed = 34;
constexpr LONG kDeleteFailed = 35;
constexpr LONG kEmptyLevel = 48;
constexpr LONG kBadFolderName = 64;
constexpr LONG kFolderNameRefused = 65;
constexpr LONG kNotSupported = 80;
constexpr LONG kCloseFileFirst = 81;
constexpr LONG kOpenFileFirst = 82;
constexpr LONG kAlreadyExists = 83;
// An iPod's databases.
constexpr LONG kMediaDbMissing = 258;
constexpr LONG kShuffleDbMissing = 259;
constexpr LONG kMediaDbUnreadable = 260;
constexpr LONG kShuffleDbUnreadable = 261;
constexpr LONG kMediaDbWriteFailed = 262;
constexpr LONG kShuffleDbWriteFailed = 263;
constexpr LONG kMediaDbWrongFormat = 264;
constexpr LONG kShuffleDbWrongFormat = 265;
constexpr LONG kMediaDbOldVersion = 266;
constexpr LONG kMediaDbBackupFailed = 267;
constexpr LONG kShuffleDbBackupFailed = 268;
constexpr LONG kTrackNotFound = 269;
constexpr LONG kAddTrackFailed = 270;
constexpr LONG kDeleteTrackFailed = 271;
constexpr LONG kRenameTrackFailed = 272;
constexpr LONG kAddPlaylistFailed = 273;
constexpr LONG kDeletePlaylistFailed = 274;
constexpr LONG kRenamePlaylistFailed = 275;
constexpr LONG kPhotoDbMissing = 276;
constexpr LONG kPhotoDbUnreadable = 277;
constexpr LONG kPhotoDbWriteFailed = 278;
constexpr LONG kPhotoDbWrongFormat = 279;
constexpr LONG kPhotoDbOldVersion = 280;
constexpr LONG kPhotoDbBackupFailed = 281;
// Reading a folder listing.
constexpr LONG kXmlParserFailed = 512;
constexpr LONG kXmlListingFailed = 513;
constexpr LONG kXmlRootMissing = 514;
// The OBEX responses a phone gives.
constexpr LONG kObexContinue = 4097;
constexpr LONG kObexSuccess = 4098;
constexpr LONG kObexCreated = 4099;
constexpr LONG kObexAccepted = 4100;
constexpr LONG kObexNonAuthoritative = 4101;
constexpr LONG kObexNoContent = 4102;
constexpr LONG kObexResetContent = 4103;
constexpr LONG kObexPartialContent = 4104;
constexpr LONG kObexMultipleChoices = 4105;
constexpr LONG kObexMovedPermanently = 4106;
constexpr LONG kObexMovedTemporarily = 4107;
constexpr LONG kObexSeeOther = 4108;
constexpr LONG kObexNotModified = 4109;
constexpr LONG kObexUseProxy = 4110;
constexpr LONG kObexBadRequest = 4352;
constexpr LONG kObexUnauthorized = 4353;
constexpr LONG kObexPaymentRequired = 4354;
constexpr LONG kObexForbidden = 4355;
constexpr LONG kObexNotFound = 4356;
constexpr LONG kObexMethodNotAllowed = 4357;
constexpr LONG kObexNotAcceptable = 4358;
constexpr LONG kObexProxyAuthenticationRequired = 4359;
constexpr LONG kObexRequestTimeOut = 4360;
constexpr LONG kObexConflict = 4361;
constexpr LONG kObexGone = 4362;
constexpr LONG kObexLengthRequired = 4363;
constexpr LONG kObexPreconditionFailed = 4364;
constexpr LONG kObexRequestEntityTooLarge = 4365;
constexpr LONG kObexRequestUrlTooLarge = 4366;
constexpr LONG kObexUnsupportedMediaType = 4367;
constexpr LONG kObexInternalServerError = 4608;
constexpr LONG kObexNotImplemented = 4609;
constexpr LONG kObexBadGateway = 4610;
constexpr LONG kObexServiceUnavailable = 4611;
constexpr LONG kObexGatewayTimeout = 4612;
constexpr LONG kObexVersionNotSupported = 4613;
constexpr LONG kObexDatabaseFull = 4864;
constexpr LONG kObexDatabaseLocked = 4865;
constexpr bool IsPhotoDbFault(LONG code) {
    return code >= kPhotoDbMissing && code <= kPhotoDbBackupFailed;
}
constexpr bool IsDatabaseFault(LONG code) {
    return code >= kMediaDbMissing && code <= kPhotoDbBackupFailed;
}
}  // namespace result

namespace connection {
constexpr LONG kBluetooth = 1;
constexpr LONG kInfrared = 2;
constexpr LONG kUsbMassStorage = 4;
constexpr LONG kUsbMtp = 8;
constexpr LONG kUsbActiveSync = 16;
constexpr LONG kUsbIphone = 64;
constexpr LONG kFullBluetoothSearch = 4096;
constexpr bool IsWireless(LONG type) {
    return type == kBluetooth || type == kInfrared;
}
}  // namespace connection

namespace category {
constexpr LONG kFlashCard = 3;
constexpr LONG kPlayStationPortable = 4;
constexpr LONG kAppleIpod = 6;
constexpr LONG kBlackBerryCard = 13;
}  // namespace category

namespace services {
constexpr SHORT kObjectPush = 1;
constexpr SHORT kFileTransfer = 16;
constexpr SHORT kNotDetected = 255;
}  // namespace services

namespace item {
constexpr SHORT kFolder = 1;
constexpr SHORT kFile = 2;
constexpr SHORT kPlaylist = 3;
constexpr SHORT kMasterPlaylist = 4;
constexpr SHORT kPodcastPlaylist = 5;
constexpr SHORT kSmartPlaylist = 6;
constexpr SHORT kTrack = 7;
constexpr SHORT kPodcast = 8;
constexpr SHORT kAudioTrack = 9;
constexpr SHORT kVideoTrack = 10;
constexpr SHORT kVideoPodcast = 11;
constexpr SHORT kAudiobook = 12;
constexpr SHORT kMusicVideo = 13;
constexpr SHORT kTvShow = 14;
constexpr SHORT kPhotoAlbum = 15;
constexpr SHORT kPhotoLibrary = 16;
constexpr SHORT kImage = 17;
}  // namespace item

// TransferFile's direction.
namespace direction {
constexpr LONG kToDevice = 1;
constexpr LONG kFromDevice = 2;
}  // namespace direction

// OpenFile's mode.
namespace openmode {
constexpr LONG kWrite = 1;
constexpr LONG kRead = 2;
}  // namespace openmode

// The parts of an iPod's library a connection or a send asks for: Folders
// alone, or a set of the others.
namespace library {
constexpr LONG kFolders = 1;
constexpr LONG kPlaylists = 2;
constexpr LONG kPhotoAlbums = 4;
constexpr LONG kTexts = 8;
}  // namespace library

namespace filestate {
constexpr LONG kClosed = 0;
constexpr LONG kMore = 1;
constexpr LONG kEnd = 2;
}  // namespace filestate
}  // namespace tessaro
