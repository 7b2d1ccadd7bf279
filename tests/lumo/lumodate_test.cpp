/*
 * Tests a date object that holds two records of the same moment, one local and one universal, both
 * read from a fake host clock when it is built. The zone offset is worked out from those records,
 * and a setter on one record uses it to recompute the other. The clock must therefore be set
 * before a date is made, because a date does not follow later changes. Months count from 0 for
 * January and weekdays from 0 for Sunday, as numbers and in the name tables alike.
 */
#include "lumo/lumodate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumo/lumobuiltins.h"
#include "tests/lumo/lumobuiltins.h"
#include "tests/support/lumo_fake_clock.h"

namespace {

using Record = LumoDate::Record;

std::string Text(const LumoDate& d) {
    ZuString text;
    d.ToText(&text);
    return text.c_str();
}

// year-month-date hh:mm of one record.
std::string Fields(const Record& r) {
    char text[64];
    // The month is printed as stored, so "2005-0-1" means 1 January 2005.
    std::snprintf(text, sizeof text, "%d-%d-%d %02d:%02d", r[LumoDate::kYear], r[LumoDate::kMonth],
                  r[LumoDate::kDate], r[LumoDate::kHours], r[LumoDate::kMinutes]);
    return text;
}

class LumoDateTest : public test::LumoBuiltinsTest {
protected:
    LumoDateTest() {
        // 5 March 2004, 14:07:09.250 local, an hour ahead of universal time.
        clock.Set(2004, 2, 5, 14, 7, 9, 250, 1);
    }
    // Runs after TearDown, when the dates that use the shared member functions have been released.
    ~LumoDateTest() override { LumoReleaseBuiltinStatics(); }
    // An argument of -1 means not given, and that field keeps the clock's value. The test holds
    // one reference to the date until TearDown.
    LumoDate* Make(int year = -1, int month = -1, int date = -1, int hours = -1, int minutes = -1) {
        LumoDate* d = new LumoDate(year, month, date, hours, minutes);
        d->AddRef();
        made.push_back(d);
        return d;
    }
    void TearDown() override {
        // The dates are let go before the base fixture is taken down, while what it provides still
        // stands.
        for (LumoDate* d : made) {
            d->DestroyGCPointers();
            d->Release();
        }
        test::LumoBuiltinsTest::TearDown();
    }
    std::vector<LumoDate*> made;
    test::LumoFakeClock clock;
};

TEST_F(LumoDateTest, TheZoneOffsetComesFromTheTwoRecordsDaysAndHours) {
    // The offset is the local hour minus the universal hour, corrected by 24 when the days differ.
    // Local day 6 at 0 against universal day 5 at 23 gives 0 - 23 + 24 = 1. A day 1 facing a day
    // 29 or 31 is taken as the later one, so 2 - 21 + 24 = 5.
    struct Case {
        const char* name;
        int localDate, localHours, universalDate, universalHours;
        int offset;
        const char* zone;
    } cases[] = {
        {"an hour ahead", 5, 14, 5, 13, 1, "GMT+0100"},
        {"an hour behind", 5, 12, 5, 13, -1, "GMT-0100"},
        {"the same hour", 5, 13, 5, 13, 0, "GMT+0000"},
        {"ahead across midnight", 6, 0, 5, 23, 1, "GMT+0100"},
        {"behind across midnight", 5, 23, 6, 0, -1, "GMT-0100"},
        // Across a month's end the smaller day is the next one.
        {"ahead across a month's end", 1, 0, 31, 23, 1, "GMT+0100"},
        {"behind across a month's end", 31, 23, 1, 0, -1, "GMT-0100"},
        {"five ahead across a month's end", 1, 2, 29, 21, 5, "GMT+0500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both records get the same month even in the month's end cases, so the result rests on
        // days and hours alone.
        test::LumoFakeClock::SetRecord(clock.local, 2004, 2, c.localDate, c.localHours, 30);
        test::LumoFakeClock::SetRecord(clock.universal, 2004, 2, c.universalDate, c.universalHours, 30);
        LumoDate* d = Make();
        EXPECT_EQ(d->ZoneOffset(), c.offset);
        // The script sees minutes without a sign: offsets of 1 and -1 both give 60.
        EXPECT_EQ(Call(d, "getTimezoneOffset"), "Integer:" + std::to_string(std::abs(c.offset) * 60));
        EXPECT_NE(Text(*d).find(c.zone), std::string::npos) << Text(*d);
    }
    // Two clock calls per date, one for each record. Reading the offset and the text afterwards
    // asks the clock nothing more.
    EXPECT_EQ(clock.calls, 2 * int(std::size(cases)));
}

TEST_F(LumoDateTest, SettersRecomputeTheOtherRecordAcrossDaysMonthsAndYears) {
    struct Case {
        const char* name;
        int offset;
        bool local;  // which record the fields are set on
        int year, month, date, hours;
        // Universal time is local time minus the offset. With offset 5, 02:30 on 10 May becomes -3
        // hours, which is 21:30 on 9 May. With offset -1, 23:30 on 31 December becomes hour 24 and
        // carries through day, month and year to 1 January 2005.
        const char* other;
    } cases[] = {
        {"back into the next year", -1, true, 2004, 11, 31, 23, "2005-0-1 00:30"},
        {"forward into a leap day", 1, true, 2004, 2, 1, 0, "2004-1-29 23:30"},
        {"forward into the day before", 5, true, 2004, 4, 10, 2, "2004-4-9 21:30"},
        {"universal back into the last year", 1, false, 2005, 0, 1, 23, "2005-0-2 00:30"},
        {"universal into the year before", -1, false, 2005, 0, 1, 0, "2004-11-31 23:30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The local hour is 12 plus the offset, so both records start on the same day. The 30
        // minutes seen in the expected texts come from here.
        clock.Set(2004, 2, 5, 12 + c.offset, 30, 0, 0, c.offset);
        LumoDate* d = Make();
        ASSERT_EQ(d->ZoneOffset(), c.offset);
        const char* prefix = c.local ? "set" : "setUTC";
        EXPECT_EQ(Call(d, (std::string(prefix) + "FullYear").c_str(), {I(c.year), I(c.month), I(c.date)}), "Integer:0");
        EXPECT_EQ(Call(d, (std::string(prefix) + "Hours").c_str(), {I(c.hours)}), "Integer:0");
        // Looks at the record that was not written to, since that is the one the setters had to
        // derive.
        EXPECT_EQ(Fields(c.local ? d->Universal() : d->Local()), c.other);
    }
}

TEST_F(LumoDateTest, DaysOfTheWeekByTheDoomsdayRule) {
    struct Case {
        int year, month, date, day;
    } cases[] = {
        {2000, 0, 1, 6}, {1776, 6, 4, 4}, {1500, 0, 1, 1}, {2004, 1, 29, 0}, {2004, 2, 5, 5}, {1900, 1, 28, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LumoDate::DayOfWeek(c.year, c.month, c.date), c.day) << c.year << "-" << c.month << "-" << c.date;
    }
    // Fields out of range still name a day of the week.
    for (const Case& c : {Case{2004, 13, 5, 0}, Case{2004, -5, 0, 0}, Case{-7, 2, 40, 0}, Case{2004, 2, -100, 0}}) {
        const int day = LumoDate::DayOfWeek(c.year, c.month, c.date);
        // The remainder of a negative number is negative in C++, so the result has to be brought
        // back into 0 to 6.
        EXPECT_TRUE(day >= 0 && day <= 6) << day;
    }
    EXPECT_TRUE(LumoDate::IsLeapYear(2000));
    EXPECT_FALSE(LumoDate::IsLeapYear(1900));
    EXPECT_EQ(LumoDate::DaysInYear(2004), 366);
    EXPECT_EQ(LumoDate::DaysInYear(2003), 365);
    EXPECT_EQ(LumoDate::DaysInMonth(1, 2004), 29);
    EXPECT_EQ(LumoDate::DaysInMonth(1, 1900), 28);
    EXPECT_EQ(LumoDate::DaysInMonth(10, 2004), 30);
    // Months end at 11. Month 12 is reported and still answers 31.
    EXPECT_EQ(LumoDate::DaysInMonth(12, 2004), 31);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"0"}));
    player.ClearRecords();
}

TEST_F(LumoDateTest, ConstructionKeepsWhatIsNotGivenAndMembersReadTheRecords) {
    LumoDate* now = Make();
    EXPECT_EQ(Text(*now), "Fri Mar 5 14:07:09 GMT+0100 2004");
    const struct {
        const char* member;
        const char* value;
    } reads[] = {
        {"getDate", "Integer:5"},          {"getDay", "Integer:5"},          {"getFullYear", "Integer:2004"},
        {"getHours", "Integer:14"},        {"getMilliseconds", "Integer:250"}, {"getMinutes", "Integer:7"},
        {"getMonth", "Integer:2"},         {"getSeconds", "Integer:9"},      {"getTime", "Integer:0"},
        {"getUTCHours", "Integer:13"},     {"getUTCDay", "Integer:5"},       {"getUTCFullYear", "Integer:2004"},
        {"getYear", "Integer:104"},        {"UTC", "undefined"},
        {"toString", "String:Fri Mar 5 14:07:09 GMT+0100 2004"},
    };
    // With the clock at 14:07 and an offset of 1, the universal hour is 13. getYear counts from
    // 1900, so 2004 gives 104.
    for (const auto& r : reads) EXPECT_EQ(Call(now, r.member), r.value) << r.member;

    // 29 February 2004 at the current time of day, a Sunday.
    LumoDate* leap = Make(2004, 1, 29);
    EXPECT_EQ(Call(leap, "getDay"), "Integer:0");
    EXPECT_EQ(Call(leap, "getHours"), "Integer:14");
    EXPECT_EQ(Text(*leap), "Sun Feb 29 14:07:09 GMT+0100 2004");

    // setYear stores the year as given; setTime keeps the date; a setter
    // without an argument changes nothing.
    EXPECT_EQ(Call(now, "setYear", {I(99)}), "Integer:0");
    // No century is added: the year is 99, not 1999.
    EXPECT_EQ(Call(now, "getFullYear"), "Integer:99");
    EXPECT_EQ(Call(now, "setTime", {I(12345)}), "Integer:0");
    EXPECT_EQ(Call(now, "setMonth"), "undefined");
    EXPECT_EQ(Call(now, "setMonth", {I(6)}), "Integer:0");
    EXPECT_EQ(Call(now, "setDate", {I(4)}), "Integer:0");
    // The weekday is worked out for the year 99 itself, where 4 July is a Saturday; in 1999 it was
    // a Sunday. "Jly" is the table's own spelling.
    EXPECT_EQ(Text(*now), "Sat Jly 4 14:07:09 GMT+0100 99");
    // Stored unchanged, and read through the name tables without leaving them.
    EXPECT_EQ(Call(now, "setMonth", {I(13)}), "Integer:0");
    EXPECT_EQ(Call(now, "getMonth"), "Integer:13");
    // Characters 4 to 6 hold the month name after "Sat " or the like. Month 13 wraps to entry 1,
    // Feb, and -1 wraps to entry 11, Dec.
    EXPECT_EQ(Text(*now).substr(4, 3), "Feb");
    EXPECT_EQ(Call(now, "setMonth", {I(-1)}), "Integer:0");
    EXPECT_EQ(Text(*now).substr(4, 3), "Dec");
}

TEST_F(LumoDateTest, MembersAreSharedAndNamesInTheWrongCaseAreReported) {
    LumoDate* a = Make();
    LumoDate* b = Make();
    const ZuString getDate("getDate"), wrong("GetDate"), other("getDates");
    EXPECT_EQ(a->GetNativeMember(a, &getDate), b->GetNativeMember(b, &getDate));
    EXPECT_EQ(a->GetNativeMember(a, &wrong), nullptr);
    EXPECT_EQ(a->GetNativeMember(a, &other), nullptr);
    // A name that differs in case alone is still refused, but with a message and one report. The
    // unknown "getDates" is refused silently.
    EXPECT_NE(player.Printed().find("LumoDate: Incorrect case for 'GetDate'.\n"), std::string::npos);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"0"}));
    player.ClearRecords();
    // A member of another kind of value reads nothing of it.
    LumoValue* function = a->GetNativeMember(a, &getDate);
    EXPECT_EQ(Call(S("text"), "getDate"), "<no member>");
    EXPECT_NE(function, nullptr);
}

TEST_F(LumoDateTest, WithoutAHostClockADateReadsZeroes) {
    // Cleared before the date is made, because construction is when the clock is read.
    gLumoFuncs.pfnGetDateTime = nullptr;  // a host without a date callback
    LumoDate* d = Make();
    EXPECT_EQ(Fields(d->Local()), "0-0-0 00:00");
    EXPECT_EQ(d->ZoneOffset(), 0);
    // Year 0, month 0, day 0 is no real date, so the expected weekday is taken from the same
    // calculation and not written out.
    EXPECT_EQ(Call(d, "getDay"), "Integer:" + std::to_string(LumoDate::DayOfWeek(0, 0, 0)));
}

TEST_F(LumoDateTest, ScriptsMakeDatesWithNewAndReadThemAsText) {
    // d = new Date(2004, 6, 4); d.getDay() + " " + d
    test::LumoProgram& p = Assemble([](lumoasm::ActionAssembler& a) {
        using lumoasm::Constant;
        // Values are pushed in reverse order of use: the variable's name waits at the bottom, then
        // come day, month and year, the argument count 3, and the class name on top.
        a.Push({Constant::Str("d"), Constant::Int(4), Constant::Int(6), Constant::Int(2004), Constant::Int(3),
                Constant::Str("Date")})
            .Op(0x40)
            .Op(0x1D);
        // The 0 is the argument count for getDay, pushed ahead of the object and the method name.
        a.Push({Constant::Int(0), Constant::Str("d")}).Op(0x1C).Push({Constant::Str("getDay")}).Op(0x52);
        a.Push({Constant::Str(" ")}).Op(0x47);
        a.Push({Constant::Str("d")}).Op(0x1C).Op(0x47).End();
    });
    ASSERT_TRUE(p.bound);
    // 4 July 2004 is a Sunday, so getDay contributes "0" ahead of the space and the date's text.
    // The time of day was not given and comes from the clock.
    EXPECT_EQ(Result(p, stage.GetLevel(0)), "String:0 Sun Jly 4 14:07:09 GMT+0100 2004");
}

}  // namespace
