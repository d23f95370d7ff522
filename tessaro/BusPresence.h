#pragma once
// Whether the system bus could answer at all, told from its address before
// the Bluetooth driver is loaded: on a machine with no system bus (a
// container, a build machine) sd-bus would be mapped only to fail to connect.
#include <string>

#include "tessaro/Environment.h"

namespace tessaro {
// False only when every transport of `address` (a D-Bus address, as
// DBUS_SYSTEM_BUS_ADDRESS holds it) is a Unix socket path with nothing
// there; any other transport, or one that cannot be read, may answer.
bool BusMayAnswer(const std::string& address);

// The system bus the environment names, or the one sd-bus uses by default.
bool SystemBusMayAnswer(const Environment& env);
}  // namespace tessaro
