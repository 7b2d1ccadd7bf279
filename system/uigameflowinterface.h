#pragma once

// The front end's "gameflow" script object: the menus choose single-player
// or multiplayer, pick and start a mission, read the current mission's
// name and clear the score through its five methods. The player owns it
// once registered. Main thread only: the methods run inside the player's
// update.
//
// Failures: a mode name that is not "singleplayer" or "multiplayer"
// (compared exactly) and a mission number outside the current game are
// ignored; choosing a mission with no game selected, or calling with no
// game-flow or objective manager, is refused with a report.

#include <cstdint>

#include "lumo/lumoextobject.h"

class UIGameFlowInterface : public LumoExtObject {
public:
    static constexpr int32_t NUM_METHODS = 5;
    struct GameMode {
        const char* name;
        int32_t game;
    };
    static const GameMode kGameModes[2];

    UIGameFlowInterface() : LumoExtObject(NUM_METHODS) {}
    ~UIGameFlowInterface() override = default;

    const char* GetName() override { return "gameflow"; }
    // "SelectMode", "SelectMission", "GetMissionName", "ExecuteMission",
    // "ClearScore", in this order.
    void RegisterMethods() override;

    // (name): the game of the first mode whose name equals it.
    static LumoValue* SelectMode(LumoValue* pThis, int32_t nArgs);
    // (n): mission n of the current game when it has one.
    static LumoValue* SelectMission(LumoValue* pThis, int32_t nArgs);
    // The current mission's name, undefined without a mission.
    static LumoValue* GetMissionName(LumoValue* pThis, int32_t nArgs);
    // Runs the current mission, else the current menu.
    static LumoValue* ExecuteMission(LumoValue* pThis, int32_t nArgs);
    // The objective manager's scores and its level-played flag.
    static LumoValue* ClearScore(LumoValue* pThis, int32_t nArgs);
};
