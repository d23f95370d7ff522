#include "platform/ui/qt/DisplayProbe.h"

#include <xcb/xcb.h>

#include <memory>

namespace {
struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

// xcb's connection errors, as a person reads them.
struct ConnectionError {
    int code;
    const char* text;
};
constexpr ConnectionError kErrors[] = {
    {XCB_CONN_ERROR, "no X server there takes the connection"},
    {XCB_CONN_CLOSED_EXT_NOTSUPPORTED, "the X server lacks an extension it needs"},
    {XCB_CONN_CLOSED_MEM_INSUFFICIENT, "there was not enough memory to connect"},
    {XCB_CONN_CLOSED_REQ_LEN_EXCEED, "the X server refused a request's length"},
    {XCB_CONN_CLOSED_PARSE_ERR, "that is not a display name"},
    {XCB_CONN_CLOSED_INVALID_SCREEN, "the X server has no such screen"},
};
}  // namespace

std::optional<std::string> X11DisplayProblem(const std::string& display) {
    std::unique_ptr<xcb_connection_t, Disconnect> connection(xcb_connect(display.c_str(), nullptr));
    const int error = xcb_connection_has_error(connection.get());
    if (error == 0) return std::nullopt;
    std::string why = "the connection failed";
    for (const ConnectionError& e : kErrors)
        if (e.code == error) why = e.text;
    return "cannot connect to the display \"" + display + "\" (DISPLAY): " + why;
}
