#pragma once
#include <ctime>

#include "platform/com/Types.h"

namespace tessaro {
// A file time as an OLE Automation date in local time, as a file manager
// shows it.
DATE OleDateFromUnix(time_t seconds);
}  // namespace tessaro
