#pragma once

// The pause menu's two tabs, and the data of the end-of-level scores.
//
// UIObjectiveScreen ("objective", movie "pause") serves its movie the
// current objectives' texts through a list that buttons 4 and 5 scroll,
// the four category names and the level's elapsed time, and sets seven
// data members for the movie.
//
// UIScoreScreen ("score", movie "score") grades the player's time,
// accuracy, disables and deaths against fixed targets; each of its four
// methods answers an object {points, tar, score, award}. The front end's
// "scoreseol" menu reads the same object.
//
// Main thread only: the methods run inside the player's update.
//
// Failures: "GetObjectiveText" and "GetCategoryText" without an integer
// argument are reported and answer undefined, and so does an index outside
// 1 to 4; metrics that are negative or not a number count as 0.

#include <cstdint>

#include "common/singleton.h"
#include "lumo_layer/lumoscreen.h"

class UIObjectiveScreen : public LumoScreen, public Singleton<UIObjectiveScreen> {
public:
    static constexpr int32_t NUM_MEMBERS = 10;
    static constexpr uint32_t NUM_LINES = 4;
    static constexpr uint32_t NUM_CATEGORIES = 4;
    static const char* const kCategories[NUM_CATEGORIES];
    struct DataMember {
        const char* name;
        const char* value;
    };
    static const DataMember kDataMembers[7];

    UIObjectiveScreen();
    ~UIObjectiveScreen() override = default;

    // The seven data members, "GetTime", "GetObjectiveText",
    // "GetCategoryText", then the screen's seven methods.
    void RegisterScriptMethods() override;
    void OnOpen() override;
    // Buttons 4 and 5 scroll; every button asks the movie to "UpdateText".
    void HandleInput(uint32_t controller, uint32_t button) override;

    int32_t GetScrollOffset() const { return m_ScrollOffset; }

    static LumoValue* ScriptGetTime(LumoValue* pThis, int32_t nArgs);
    static LumoValue* ScriptGetObjectiveText(LumoValue* pThis, int32_t nArgs);
    static LumoValue* ScriptGetCategoryText(LumoValue* pThis, int32_t nArgs);

private:
    int32_t m_ScrollOffset = 0;
};

class UIScoreScreen : public LumoScreen, public Singleton<UIScoreScreen> {
public:
    static constexpr int32_t NUM_METHODS = 4;
    static constexpr uint32_t TARGET_SECONDS = 120;
    static constexpr uint32_t TARGET_ACCURACY = 50;
    static constexpr uint32_t TARGET_DISABLES = 10;
    static constexpr uint32_t TARGET_DEATHS = 3;
    static constexpr int32_t AWARD_SCORE = 10000;

    UIScoreScreen();
    ~UIScoreScreen() override = default;

    // "GetTime", "GetAccuracy", "GetDisables", "GetPlayerDeaths", then the
    // screen's seven.
    void RegisterScriptMethods() override;
    // It listens to nothing.
    void HandleInput(uint32_t, uint32_t) override {}

    static LumoValue* ScriptGetTime(LumoValue* pThis, int32_t nArgs);
    static LumoValue* ScriptGetAccuracy(LumoValue* pThis, int32_t nArgs);
    static LumoValue* ScriptGetDisables(LumoValue* pThis, int32_t nArgs);
    static LumoValue* ScriptGetPlayerDeaths(LumoValue* pThis, int32_t nArgs);
};

// A metric read as a count: truncated, and 0 for a negative value or NaN.
uint32_t UIMetricCount(float value);
