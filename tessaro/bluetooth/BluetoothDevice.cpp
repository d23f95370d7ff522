/*
 * Learns a phone's services from BlueZ over D-Bus and pushes files to it over OBEX. DetectServices
 * reads the device's properties, connecting first if BlueZ holds no services yet, and renews the
 * cached description from them. Send makes a staged copy under the chosen name, hands its path to
 * an object-push session and removes it whatever the outcome.
 */
#include "tessaro/bluetooth/BluetoothDevice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tessaro/Codes.h"
#include "tessaro/bluetooth/BluetoothStorage.h"
#include "tessaro/bluetooth/Errors.h"
#include "tessaro/bluetooth/ObexClient.h"
#include "tessaro/shared/SafeFs.h"

namespace tessaro::bt {
namespace {
constexpr const char* kBluez = "org.bluez";
constexpr const char* kDevice1 = "org.bluez.Device1";
constexpr const char* kOpp = "org.bluez.obex.ObjectPush1";
// How long BlueZ may take to resolve a device's services.
constexpr int kResolveMs = 10000;
constexpr int kResolveStepMs = 100;

// The returned function refers to the string without copying it, so the string must outlive the
// call it is passed to.
Append Strings(const std::string& a) {
    return [&a](sd_bus_message* m) { return sd_bus_message_append(m, "s", a.c_str()); };
}

Reply DeviceProperties(Bus& bus, const std::string& path) {
    return bus.Call(kBluez, path, "org.freedesktop.DBus.Properties", "GetAll",
                    [](sd_bus_message* m) { return sd_bus_message_append(m, "s", kDevice1); });
}
}  // namespace

// The base class reads info before it is moved into info_, and identity_ is built from info_
// because info is spent by then.
BluetoothDevice::BluetoothDevice(BluezDevice info)
    : kit::StorageDevice(std::make_unique<BluetoothStorage>(info.address), IdentityOf(info), {}),
      info_(std::move(info)),
      identity_(IdentityOf(info_)),
      services_(services::kNotDetected) {}

BluetoothDevice::~BluetoothDevice() = default;

LONG BluetoothDevice::DetectServices(Progress& progress) {
    auto bus = Bus::Open(Bus::Kind::System);
    if (!bus) return result::kBluetoothUnavailable;
    Reply props = DeviceProperties(*bus, info_.path);
    if (!props || props.args.items.empty()) return result::kConnectionFailed;
    BluezDevice now = ReadDevice(info_.path, props.args.items[0]);
    // An empty list that BlueZ marks as resolved is an answer, so such a phone is not connected
    // to.
    if (now.uuids.empty() && !now.servicesResolved) {
        // BlueZ asks the phone for its services when it connects to it.
        const bool wasConnected = props.args.items[0]["Connected"].Bool();
        bus->Call(kBluez, info_.path, kDevice1, "Connect");
        // At most 100 rounds of 100 ms; after 2500 ms of pauses the progress reads 25. Connect's
        // own reply is not looked at, since the properties show whether it worked.
        for (int waited = 0; waited < kResolveMs; waited += kResolveStepMs) {
            progress.SetPercent(100.0 * waited / kResolveMs);
            // Leaving by break, not return, keeps the disconnect below on this path too; now holds
            // the last reading that succeeded.
            if (!progress.Pause(kResolveStepMs)) break;
            props = DeviceProperties(*bus, info_.path);
            if (!props || props.args.items.empty()) break;
            now = ReadDevice(info_.path, props.args.items[0]);
            if (!now.uuids.empty() || now.servicesResolved) break;
        }
        // Only a link made here is taken down; one that was up before stays up.
        if (!wasConnected) bus->Call(kBluez, info_.path, kDevice1, "Disconnect");
    }
    info_ = std::move(now);
    identity_ = IdentityOf(info_);
    services_ = ServicesOf(info_.uuids);
    progress.SetPercent(100);
    return result::kOk;
}

LONG BluetoothDevice::Send(const std::string& localPath, const std::string& name, LONG,
                           Progress& progress) {
    progress.SetPhase(phase::kSendName);
    // The name becomes part of the staged path, so it is checked before any file is opened.
    if (!fs::IsPlainName(name)) return result::kInvalidValue;
    // Opened without waiting: a FIFO in the file's place is refused, not
    // held open for a writer.
    fs::UniqueFd source(::open(localPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    // The check is made on the open descriptor, so the file examined is the very one copied, even
    // if the path is replaced meanwhile.
    if (!source.valid() || ::fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return result::kOpenSourceFailed;
    // Object push names the file by its own name: it goes out as a private
    // copy named as the tester chose.
    const std::string staged = staging_.NewPath(name);
    if (staged.empty()) return result::kCreateDestinationFailed;
    {
        fs::UniqueFd copy(
            ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!copy.valid()) return result::kCreateDestinationFailed;
        Quiet quiet;
        const LONG copied =
            fs::CopyData(source.get(), copy.get(), static_cast<uint64_t>(st.st_size), quiet,
                         [] { return false; });
        // A write error may show only at close, so closing counts as part of the copy; an error
        // from the copy itself takes precedence.
        if (copied != result::kOk || copy.Close() != 0) {
            ::unlink(staged.c_str());
            return copied != result::kOk ? copied : result::kWriteDestinationFailed;
        }
    }
    ObexClient opp;
    LONG sent = opp.Open(info_.address, "opp", progress);
    if (sent == result::kOk) {
        progress.SetPhase(phase::kSendData);
        const auto outcome = opp.Transfer(kOpp, "SendFile", Strings(staged), progress);
        // A refusal is translated from its bus error; otherwise the transfer's own code stands,
        // success included.
        sent =
            outcome.refused ? ObexResult(outcome.refused, result::kTransferFailed) : outcome.code;
        opp.Close();
    }
    ::unlink(staged.c_str());
    // The refresh's result is dropped: a listing that fails does not turn a delivered file into a
    // failed send.
    if (sent == result::kOk && Connected()) Refresh();
    return sent;
}

}  // namespace tessaro::bt
