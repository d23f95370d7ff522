/*
 * Reads values from a phone through lockdown and opens its AFC service. ReadPublic uses a plain
 * client without a handshake, while ReadSerial and Session::Open use one with a handshake, which
 * can make the phone ask to pair. The two read functions open and free their own handles on each
 * call; a Session keeps its handles until it is destroyed. Session::Open builds them in a fixed
 * order, device, lockdown client, service, AFC client, because each step needs an earlier one.
 */
#include "tessaro/iphone/Session.h"

#include <plist/plist.h>
#include <usbmuxd.h>

#include <cstdlib>

#include "tessaro/iphone/Errors.h"

namespace tessaro::iphone {
namespace {
constexpr const char* kLabel = "tessaro";

// Gives an empty string alike for a refused key, a value that is not a string and a value that is
// empty; only `error` tells a refusal apart. The plist node and the text taken from it are
// separate allocations, so both are freed here.
std::string StringValue(lockdownd_client_t client, const char* domain, const char* key,
                        lockdownd_error_t* error = nullptr) {
    plist_t node = nullptr;
    std::string out;
    const lockdownd_error_t err = lockdownd_get_value(client, domain, key, &node);
    if (error != nullptr) *error = err;
    if (err == LOCKDOWN_E_SUCCESS && node != nullptr && plist_get_node_type(node) == PLIST_STRING) {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        if (text != nullptr) out = text;
        std::free(text);
    }
    if (node != nullptr) plist_free(node);
    return out;
}

// Reports the error of the first key, DeviceName, only. The other values may be missing without
// notice and are then left empty.
PhoneValues ReadValues(lockdownd_client_t client, lockdownd_error_t* error = nullptr) {
    PhoneValues v;
    v.name = StringValue(client, nullptr, "DeviceName", error);
    v.deviceClass = StringValue(client, nullptr, "DeviceClass");
    v.productType = StringValue(client, nullptr, "ProductType");
    v.version = StringValue(client, nullptr, "ProductVersion");
    v.build = StringValue(client, nullptr, "BuildVersion");
    v.serial = StringValue(client, nullptr, "SerialNumber");
    return v;
}
}  // namespace

std::optional<PhoneValues> ReadPublic(const std::string& udid, std::string& reason) {
    idevice_t device = nullptr;
    // This lookup flag limits the search to USB, so a phone known only over the network is not
    // found.
    if (idevice_new_with_options(&device, udid.c_str(), IDEVICE_LOOKUP_USBMUX) !=
        IDEVICE_E_SUCCESS) {
        reason = "usbmuxd no longer lists the phone";
        return std::nullopt;
    }
    lockdownd_client_t client = nullptr;
    const lockdownd_error_t err = lockdownd_client_new(device, &client, kLabel);
    std::optional<PhoneValues> values;
    if (err == LOCKDOWN_E_SUCCESS) {
        lockdownd_error_t refused = LOCKDOWN_E_SUCCESS;
        values = ReadValues(client, &refused);
        lockdownd_client_free(client);
        // A client that opens is not enough: a phone may refuse each value. Name and class both
        // empty counts as nothing shown, but either one alone is enough to keep the values.
        if (values->name.empty() && values->deviceClass.empty()) {
            reason = refused != LOCKDOWN_E_SUCCESS
                         ? LockdownReason(refused)
                         : "the phone shows nothing of itself before it is unlocked and trusts "
                           "this computer";
            values.reset();
        }
    } else {
        reason = LockdownReason(err);
    }
    idevice_free(device);
    return values;
}

// An empty record counts as none. The buffer is freed on failure too, which is harmless while it
// is still null.
bool HasPairingRecord(const std::string& udid) {
    char* data = nullptr;
    uint32_t size = 0;
    const int rc = usbmuxd_read_pair_record(udid.c_str(), &data, &size);
    std::free(data);
    return rc == 0 && size > 0;
}

std::string ReadSerial(const std::string& udid) {
    idevice_t device = nullptr;
    if (idevice_new_with_options(&device, udid.c_str(), IDEVICE_LOOKUP_USBMUX) != IDEVICE_E_SUCCESS)
        return {};
    std::string serial;
    lockdownd_client_t client = nullptr;
    if (lockdownd_client_new_with_handshake(device, &client, kLabel) == LOCKDOWN_E_SUCCESS) {
        serial = StringValue(client, nullptr, "SerialNumber");
        lockdownd_client_free(client);
    }
    idevice_free(device);
    return serial;
}

std::unique_ptr<Session> Session::Open(const std::string& udid, std::string& reason) {
    // From here each early return destroys the half-built Session, and its destructor frees just
    // the handles that were set. That is why they all start as null.
    std::unique_ptr<Session> s(new Session());
    if (idevice_new_with_options(&s->device_, udid.c_str(), IDEVICE_LOOKUP_USBMUX) !=
        IDEVICE_E_SUCCESS) {
        reason = "usbmuxd no longer lists the phone: plug it in again, then detect again";
        return nullptr;
    }
    const lockdownd_error_t err =
        lockdownd_client_new_with_handshake(s->device_, &s->lockdown_, kLabel);
    if (err != LOCKDOWN_E_SUCCESS) {
        reason = LockdownReason(err);
        // A record the phone no longer knows is of no use: the next Connect
        // pairs anew, which is what the tester is told to do.
        if (err == LOCKDOWN_E_INVALID_HOST_ID) usbmuxd_delete_pair_record(udid.c_str());
        return nullptr;
    }
    const lockdownd_error_t started =
        lockdownd_start_service(s->lockdown_, AFC_SERVICE_NAME, &s->service_);
    if (started != LOCKDOWN_E_SUCCESS) {
        reason = LockdownReason(started);
        return nullptr;
    }
    const afc_error_t afc = afc_client_new(s->device_, s->service_, &s->afc_);
    if (afc != AFC_E_SUCCESS) {
        reason = std::string(AfcName(afc)) + ": the phone's file service (AFC) did not open";
        // Keeps the destructor from freeing a client that did not open.
        s->afc_ = nullptr;
        return nullptr;
    }
    return s;
}

std::string Session::Value(const char* key) const {
    return lockdown_ != nullptr ? StringValue(lockdown_, nullptr, key) : std::string();
}

// Frees in the reverse order of opening, since the AFC client and the lockdown client both rest on
// the device connection, which must go last.
Session::~Session() {
    if (afc_ != nullptr) afc_client_free(afc_);
    if (service_ != nullptr) lockdownd_service_descriptor_free(service_);
    // Sends StopSession and waits for its answer.
    if (lockdown_ != nullptr) lockdownd_client_free(lockdown_);
    if (device_ != nullptr) idevice_free(device_);
}
}  // namespace tessaro::iphone
