#pragma once

// The level's game clock: a date and time set from the entity's packet and
// advanced on every running tick by the game frame time times a scale (60 by
// default: a second of play is a minute of clock time). The fields the
// packet sets never change with time; only the tick count (1/1200 s) grows,
// with the part of a tick not yet counted carried over. The clock time is
// read in 64 bits. One instance at a time, reached through GetInstance; the
// zone renderer asks it for the time of day.
//
// In Debug and Release the manager adds the console command "TOD" (on,
// full, off, toggle; Ctrl+F12 types "TOD toggle"), which shows the clock as
// a one- or four-line retained display. The display state belongs to the
// command and outlives the manager; while no manager exists the lines are
// empty. Main thread only.

#include <cstdint>

#include "common/singleton.h"
#include "framework/core/entity/base.h"

struct TimeOfDay {
    int32_t year;
    int32_t days;
    int32_t hours;
    int32_t minutes;
    int32_t seconds;
};

class TimeOfDayManager : public Base, public Singleton<TimeOfDayManager> {
public:
    static const ClassID s_classId;  // "TimeOfDayManager"

    enum : uint32_t {
        TICKS_PER_SECOND = 1200,
        TICKS_PER_MINUTE = 60 * TICKS_PER_SECOND,
        TICKS_PER_HOUR = 60 * TICKS_PER_MINUTE,
        TICKS_PER_DAY = 24 * TICKS_PER_HOUR,

        CMD_Scale = 0,
        CMD_Year = 1,
        CMD_Day = 2,
        CMD_Hours = 3,
        CMD_Minutes = 4,
        CMD_Seconds = 5,
    };
    enum : int32_t { MAX_YEAR = 3000, MAX_DAY = 364 };
    static constexpr float kDefaultScale = 60.0f;

    explicit TimeOfDayManager(const AttributePacket* pPacket);
    ~TimeOfDayManager() override;

    // The manager, or null, without asserting.
    static TimeOfDayManager* GetInstance() { return GetSingletonPtr(); }

    void HandleAttributes(const AttributePacket* pPacket) override;
    // iMsgRunningTick: the game frame time times the scale.
    void HandleEvents(const CMsg& msg) override;

    // Each value clamped to its range; restarts the elapsed ticks.
    void SetTime(int32_t year, int32_t day, int32_t hours, int32_t minutes, int32_t seconds);
    // The stored year; the clock time split into whole days (never folded
    // into years), hours, minutes and seconds.
    void GetTime(TimeOfDay* pOut) const;
    // Whole seconds since midnight, 0-86399.
    uint32_t GetSecondsOfDay() const;
    // The clock time in ticks, in 64 bits.
    uint64_t GetClockTicks() const;
    float GetScale() const { return m_scale; }
    uint32_t GetTicks() const { return m_ticks; }
    // Adds clock seconds: whole ticks at once, the rest through the fraction.
    void Advance(float clockSeconds);

private:
    int32_t m_year = 1950;
    int32_t m_day = 0;
    int32_t m_hours = 0;
    int32_t m_minutes = 0;
    int32_t m_seconds = 0;
    float m_scale = kDefaultScale;
    uint32_t m_ticks = 0;
    float m_tickFraction = 0.0f;
};

#if !defined(HALDEN_FINAL)
// The "TOD" command's display state: 0 off, 1 one line, 2 four lines.
int32_t GetTimeOfDayDisplayState();
#endif
