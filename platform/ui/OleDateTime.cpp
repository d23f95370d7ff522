/*
 * Converts both ways between an OLE date number and calendar fields, and prints the fields through
 * strftime. The constructors store the fields, and the getters and Format read only those, so a
 * later write to the public m_dt does not change them. Rejected input sets the status to invalid
 * and leaves the fields at their defaults, and Format then returns empty text.
 */
#include "platform/ui/OleDateTime.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace {
using namespace std::chrono;
constexpr sys_days kEpoch = sys_days{year{1899} / December / 30};
// The range OLE Automation accepts: years 100 to 9999.
constexpr double kMinDate = -657434.0;
constexpr double kMaxDate = 2958465.99999;
}  // namespace

COleDateTime::COleDateTime(DATE date) : m_dt(date) {
    // The finite test is needed because NaN compares false with both limits and would otherwise
    // pass.
    if (!std::isfinite(date) || date < kMinDate || date > kMaxDate) {
        status_ = invalid;
        return;
    }
    // The whole part is the day and the size of the rest is the time: -1.25 gives day -1 and 0.25
    // * 86400 = 21600 seconds, so 1899-12-29 06:00:00.
    double whole = std::trunc(date);
    long long seconds = std::llround(std::fabs(date - whole) * 86400.0);
    if (seconds >= 86400) {  // rounding reached midnight of the next day
        seconds -= 86400;
        whole += date < 0 ? -1 : 1;
    }
    const year_month_day ymd{kEpoch + days{static_cast<long long>(whole)}};
    year_ = static_cast<int>(ymd.year());
    month_ = static_cast<int>(static_cast<unsigned>(ymd.month()));
    day_ = static_cast<int>(static_cast<unsigned>(ymd.day()));
    hour_ = static_cast<int>(seconds / 3600);
    minute_ = static_cast<int>(seconds / 60 % 60);
    second_ = static_cast<int>(seconds % 60);
}

COleDateTime::COleDateTime(int y, int mo, int d, int h, int mi, int s) {
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)},
                             day{static_cast<unsigned>(d)}};
    if (!ymd.ok() || y < 100 || y > 9999 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 ||
        s > 59) {
        status_ = invalid;
        return;
    }
    year_ = y, month_ = mo, day_ = d, hour_ = h, minute_ = mi, second_ = s;
    const double dayNumber = static_cast<double>((sys_days{ymd} - kEpoch).count());
    const double fraction = (h * 3600 + mi * 60 + s) / 86400.0;
    // The time moves the number away from zero: day -1 at 06:00 is -1.25, not -0.75.
    m_dt = dayNumber >= 0 ? dayNumber + fraction : dayNumber - fraction;
}

std::string COleDateTime::Format(const char* format) const {
    if (status_ != valid || format == nullptr) return {};
    std::tm tm{};
    tm.tm_year = year_ - 1900;
    tm.tm_mon = month_ - 1;
    tm.tm_mday = day_;
    tm.tm_hour = hour_;
    tm.tm_min = minute_;
    tm.tm_sec = second_;
    const weekday wd{sys_days{year{year_} / month{static_cast<unsigned>(month_)} /
                              day{static_cast<unsigned>(day_)}}};
    tm.tm_wday = static_cast<int>(wd.c_encoding());
    char buffer[256];
    // strftime returns 0 when the result does not fit, so over-long output becomes empty text.
    const size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
    return std::string(buffer, n);
}
