// MPVehicleManager: the vehicles spawned while its packet is applied.
#include "modules/multiplayer/mpvehiclemanager.h"

#include "framework/core/simmanager/simmanager.h"
#include "modules/checkpoint/multiplayersettings.h"
#include "modules/utils/guidcommand.h"

// Turns the packet's vehicle commands into spawned entities and a table of GUIDs. Whether to spawn
// is settled once, before the loop, so one answer holds for the whole packet.
const ClassID MPVehicleManager::s_classId = "MPVehicleManager";

void MPVehicleManager::HandleAttributes(const AttributePacket* pPacket) {
    const MultiplayerSettings* pGame = MultiplayerSettings::Get();
    SimManager* pSim = SimManager::GetSingletonPtr();
    const HStream parent = pSim != nullptr ? pSim->GetEntityStream(this) : HStream{};
    const bool spawn = pGame != nullptr && pGame->IsFlagSet(MultiplayerSettings::FLAG_VEHICLES) && pSim != nullptr;
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const uint32_t id = it->GetCommandId();
        Guid guid;
        // The index test comes first, so an id of 4 or more is skipped before its data is read and
        // cannot write past the array. A repeated id spawns again but keeps only the last GUID:
        // two commands 2 give two spawns and one entry.
        if (id >= MAX_VEHICLES || !ReadGuidCommand(*it, guid, "pGuid")) continue;
        if (spawn) pSim->SpawnEntity(guid, parent);
        m_vehicles[id] = guid;
    }
}

bool MPVehicleManager::QueryInterface(ClassID classId, void** ppInterface) {
    if (classId == s_classId) {
        *ppInterface = this;
        return true;
    }
    return Base::QueryInterface(classId, ppInterface);
}
