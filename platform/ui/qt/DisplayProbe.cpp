/*
 * Finds out whether a display can be used by connecting to it and closing the connection again.
 * For X11, xcb connects and its error code becomes a sentence; for Wayland, a plugin must be found
 * in one of Qt's folders before the socket is tried.
 */
#include "platform/ui/qt/DisplayProbe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QLibraryInfo>
#include <QStringList>
#include <cstdlib>
#include <cstring>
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
    // xcb_connect returns an object even when it fails, so the error is asked for separately and
    // the object is released either way.
    std::unique_ptr<xcb_connection_t, Disconnect> connection(xcb_connect(display.c_str(), nullptr));
    const int error = xcb_connection_has_error(connection.get());
    if (error == 0) return std::nullopt;
    // Stays in place for an error code the table does not list.
    std::string why = "the connection failed";
    for (const ConnectionError& e : kErrors)
        if (e.code == error) why = e.text;
    return "cannot connect to the display \"" + display + "\" (DISPLAY): " + why;
}

namespace {
// The folders Qt looks for its platform plugins in.
QStringList PlatformPluginFolders() {
    QStringList folders;
    // Each folder is tried as given and with its platforms subfolder: "/a:/b" yields /a,
    // /a/platforms, /b and /b/platforms. Unset or empty variables add nothing.
    for (const char* variable : {"QT_QPA_PLATFORM_PLUGIN_PATH", "QT_PLUGIN_PATH"})
        if (const char* value = std::getenv(variable); value && *value)
            for (const QString& folder :
                 QString::fromLocal8Bit(value).split(':', Qt::SkipEmptyParts))
                folders << folder << folder + "/platforms";
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms";
    return folders;
}

bool WaylandPluginInstalled() {
    for (const QString& folder : PlatformPluginFolders())
        if (!QDir(folder).entryList({"libqwayland*.so"}, QDir::Files).isEmpty()) return true;
    return false;
}

bool WaylandSocketAnswers(const std::string& display) {
    // A name with a leading slash is a full path; "wayland-0" is looked up under XDG_RUNTIME_DIR
    // and fails without it.
    std::string path = display;
    if (!path.starts_with('/')) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime == nullptr || *runtime == '\0') return false;
        path = std::string(runtime) + "/" + display;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for its closing zero, which the copy below includes.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Being accepted is enough; no Wayland message is exchanged.
    const bool answered =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answered;
}
}  // namespace

bool WaylandDisplayUsable(const std::string& display) {
    // An empty name would otherwise turn into the path of the runtime folder itself.
    return !display.empty() && WaylandPluginInstalled() && WaylandSocketAnswers(display);
}
