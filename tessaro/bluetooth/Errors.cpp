#include "tessaro/bluetooth/Errors.h"

#include <strings.h>

#include <array>

#include "tessaro/Codes.h"

namespace tessaro::bt {
namespace {
bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Errors of the bus itself or of an object that has gone away.
constexpr std::array<std::string_view, 7> kGone = {
    "org.freedesktop.DBus.Error.UnknownObject",    "org.freedesktop.DBus.Error.UnknownMethod",
    "org.freedesktop.DBus.Error.ServiceUnknown",   "org.freedesktop.DBus.Error.NoReply",
    "org.freedesktop.DBus.Error.Disconnected",     "org.freedesktop.DBus.Error.NameHasNoOwner",
    "org.freedesktop.DBus.Error.UnknownInterface",
};
}  // namespace

bool SessionLost(const BusError& error) {
    for (std::string_view name : kGone)
        if (error.name == name) return true;
    // obexd's words for a link that dropped under a request.
    return SameText(error.message, "Session disconnected") ||
           SameText(error.message, "Transport got disconnected") ||
           SameText(error.message, "The transport is not connected") ||
           SameText(error.message, "Connection reset by peer");
}

LONG ObexResult(const BusError& error, LONG otherwise) {
    if (error.name == "org.bluez.obex.Error.InvalidArguments") return result::kInvalidValue;
    if (SameText(error.message, "Timed out waiting for response")) return result::kTimeout;
    for (const ObexResponse& response : kObexResponses)
        if (SameText(error.message, response.text)) return response.code;
    return otherwise;
}
}  // namespace tessaro::bt
