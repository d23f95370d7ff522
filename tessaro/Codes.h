/*
 * Gives names to the numbers that operations, devices and listings report, with one namespace for
 * each kind of number. The kinds overlap, so a value means something only together with its
 * namespace: 16 is an operation, a phase, a connection type, a service and an item kind.
 * Component.cpp passes an op value when it starts an operation and ends it with a result value.
 * Three small predicates sort result codes and connection types.
 */
#pragma once
// The numbers the component reports: operation codes, phases, result codes,
// and the codes of devices and items.
#include "platform/win/Types.h"

namespace tessaro {
namespace op {
constexpr LONG kIdle = 0;
constexpr LONG kDetect = 1;
constexpr LONG kSend = 3;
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
// Not the same number as op::kConnect, which is 6; kDisconnect differs in the same way, 20 here
// and 7 there.
constexpr LONG kConnect = 16;
constexpr LONG kHandshake = 17;
constexpr LONG kSendName = 18;
constexpr LONG kSendData = 19;
constexpr LONG kDisconnect = 20;
constexpr LONG kReceiveData = 23;
constexpr LONG kDeleteData = 24;
}  // namespace phase

namespace result {
// Must stay 0: Component::OnDevice compares a device's fault with a plain 0 to decide whether the
// task may run.
constexpr LONG kOk = 0;
constexpr LONG kFailed = 1;
// Also the outcome when no device is selected or a row is negative.
constexpr LONG kInvalidValue = 2;
constexpr LONG kTimeout = 19;
constexpr LONG kNotFound = 20;
constexpr LONG kConnectionFailed = 21;
constexpr LONG kTransferFailed = 24;
constexpr LONG kBluetoothUnavailable = 26;
constexpr LONG kInfraredUnavailable = 27;
constexpr LONG kMemoryFull = 28;
constexpr LONG kOpenSourceFailed = 32;
constexpr LONG kCreateDestinationFailed = 33;
constexpr LONG kWriteDestinationFailed = 34;
constexpr LONG kDeleteFailed = 35;
// FirstItem and NextItem end with this when the current listing has no items.
constexpr LONG kEmptyLevel = 48;
constexpr LONG kBadFolderName = 64;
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
// Relies on the photo codes being one unbroken run, 276 to 281 with both ends included; a code
// added after the last one needs a new upper bound.
constexpr bool IsPhotoDbFault(LONG code) {
    return code >= kPhotoDbMissing && code <= kPhotoDbBackupFailed;
}
// The bounds are written as numbers, from kMediaDbMissing to kPhotoDbBackupFailed, so they do not
// follow a change to the constants. Photo faults count too: 277 satisfies both predicates, 275
// only this one.
constexpr bool IsDatabaseFault(LONG code) {
    return code >= 258 && code <= 281;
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
// Compares whole values, not bits: 1 and 2 are wireless, but a combined 3 is not.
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
// Has the bits of both other values set, so compare it whole; a bit test for 16 would match 255 as
// well.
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

namespace filestate {
// Equal to the initial DeviceView::fileState, so a fresh view reads as closed.
constexpr LONG kClosed = 0;
constexpr LONG kMore = 1;
constexpr LONG kEnd = 2;
}  // namespace filestate
}  // namespace tessaro
