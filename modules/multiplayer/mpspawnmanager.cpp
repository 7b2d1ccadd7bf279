// MPSpawnManager: its lists and the weighted choice.
#include "modules/multiplayer/mpspawnmanager.h"

#include "common/report.h"
#include "framework/core/simmanager/simmanager.h"
#include "modules/checkpoint/multiplayersettings.h"
#include "modules/utils/guidcommand.h"
#include "modules/vehicleai/randomfloat.h"

// Turns numbered commands into a table of GUIDs and weights by weapon class and slot, then draws
// from one row of it. CountObjects fixes how much of a row is in use, and both TotalWeight and
// ChooseWeighted rely on it, so the draw and its total cover the same slots. ChooseObject picks
// the row from the game's weapon set and tells its caller whether an empty answer allows another
// source.
const ClassID MPSpawnManager::s_classId = "MPSpawnManager";

namespace {

constexpr uint32_t kSpawnReport = 1;  // Sim, information

// Report lines and weight checks by command / 2, as the level tools name them.
constexpr const char* kObjectReports[MPSpawnManager::NUM_COMMANDS / 2] = {
    "m_object[PISTOLS][OBJECT_1]: %s\n",
    "m_object[PISTOLS][OBJECT_2]: %s\n",
    "m_object[PISTOLS][OBJECT_3]: %s\n",
    "m_object[PISTOLS][OBJECT_4]: %s\n",
    "m_object[SNIPER_AND_ROCKETS][OBJECT_1]: %s\n",
    "m_object[SNIPER_AND_ROCKETS][OBJECT_2]: %s\n",
    "m_object[SNIPER_AND_ROCKETS][OBJECT_3]: %s\n",
    "m_object[SNIPER_AND_ROCKETS][OBJECT_4]: %s\n",
    "m_object[SHOTGUNS][OBJECT_1]: %s\n",
    "m_object[SHOTGUNS][OBJECT_2]: %s\n",
    "m_object[SHOTGUNS][OBJECT_3]: %s\n",
    "m_object[SHOTGUN][OBJECT_4]: %s\n",
    "m_object[RIFLE_AND_SUBS][OBJECT_1]: %s\n",
    "m_object[RIFLE_AND_SUBS][OBJECT_2]: %s\n",
    "m_object[RIFLE_AND_SUBS][OBJECT_3]: %s\n",
    "m_object[RIFLE_AND_SUBS][OBJECT_4]: %s\n",
};
// Entries run class by class, four slots each, matching class * 4 + slot; a changed order would
// put the wrong name in a message.
constexpr const char* kWeightChecks[MPSpawnManager::NUM_COMMANDS / 2] = {
    "pPistol1Weight",       "pPistol2Weight",       "pPistol3Weight",       "pPistol4Weight",
    "pSniperRocket1Weight", "pSniperRocket2Weight", "pSniperRocket3Weight", "pSniperRocket4Weight",
    "pShotgun1Weight",      "pShotgun2Weight",      "pShotgun3Weight",      "pShotgun4Weight",
    "pRifleSub1Weight",     "pRifleSub2Weight",     "pRifleSub3Weight",     "pRifleSub4Weight",
};

}  // namespace

// The comparison is strict, so for r of 0 or more a zero weight is never picked. With weights 0,
// 2, 1, an r of 0 gives index 1, an r of 2 gives index 2, and an r of 3 gives the count, 3.
uint32_t ChooseByWeight(const float* weights, uint32_t count, float r) {
    float sum = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        sum += weights[i];
        if (sum > r) return i;
    }
    return count;
}

void MPSpawnManager::HandleAttributes(const AttributePacket* pPacket) {
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const uint32_t id = it->GetCommandId();
        if (id >= NUM_COMMANDS) continue;
        // Command 21, for example, is class 21 / 8 = 2 and slot (21 / 2) % 4 = 2, and being odd it
        // carries the weight.
        const uint32_t weaponClass = id / (NUM_OBJECTS * 2), slot = (id / 2) % NUM_OBJECTS;
        if ((id & 1) != 0) {
            ReadFloatCommand(*it, m_weight[weaponClass][slot], kWeightChecks[id / 2]);
            continue;
        }
        Guid& object = m_object[weaponClass][slot];
        if (!ReadGuidCommand(*it, object, "pGuid")) continue;
        guidstr_t text;
        ReportPrintf(kSpawnReport, kObjectReports[id / 2], object.ToString(text).c_str());
    }
}

bool MPSpawnManager::QueryInterface(ClassID classId, void** ppInterface) {
    if (classId == s_classId) {
        *ppInterface = this;
        return true;
    }
    return Base::QueryInterface(classId, ppInterface);
}

MPSpawnManager* MPSpawnManager::FromGuid(const Guid& guid) {
    SimManager* pSim = SimManager::GetSingletonPtr();
    if (guid.IsNull() || pSim == nullptr) return nullptr;
    void* pAnswer = nullptr;
    Base::SafeQueryInterface(pSim->FindAttributeHandler(guid, nullptr), s_classId, &pAnswer);
    return static_cast<MPSpawnManager*>(pAnswer);
}

// A gap ends the list: with slots A, B, null, D the count is 2 and D is never drawn. An unknown
// class counts 0, which also keeps the two methods below from indexing outside the table.
uint32_t MPSpawnManager::CountObjects(uint32_t weaponClass) const {
    if (weaponClass >= NUM_CLASSES) return 0;
    uint32_t count = 0;
    while (count < NUM_OBJECTS && !m_object[weaponClass][count].IsNull()) ++count;
    return count;
}

float MPSpawnManager::TotalWeight(uint32_t weaponClass) const {
    float total = 0.0f;
    for (uint32_t i = 0; i < CountObjects(weaponClass); ++i) total += m_weight[weaponClass][i];
    return total;
}

Guid MPSpawnManager::ChooseWeighted(uint32_t weaponClass) const {
    const uint32_t count = CountObjects(weaponClass);
    if (count == 0) return Guid(0, 0, 0, 0);
    const uint32_t chosen = ChooseByWeight(m_weight[weaponClass], count, RandomFloat() * TotalWeight(weaponClass));
    // When the weights are all zero the running sum never exceeds the target, and the null GUID
    // goes back.
    return chosen < count ? m_object[weaponClass][chosen] : Guid(0, 0, 0, 0);
}

// Two kinds of null come back: with noClass false the spawn object turns to its own list, with
// noClass true it creates nothing.
Guid MPSpawnManager::ChooseObject(bool& noClass) const {
    noClass = false;
    const MultiplayerSettings* pGame = MultiplayerSettings::Get();
    if (pGame == nullptr || pGame->GetWeaponSet() == 0) return Guid(0, 0, 0, 0);
    if (pGame->GetWeaponSet() >= WEAPON_TYPE_UNARMED) {
        noClass = true;
        return Guid(0, 0, 0, 0);
    }
    // Weapon sets start at 1 and rows at 0, so set 3 reads row 2, the shotguns.
    return ChooseWeighted(pGame->GetWeaponSet() - 1);
}
