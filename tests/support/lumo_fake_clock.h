#pragma once

// A host clock for the UI script engine's dates: while it lives, the
// player's date callback answers its two records (local and universal time:
// seconds, minutes, hours, an unused word, date, month, year, milliseconds)
// and counts the calls; it takes the callback away when it goes.

#include <cstdint>

#include "lumo/lumoplayer.h"

namespace test {

class LumoFakeClock {
public:
    LumoFakeClock() {
        s_clock = this;
        gLumoFuncs.pfnGetDateTime = Answer;
    }
    ~LumoFakeClock() {
        gLumoFuncs.pfnGetDateTime = nullptr;
        s_clock = nullptr;
    }
    LumoFakeClock(const LumoFakeClock&) = delete;
    LumoFakeClock& operator=(const LumoFakeClock&) = delete;

    // Sets both records: local time `offset` hours ahead of universal time,
    // on the same day (the hours must allow it).
    void Set(int32_t year, int32_t month, int32_t date, int32_t hours, int32_t minutes, int32_t seconds = 0,
             int32_t milliseconds = 0, int32_t offset = 0) {
        SetRecord(local, year, month, date, hours, minutes, seconds, milliseconds);
        SetRecord(universal, year, month, date, hours - offset, minutes, seconds, milliseconds);
    }
    static void SetRecord(int32_t (&r)[8], int32_t year, int32_t month, int32_t date, int32_t hours,
                          int32_t minutes, int32_t seconds = 0, int32_t milliseconds = 0) {
        r[0] = seconds;
        r[1] = minutes;
        r[2] = hours;
        r[4] = date;
        r[5] = month;
        r[6] = year;
        r[7] = milliseconds;
    }

    int32_t local[8] = {};
    int32_t universal[8] = {};
    int calls = 0;

private:
    static void Answer(uint32_t* record, int32_t isLocal) {
        if (!s_clock) return;
        ++s_clock->calls;
        const int32_t* now = isLocal ? s_clock->local : s_clock->universal;
        for (int i = 0; i < 8; ++i) record[i] = static_cast<uint32_t>(now[i]);
    }
    static inline LumoFakeClock* s_clock = nullptr;
};

}  // namespace test
