#pragma once
// What obexd's errors become: the OBEX response it names in the message of
// org.bluez.obex.Error.Failed turns into the matching OBEX result code
// (4097 and up); its other errors into the component's own codes.
#include <string_view>

#include "platform/win/Types.h"
#include "tessaro/bluetooth/Bus.h"

namespace tessaro::bt {
struct ObexResponse {
    std::string_view text;  // as obexd words it
    LONG code;
};

// Every response text obexd's OBEX library reports, with its result code.
inline constexpr ObexResponse kObexResponses[] = {
    {"Continue", 4097},
    {"Success", 4098},
    {"Created", 4099},
    {"Accepted", 4100},
    {"Non Authoritative", 4101},
    {"No Content", 4102},
    {"Reset Content", 4103},
    {"Partial Content", 4104},
    {"Multiple Choices", 4105},
    {"Moved Permanently", 4106},
    {"Moved Temporarily", 4107},
    {"See Other", 4108},
    {"Not Modified", 4109},
    {"Use Proxy", 4110},
    {"Bad Request", 4352},
    {"Unauthorized", 4353},
    {"Payment Required", 4354},
    {"Forbidden", 4355},
    {"Not Found", 4356},
    {"Method Not Allowed", 4357},
    {"Not Acceptable", 4358},
    {"Proxy Authentication Required", 4359},
    {"Request Time Out", 4360},
    {"Conflict", 4361},
    {"Gone", 4362},
    {"Length Required", 4363},
    {"Precondition Failed", 4364},
    {"Request Entity Too Large", 4365},
    {"Request URL Too Large", 4366},
    {"Unsupported Media Type", 4367},
    {"Internal Server Error", 4608},
    {"Not Implemented", 4609},
    {"Bad Gateway", 4610},
    {"Service Unavailable", 4611},
    {"Gateway Timeout", 4612},
    {"Version Not Supported", 4613},
    {"Database Full", 4864},
    {"Database Locked", 4865},
};

// Whether an error says the session (or obexd, or the bus) is gone rather
// than that the phone refused one request.
bool SessionLost(const BusError& error);

// The result code for an error of a request on a session; `otherwise` for an
// error that names no OBEX response.
LONG ObexResult(const BusError& error, LONG otherwise);
}  // namespace tessaro::bt
