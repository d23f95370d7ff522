#pragma once
#include <string>

#include "platform/com/Types.h"

// An OLE Automation date (days since 1899-12-30; the fraction is the time of
// day, counted away from zero for dates before the epoch) broken into fields.
class COleDateTime {
  public:
    enum DateTimeStatus { valid = 0, invalid = 1 };

    COleDateTime() = default;
    explicit COleDateTime(DATE date);
    COleDateTime(int year, int month, int day, int hour, int minute, int second);

    DateTimeStatus GetStatus() const { return status_; }
    DATE m_dt = 0;
    int GetYear() const { return year_; }
    int GetMonth() const { return month_; }
    int GetDay() const { return day_; }
    int GetHour() const { return hour_; }
    int GetMinute() const { return minute_; }
    int GetSecond() const { return second_; }

    // strftime conversions (%d %m %Y %H %M %S %y %b %a %p and the like).
    std::string Format(const char* format) const;
    // The locale's default form, as COleDateTime::Format() with no argument.
    std::string Format() const { return Format("%m/%d/%Y %H:%M:%S"); }

  private:
    DateTimeStatus status_ = valid;
    int year_ = 1899, month_ = 12, day_ = 30, hour_ = 0, minute_ = 0, second_ = 0;
};
