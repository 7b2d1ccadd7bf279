/*
 * Keeps a date as two records, local and universal time, tied together by a zone offset in whole
 * hours. The constructor fills both from the host clock, finds the offset, applies the given
 * fields to the local record and derives the universal one again. After that, a setter writes one
 * record and SetField rebuilds the other from it, so getters can read either without converting.
 * Script calls arrive through GetNativeMember, which turns a name into a numeric id; that id
 * selects an instance of the Member template and its slot in a method cache shared by the dates.
 */
#include "lumo/lumodate.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "lumo/lumobuiltins.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumonativefunction.h"
#include "lumo/lumonativehash.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumostring.h"
#include "lumo/lumovaluepools.h"

namespace {

constexpr int32_t kMembers = 37;
// Indexed directly by keyword code, hence one slot more than there are members; code 0 has no
// member.
LumoNativeFunction* g_methods[kMembers + 1] = {};

constexpr const char* kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jly", "Aug", "Sep", "Oct", "Nov", "Dec"};

// x modulo m, never negative.
int32_t Wrap(int32_t x, int32_t m) {
    // In C++ the remainder takes the sign of x: -1 % 12 is -1, which the correction turns into 11.
    const int32_t r = x % m;
    return r < 0 ? r + m : r;
}

LumoDate* Receiver(LumoValue* self) { return self && self->isDate() ? static_cast<LumoDate*>(self) : nullptr; }

// What a getter reads: the field of one record, or a value made of the date.
template <int32_t Id>
int32_t Read(const LumoDate& d) {
    using F = LumoDate::Field;
    const LumoDate::Record& l = d.Local();
    const LumoDate::Record& u = d.Universal();
    switch (Id) {
        case 1: return l[F::kDate];
        // The weekday is not stored but worked out from the record at each read.
        case 2: return LumoDate::DayOfWeek(l[F::kYear], l[F::kMonth], l[F::kDate]);
        case 3: return l[F::kYear];
        case 4: return l[F::kHours];
        case 5: return l[F::kMilliseconds];
        case 6: return l[F::kMinutes];
        case 7: return l[F::kMonth];
        case 8: return l[F::kSeconds];
        case 9: return 0;
        case 10: return std::abs(d.ZoneOffset()) * 60;
        case 11: return u[F::kDate];
        case 12: return LumoDate::DayOfWeek(u[F::kYear], u[F::kMonth], u[F::kDate]);
        case 13: return u[F::kYear];
        case 14: return u[F::kHours];
        case 15: return u[F::kMilliseconds];
        case 16: return u[F::kMinutes];
        case 17: return u[F::kMonth];
        case 18: return u[F::kSeconds];
        // The year counted from 1900, so 2024 reads as 124.
        case 19: return l[F::kYear] - 1900;
        default: return 0;
    }
}

// Which record and field a setter writes (ids 20 to 35, 27 aside).
struct Target {
    bool local;
    LumoDate::Field field;
};
// Evaluated at compile time in Member, so each setter is built for one fixed record and field.
constexpr Target TargetOf(int32_t id) {
    using F = LumoDate::Field;
    switch (id) {
        case 20: return {true, F::kDate};
        case 21: return {true, F::kYear};
        case 22: return {true, F::kHours};
        case 23: return {true, F::kMilliseconds};
        case 24: return {true, F::kMinutes};
        case 25: return {true, F::kMonth};
        case 26: return {true, F::kSeconds};
        case 28: return {false, F::kDate};
        case 29: return {false, F::kYear};
        case 30: return {false, F::kHours};
        case 31: return {false, F::kMilliseconds};
        case 32: return {false, F::kMinutes};
        case 33: return {false, F::kMonth};
        case 34: return {false, F::kSeconds};
        default: return {true, F::kYear};  // 35, setYear: the full year as given
    }
}

// Index 0 is the first argument of the call, index 1 the second.
int32_t IntArg(int32_t i) { return gLumoActionInterpreter.stack.Peek(i)->ToNumber(); }

template <int32_t Id>
LumoValue* Member(LumoValue* self, int32_t nArgs) {
    LumoDate* date = Receiver(self);
    // A method called on something other than a date gives undefined and touches nothing.
    if (!date) return gpUndefinedValue;
    if constexpr (Id <= 19) {
        return LumoNewInteger(Read<Id>(*date));
    } else if constexpr (Id == 27) {
        return LumoNewInteger(0);  // setTime keeps the date
    } else if constexpr (Id == 36) {
        ZuString text;
        date->ToText(&text);
        LumoValue* value = LumoNewString(text.c_str());
        return value ? value : gpUndefinedValue;
    } else if constexpr (Id == 37) {
        return gpUndefinedValue;
    } else {
        // Setters read only the arguments the call has.
        const int32_t n = std::min(nArgs, gLumoActionInterpreter.stack.GetSize());
        if (n < 1) return gpUndefinedValue;
        constexpr Target target = TargetOf(Id);
        date->SetField(target.local, target.field, IntArg(0));
        // Only the two full-year setters go on to an optional month and day; setYear stops after
        // the year.
        if constexpr (Id == 21 || Id == 29) {
            if (n > 1) date->SetField(target.local, LumoDate::kMonth, IntArg(1));
            if (n > 2) date->SetField(target.local, LumoDate::kDate, IntArg(2));
        }
        return LumoNewInteger(0);
    }
}

template <int32_t... Ids>
constexpr LumoNativeCallback CallbackOf(int32_t id, std::integer_sequence<int32_t, Ids...>) {
    // Instantiates Member for ids 0 to 37, so that an id known only at run time can pick its
    // callback by index. The id must lie in that range.
    constexpr LumoNativeCallback table[] = {Member<Ids>...};
    return table[id];
}

// The host's current time into a record; all zero without a callback.
void ReadClock(LumoDate::Record& record, int32_t local) {
    if (!gLumoFuncs.pfnGetDateTime) return;
    uint32_t words[LumoDate::kFields] = {};
    gLumoFuncs.pfnGetDateTime(words, local);
    // The host has to fill the words in the order of LumoDate::Field, because they are copied by
    // index.
    for (int32_t i = 0; i < LumoDate::kFields; ++i) record[i] = static_cast<int32_t>(words[i]);
}

}  // namespace

LumoDate::LumoDate(int32_t year, int32_t month, int32_t date, int32_t hours, int32_t minutes, int32_t seconds,
                   int32_t milliseconds)
    : LumoObject(LumoVFT_Date) {
    ReadClock(mLocal, 1);
    ReadClock(mUniversal, 0);
    // The offset must be taken while both records still hold the clock's readings; once given
    // fields overwrite the local one, the two no longer describe the same moment.
    mnZoneOffset = ZoneOffsetOf(mLocal, mUniversal);
    const struct {
        Field field;
        int32_t value;
    } given[] = {{kYear, year},       {kMonth, month},     {kDate, date},          {kHours, hours},
                 {kMinutes, minutes}, {kSeconds, seconds}, {kMilliseconds, milliseconds}};
    for (const auto& g : given)
        if (g.value != -1) mLocal[g.field] = g.value;
    ShiftRecord(mLocal, mUniversal, mnZoneOffset);
}

// Gives local minus universal time in hours, ignoring minutes. Local day 31 at 22h against
// universal day 1 at 3h: the universal day becomes 32, and 22 - (3 + 24) gives -5. Local day 1 at
// 1h against universal day 31 at 22h gives (24 - 22) + 1 = 3.
int32_t LumoDate::ZoneOffsetOf(const Record& l, const Record& u) {
    int32_t ld = l[kDate], ud = u[kDate];
    // Across a month's end the days of the month are far apart: the smaller
    // one is then the next day, not the earlier.
    if (ld - ud > 1) ud = ld + 1;
    else if (ud - ld > 1) ld = ud + 1;
    if (ud < ld || (ud == ld && u[kHours] < l[kHours]))
        return ud < ld ? (24 - u[kHours]) + l[kHours] : l[kHours] - u[kHours];
    if (ld < ud || (ld == ud && l[kHours] < u[kHours]))
        return ld < ud ? l[kHours] - (u[kHours] + 24) : l[kHours] - u[kHours];
    return 0;
}

// 2024 and 2000 are leap years, 1900 is not.
bool LumoDate::IsLeapYear(int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int32_t LumoDate::DaysInYear(int32_t year) { return IsLeapYear(year) ? 366 : 365; }

// Months count from 0, so 1 is February.
int32_t LumoDate::DaysInMonth(int32_t month, int32_t year) {
    switch (month) {
        case 0: case 2: case 4: case 6: case 7: case 9: case 11: return 31;
        case 3: case 5: case 8: case 10: return 30;
        case 1: return IsLeapYear(year) ? 29 : 28;
        default: LUMO_ASSERT_MSG(false, "0"); return 31;
    }
}

// Uses the doomsday rule: certain dates in each month share one weekday within a year. For 15
// March 2024 the century anchor is 2, and (2 + 24 + 6) % 7 gives 4; March's reference day is the
// 7th, 8 days earlier, which adds 1. The result 5 is Friday, with 0 as Sunday.
int32_t LumoDate::DayOfWeek(int32_t year, int32_t month, int32_t date) {
    static constexpr int32_t kAnchors[4] = {3, 2, 0, 5};
    static constexpr int32_t kDoomsdays[12] = {31, 28, 7, 4, 9, 6, 11, 8, 5, 10, 7, 12};
    const int32_t anchor = kAnchors[Wrap(year / 100 - 19, 4)];
    const int32_t yy = Wrap(year, 100);
    const int32_t yearDay = (anchor + yy + yy / 4) % 7;
    const int32_t m = Wrap(month, 12);
    // In leap years the reference days of January and February fall one day later.
    const int32_t monthDay = kDoomsdays[m] + (m < 2 && IsLeapYear(year) ? 1 : 0);
    return (Wrap(date - monthDay, 7) + yearDay) % 7;
}

// Writes s minus shift hours into d, carrying at most one day. 31 December 22h with shift -5 gives
// hour 27, which becomes 3h on 1 January of the next year.
void LumoDate::ShiftRecord(const Record& s, Record& d, int32_t shift) {
    d[kYear] = s[kYear];
    d[kMonth] = s[kMonth];
    d[kDate] = s[kDate];
    const int32_t hours = s[kHours] - shift;
    if (hours >= 24) {
        d[kHours] = hours % 24;
        const int32_t days = DaysInMonth(d[kMonth], d[kYear]);
        if (++d[kDate] > days) {
            d[kDate] = 1;
            if (++d[kMonth] > 11) {
                d[kMonth] = 0;
                ++d[kYear];
            }
        }
    } else if (hours < 0) {
        d[kHours] = hours + 24;
        if (--d[kDate] < 1) {
            // Month and year must step back before DaysInMonth is asked, as the new day is the
            // last one of the earlier month: from 1 March 2024 it is 29 February.
            if (--d[kMonth] < 0) {
                d[kMonth] = 11;
                --d[kYear];
            }
            d[kDate] = DaysInMonth(d[kMonth], d[kYear]);
        }
    } else {
        d[kHours] = hours;
    }
    d[kMinutes] = s[kMinutes];
    d[kSeconds] = s[kSeconds];
    d[kMilliseconds] = s[kMilliseconds];
}

void LumoDate::SetField(bool local, Field field, int32_t value) {
    if (local) {
        mLocal[field] = value;
        ShiftRecord(mLocal, mUniversal, mnZoneOffset);
    } else {
        mUniversal[field] = value;
        // Universal time is local time minus the offset, so the way back needs the offset negated.
        ShiftRecord(mUniversal, mLocal, -mnZoneOffset);
    }
}

void LumoDate::ToText(ZuString* out) const {
    if (!out) return;
    const Record& l = mLocal;
    char text[128];
    // Gives, for example, "Fri Mar 15 09:05:00 GMT+0200 2024". The sign is printed apart from the
    // absolute offset so that the hours keep two digits.
    std::snprintf(text, sizeof text, "%s %s %d %02d:%02d:%02d GMT%s%02d00 %d",
                  kDayNames[DayOfWeek(l[kYear], l[kMonth], l[kDate])], kMonthNames[Wrap(l[kMonth], 12)], l[kDate],
                  l[kHours], l[kMinutes], l[kSeconds], mnZoneOffset >= 0 ? "+" : "-", std::abs(mnZoneOffset),
                  l[kYear]);
    *out = text;
}

LumoValue* LumoDate::GetNativeMember(LumoValue*, const ZuString* name) {
    if (!name) return nullptr;
    const uint32_t length = name->GetLength();
    const LumoKeyword* hit =
        length >= 3 && length <= 18 ? gLumoDateKeywords.Lookup(name->c_str(), length) : nullptr;
    if (hit) {
        // The code indexes both the cache and the callback table, so keyword codes must stay
        // within 0 to kMembers.
        return LumoCachedMethod(g_methods[hit->code],
                                CallbackOf(hit->code, std::make_integer_sequence<int32_t, kMembers + 1>{}));
    }
    LumoReportIncorrectCase(gLumoDateKeywords, *name, "LumoDate: Incorrect case for '%s'.\n");
    return nullptr;
}

// Covers slot 0 too, matching the size of the array.
void LumoDate::ReleaseStatics() { LumoReleaseCachedMethods(g_methods, kMembers + 1); }
