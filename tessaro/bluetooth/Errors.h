#pragma once
// What obexd's errors become: the OBEX response it names in the message of
// org.bluez.obex.Error.Failed turns into the matching OBEX result code
// (4097 and up); its other errors into the component's own codes.
#include <string_view>

#include "platform/win/Types.h"
#include "tessaro/bluetooth/Bus.h"
#include "tessaro/interface/Codes.h"

namespace tessaro::bt {
struct ObexResponse {
    std::string_view text;  // as obexd words it
    LONG code;
};

// Every response text obexd's OBEX library reports, with its result code.
inline constexpr ObexResponse kObexResponses[] = {
    {"Continue", result::kObexContinue},
    {"Success", result::kObexSuccess},
    {"Created", result::kObexCreated},
    {"Accepted", result::kObexAccepted},
    {"Non Authoritative", result::kObexNonAuthoritative},
    {"No Content", result::kObexNoContent},
    {"Reset Content", result::kObexResetContent},
    {"Partial Content", result::kObexPartialContent},
    {"Multiple Choices", result::kObexMultipleChoices},
    {"Moved Permanently", result::kObexMovedPermanently},
    {"Moved Temporarily", result::kObexMovedTemporarily},
    {"See Other", result::kObexSeeOther},
    {"Not Modified", result::kObexNotModified},
    {"Use Proxy", result::kObexUseProxy},
    {"Bad Request", result::kObexBadRequest},
    {"Unauthorized", result::kObexUnauthorized},
    {"Payment Required", result::kObexPaymentRequired},
    {"Forbidden", result::kObexForbidden},
    {"Not Found", result::kObexNotFound},
    {"Method Not Allowed", result::kObexMethodNotAllowed},
    {"Not Acceptable", result::kObexNotAcceptable},
    {"Proxy Authentication Required", result::kObexProxyAuthenticationRequired},
    {"Request Time Out", result::kObexRequestTimeOut},
    {"Conflict", result::kObexConflict},
    {"Gone", result::kObexGone},
    {"Length Required", result::kObexLengthRequired},
    {"Precondition Failed", result::kObexPreconditionFailed},
    {"Request Entity Too Large", result::kObexRequestEntityTooLarge},
    {"Request URL Too Large", result::kObexRequestUrlTooLarge},
    {"Unsupported Media Type", result::kObexUnsupportedMediaType},
    {"Internal Server Error", result::kObexInternalServerError},
    {"Not Implemented", result::kObexNotImplemented},
    {"Bad Gateway", result::kObexBadGateway},
    {"Service Unavailable", result::kObexServiceUnavailable},
    {"Gateway Timeout", result::kObexGatewayTimeout},
    {"Version Not Supported", result::kObexVersionNotSupported},
    {"Database Full", result::kObexDatabaseFull},
    {"Database Locked", result::kObexDatabaseLocked},
};

// Whether an error says the session (or obexd, or the bus) is gone rather
// than that the phone refused one request.
bool SessionLost(const BusError& error);

// The result code for an error of a request on a session; `otherwise` for an
// error that names no OBEX response.
LONG ObexResult(const BusError& error, LONG otherwise);
}  // namespace tessaro::bt
