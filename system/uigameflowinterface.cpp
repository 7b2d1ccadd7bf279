// The "gameflow" script object over the game-flow and objective managers.
#include "system/uigameflowinterface.h"

#include <cstring>

#include "common/assert.h"
#include "lumo/lumostring.h"
#include "modules/scoring/objectivemanager.h"
#include "system/gameflowdatabase.h"
#include "system/gameflowmanager.h"

// Lets movie scripts drive the game-flow and objective managers through static functions that
// RegisterMethods binds by name. The functions look their manager up on each call, and the
// selection lives in that manager, not here. A game has to be current before SelectMission accepts
// a number. GetMissionName alone returns something other than undefined.
const UIGameFlowInterface::GameMode UIGameFlowInterface::kGameModes[2] = {
    {"singleplayer", 0},
    {"multiplayer", 1},
};

void UIGameFlowInterface::RegisterMethods() {
    SetMember("SelectMode", NewNativeFunction(SelectMode));
    SetMember("SelectMission", NewNativeFunction(SelectMission));
    SetMember("GetMissionName", NewNativeFunction(GetMissionName));
    SetMember("ExecuteMission", NewNativeFunction(ExecuteMission));
    SetMember("ClearScore", NewNativeFunction(ClearScore));
}

LumoValue* UIGameFlowInterface::SelectMode(LumoValue*, int32_t nArgs) {
    LumoValue* value = nArgs > 0 ? GetParameter(0) : nullptr;
    if (value == nullptr) return GetUndefined();
    // The argument is compared as text whatever its script type, so a number or object simply
    // matches no mode and falls through to undefined.
    ZuString name;
    value->ToText(&name);
    for (const GameMode& mode : kGameModes) {
        if (std::strcmp(name.c_str(), mode.name) != 0) continue;
        GameFlowManager* man = GameFlowManager::GetSingletonPtr();
        ZU_CHECK(man != nullptr, GetUndefined());
        man->SelectGame(mode.game);
        break;
    }
    return GetUndefined();
}

LumoValue* UIGameFlowInterface::SelectMission(LumoValue*, int32_t nArgs) {
    GameFlowManager* pManager = GameFlowManager::GetSingletonPtr();
    ZU_CHECK(pManager != nullptr, GetUndefined());
    GameFlowManager& man = *pManager;
    ZU_CHECK(man.GetCurrentGame(), GetUndefined());
    LumoValue* value = nArgs > 0 ? GetParameter(0) : nullptr;
    if (value == nullptr) return GetUndefined();
    // Read as a float first: a number outside the int range or not a number
    // at all must not turn into a valid mission.
    const float number = value->ToFloat();
    // The negated test also catches NaN, for which every comparison is false. In a game of 5
    // missions, 4.9 passes and is cut to mission 4, while 5.0 and -0.5 are ignored.
    if (!(number >= 0.0f) || number >= static_cast<float>(man.GetCurrentGame()->NumMissions())) return GetUndefined();
    man.SelectMission(static_cast<int32_t>(number));
    return GetUndefined();
}

LumoValue* UIGameFlowInterface::GetMissionName(LumoValue*, int32_t) {
    GameFlowManager* man = GameFlowManager::GetSingletonPtr();
    // No manager and no current mission both end as undefined, without a report. A mission that
    // has no name gives an empty string instead, so a script can tell the two cases apart.
    const GameFlowEntry* mission = man != nullptr ? man->GetCurrentMission() : nullptr;
    if (mission == nullptr) return GetUndefined();
    const char* name = mission->GetName();
    return LumoNewString(name != nullptr ? name : "");
}

LumoValue* UIGameFlowInterface::ExecuteMission(LumoValue*, int32_t) {
    GameFlowManager* man = GameFlowManager::GetSingletonPtr();
    ZU_CHECK(man != nullptr, GetUndefined());
    man->Execute();
    return GetUndefined();
}

LumoValue* UIGameFlowInterface::ClearScore(LumoValue*, int32_t) {
    ObjectiveManager* objectives = ObjectiveManager::GetInstance();
    ZU_CHECK(objectives != nullptr, GetUndefined());
    objectives->ClearScore();
    return GetUndefined();
}
