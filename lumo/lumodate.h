#pragma once

// Script dates: a calendar date and time of day held twice, as local and as
// universal time, in broken-down fields, with the local zone's offset in
// whole hours. The current time comes from the host's date callback once, at
// construction; there is no time base and no count since an epoch. Setters
// store what they are given and recompute the other record by the offset.
// Player thread only.

#include <cstdint>

#include "lumo/lumoobject.h"

class LumoDate : public LumoObject {
public:
    // Words of a time record, as the host's callback fills them.
    enum Field : int32_t { kSeconds, kMinutes, kHours, kUnused, kDate, kMonth, kYear, kMilliseconds, kFields };
    using Record = int32_t[kFields];

    // Each argument replaces the current local field; -1 keeps it.
    LumoDate(int32_t year = -1, int32_t month = -1, int32_t date = -1, int32_t hours = -1, int32_t minutes = -1,
             int32_t seconds = -1, int32_t milliseconds = -1);

    // The 37 members by exact name; a name equal to one only without regard
    // to case is reported and read as an ordinary property.
    LumoValue* GetNativeMember(LumoValue* context, const ZuString* name) override;
    // "Fri Mar 5 14:07:09 GMT+0100 2004" from the local record.
    void ToText(ZuString* out) const;

    const Record& Local() const { return mLocal; }
    const Record& Universal() const { return mUniversal; }
    int32_t ZoneOffset() const { return mnZoneOffset; }
    // A member's setter: stores `value` in the local or universal record and
    // recomputes the other one.
    void SetField(bool local, Field field, int32_t value);

    static bool IsLeapYear(int32_t year);
    static int32_t DaysInYear(int32_t year);
    // 28 to 31; a month outside 0-11 asserts and gives 31.
    static int32_t DaysInMonth(int32_t month, int32_t year);
    // 0 (Sunday) to 6, by the doomsday rule; any fields give a day in range.
    static int32_t DayOfWeek(int32_t year, int32_t month, int32_t date);
    // `to` takes `from` shifted back by `hours` (at most a day), carrying
    // across days, months and years; word 3 of `to` is left alone.
    static void ShiftRecord(const Record& from, Record& to, int32_t hours);
    // The zone offset of a local and a universal record, from their days of
    // the month and hours.
    static int32_t ZoneOffsetOf(const Record& local, const Record& universal);
    static void ReleaseStatics();

private:
    Record mLocal = {};
    Record mUniversal = {};
    int32_t mnZoneOffset = 0;
};
