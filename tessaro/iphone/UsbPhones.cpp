#include "tessaro/iphone/UsbPhones.h"

#include <usbmuxd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "tessaro/iphone/NoSigpipe.h"

namespace tessaro::iphone {
namespace {
struct ListFree {
    void operator()(usbmuxd_device_info_t* list) const { usbmuxd_device_list_free(&list); }
};
}  // namespace

std::optional<std::vector<std::string>> UsbPhones() {
    // A usbmuxd that goes away while asked must not take the host program
    // with it.
    NoSigpipe guard;
    usbmuxd_device_info_t* raw = nullptr;
    if (usbmuxd_get_device_list(&raw) < 0) return std::nullopt;
    const std::unique_ptr<usbmuxd_device_info_t, ListFree> list(raw);
    std::vector<std::string> out;
    // The list ends at an entry without a handle.
    for (const usbmuxd_device_info_t* entry = list.get(); entry && entry->handle > 0; ++entry) {
        const std::string udid(entry->udid, strnlen(entry->udid, sizeof entry->udid));
        if (entry->conn_type == CONNECTION_TYPE_USB &&
            std::find(out.begin(), out.end(), udid) == out.end())
            out.push_back(udid);
    }
    return out;
}
}  // namespace tessaro::iphone
