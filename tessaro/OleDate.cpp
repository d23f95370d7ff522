/*
 * Turns a Unix time into local calendar fields, counts days from 30 December 1899 and adds the
 * time of day: local noon on 1 January 1900 gives 2.5.
 */
#include "tessaro/OleDate.h"

#include <chrono>

namespace tessaro {
DATE OleDateFromUnix(time_t seconds) {
    std::tm local{};
    // A time the C library cannot convert gives 0.
    if (localtime_r(&seconds, &local) == nullptr) return 0;
    using namespace std::chrono;
    const sys_days day = year{local.tm_year + 1900} /
                         month{static_cast<unsigned>(local.tm_mon + 1)} /
                         static_cast<unsigned>(local.tm_mday);
    const double days = static_cast<double>((day - sys_days{year{1899} / December / 30}).count());
    const double fraction = (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
    // Before the epoch the fraction counts away from zero.
    return days >= 0 ? days + fraction : days - fraction;
}
}  // namespace tessaro
