#pragma once
// One paired, TLS-protected lockdown session with a phone and its AFC service:
// opened once per connection (each handshake costs the client a few hundred
// milliseconds), ended with StopSession. Without a pairing record the phone
// is asked to pair first (its "Trust this computer?" prompt), as
// `idevicepair pair` does.
#include <libimobiledevice/afc.h>
#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>

#include <memory>
#include <optional>
#include <string>

namespace tessaro::iphone {
// What a phone says of itself.
struct PhoneValues {
    std::string name;
    std::string deviceClass;
    std::string productType;
    std::string version;
    std::string build;
    std::string serial;
};

// Reads what the phone shows before any session, never asking it to pair
// (a locked or untrusted phone still shows its name and kind); nothing when
// it cannot be reached. `reason` says why.
std::optional<PhoneValues> ReadPublic(const std::string& udid, std::string& reason);

// Whether this computer holds a pairing record for the phone.
bool HasPairingRecord(const std::string& udid);

// The serial number, read in a session of its own; empty when none opens.
// Without a pairing record it would ask the phone to pair: callers check.
std::string ReadSerial(const std::string& udid);

class Session {
  public:
    // Opens a session, pairing first when there is no record; null on failure,
    // with `reason` the phone's word for it and what to do.
    static std::unique_ptr<Session> Open(const std::string& udid, std::string& reason);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    afc_client_t Afc() const { return afc_; }
    // A string value of the phone's (inside the session), or empty.
    std::string Value(const char* key) const;

  private:
    Session() = default;
    idevice_t device_ = nullptr;
    lockdownd_client_t lockdown_ = nullptr;
    lockdownd_service_descriptor_t service_ = nullptr;
    afc_client_t afc_ = nullptr;
};
}  // namespace tessaro::iphone
