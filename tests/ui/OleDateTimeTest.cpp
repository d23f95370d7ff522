/*
 * Checks COleDateTime in both directions between day counts and calendar fields: formatting a DATE
 * as text, building a DATE from fields, and marking unusable input invalid.
 */
#include <gtest/gtest.h>

#include "platform/ui/OleDateTime.h"

namespace {
TEST(OleDateTime, DatesOnBothSidesOfTheEpoch) {
    struct Case {
        DATE date;
        const char* text;
    };
    // Whole days count from 1899-12-30, so -1.25 is day -1 (the 29th) plus a quarter day forward,
    // 06:00. In the last case 0.00000001 of a day is under a millisecond short of midnight.
    const Case cases[] = {
        {0.0, "1899-12-30 00:00:00"},
        {2.5, "1900-01-01 12:00:00"},
        {-1.25, "1899-12-29 06:00:00"},  // the fraction counts away from zero
        {45000.75, "2023-03-15 18:00:00"},
        {36525.99999999, "2000-01-01 00:00:00"},  // rounds into the next day
    };
    for (const auto& c : cases)
        EXPECT_EQ(COleDateTime(c.date).Format("%Y-%m-%d %H:%M:%S"), c.text) << c.date;
}

TEST(OleDateTime, OutOfRangeIsInvalidAndFormatsEmpty) {
    for (DATE bad : {3e6, -7e5, std::numeric_limits<double>::quiet_NaN()}) {
        const COleDateTime t(bad);
        EXPECT_EQ(t.GetStatus(), COleDateTime::invalid);
        EXPECT_EQ(t.Format("%Y"), "");
    }
}

TEST(OleDateTime, FieldsMakeTheSameDate) {
    const COleDateTime t(2023, 3, 15, 18, 0, 0);
    EXPECT_DOUBLE_EQ(t.m_dt, 45000.75);
    EXPECT_EQ(COleDateTime(1899, 12, 29, 6, 0, 0).m_dt, -1.25);
    EXPECT_EQ(COleDateTime(2023, 2, 30, 0, 0, 0).GetStatus(), COleDateTime::invalid);
}
}  // namespace
