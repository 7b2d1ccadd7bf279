// MPSpawnObj: its commands and the tick that creates the next object.
#include "modules/multiplayer/mpspawnobj.h"

#include "common/report.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/checkpoint/checkpoint.h"
#include "modules/checkpoint/multiplayersettings.h"
#include "modules/item/item.h"
#include "modules/multiplayer/mpgadgetmanager.h"
#include "modules/multiplayer/mpspawnmanager.h"
#include "modules/utils/guidcommand.h"
#include "modules/vehicleai/randomfloat.h"

// Runs a timer on the game's tick and creates one object each time it expires. Update first deals
// with an item still waiting to be taken; otherwise it asks the spawn manager for a GUID, falls
// back to ChooseOwn, and passes the result to Spawn. ChooseOwn works on a filtered copy of the
// object's own slots made by BuildCandidates. The flags, the timer and the spawn count carry state
// from one tick to the next.
const ClassID MPSpawnObj::s_classId = "MPSpawnObj";

namespace {

constexpr uint32_t kSpawnReport = 1;  // Sim, information
constexpr const char* kObjectReports[MPSpawnObj::NUM_OBJECTS] = {
    "m_object[OBJECT_1]: %s\n", "m_object[OBJECT_2]: %s\n", "m_object[OBJECT_3]: %s\n", "m_object[OBJECT_4]: %s\n"};
constexpr const char* kWeightChecks[MPSpawnObj::NUM_OBJECTS] = {"pObject1Weight", "pObject2Weight", "pObject3Weight",
                                                                 "pObject4Weight"};

bool ReadReportedGuid(const AttributeCommand& command, Guid& out, const char* format) {
    if (!ReadGuidCommand(command, out, "pGuid")) return false;
    guidstr_t text;
    ReportPrintf(kSpawnReport, format, out.ToString(text).c_str());
    return true;
}

}  // namespace

// The usable slots, packed to the front so that an index below count is always valid. Objects A,
// null, C become A, C with a count of 2; unlike in the manager's lists, a gap does not end the
// list. The total covers just the packed entries.
struct MPSpawnObj::Candidates {
    Guid guid[NUM_OBJECTS];
    float weight[NUM_OBJECTS];
    uint32_t count = 0;
    float total = 0.0f;
};

MPSpawnObj::MPSpawnObj(const AttributePacket* pPacket) : Base(pPacket) {
    LinkMsg(iMsgRunningTick, nullptr, TICK_PRIORITY);
}

MPSpawnObj::~MPSpawnObj() {
    if (IsLinkedToMsg(iMsgRunningTick)) UnLinkMsg(iMsgRunningTick);
}

void MPSpawnObj::HandleAttributes(const AttributePacket* pPacket) {
    ReadPlacementMatrix(pPacket, m_matrix);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const uint32_t id = it->GetCommandId();
        if (id < NUM_OBJECTS * 2) {
            // Even numbers carry the GUID and odd ones the weight, so command 5 is the weight of
            // slot 2.
            if ((id & 1) == 0)
                ReadReportedGuid(*it, m_object[id / 2], kObjectReports[id / 2]);
            else
                ReadFloatCommand(*it, m_weight[id / 2], kWeightChecks[id / 2]);
            continue;
        }
        switch (id) {
            case CMD_SpawnTime: ReadFloatCommand(*it, m_spawnTime, "pSpawnTime"); break;
            case CMD_RespawnTime: ReadFloatCommand(*it, m_respawnTime, "pRespawnTime"); break;
            case CMD_Random:
                if (it->GetAs_bool()) m_flags |= FLAG_RANDOM;
                break;
            case CMD_Weighted:
                if (it->GetAs_bool()) m_flags |= FLAG_WEIGHTED;
                break;
            case CMD_FirstObjectFirst:
                if (it->GetAs_bool()) m_flags |= FLAG_FIRSTOBJECTFIRST;
                break;
            case CMD_SpawnManager: ReadReportedGuid(*it, m_spawnManager, "m_spawnManager: %s\n"); break;
            default: break;
        }
    }
}

bool MPSpawnObj::QueryInterface(ClassID classId, void** ppInterface) {
    if (classId == s_classId) {
        *ppInterface = this;
        return true;
    }
    return Base::QueryInterface(classId, ppInterface);
}

void MPSpawnObj::HandleEvents(const CMsg& msg) {
    if (msg.Id == GetMsgId(iMsgRunningTick)) Update(GetGameTimeMs(), GetGameDeltaSeconds());
}

void MPSpawnObj::BuildCandidates(Candidates& out) const {
    const MultiplayerSettings* pGame = MultiplayerSettings::Get();
    // Without game settings no candidates are gathered, and ChooseOwn then answers with the null
    // GUID.
    if (pGame == nullptr) return;
    const bool gadgets = pGame->IsFlagSet(MultiplayerSettings::FLAG_GADGETS);
    for (uint32_t i = 0; i < NUM_OBJECTS; ++i) {
        if (m_object[i].IsNull() || (!gadgets && MPGadgetManager::IsGadget(m_object[i]))) continue;
        out.guid[out.count] = m_object[i];
        out.weight[out.count] = m_weight[i];
        out.total += m_weight[i];
        ++out.count;
    }
}

Guid MPSpawnObj::ChooseOwn() const {
    Candidates candidates;
    BuildCandidates(candidates);
    if (candidates.count == 0) return Guid(0, 0, 0, 0);
    // Every bit asked for must be set, so the order of the tests matters: random with weighted has
    // to come before random alone. Weighted without random falls through to taking turns.
    const auto all = [this](uint32_t flags) { return (m_flags & flags) == flags; };
    uint32_t index = 0;
    if (all(FLAG_FIRSTSPAWN | FLAG_FIRSTOBJECTFIRST)) {
        index = 0;
    } else if (all(FLAG_RANDOM | FLAG_WEIGHTED)) {
        index = ChooseByWeight(candidates.weight, candidates.count, RandomFloat() * candidates.total);
        // Zero weights leave nothing to draw by, so the first candidate is used instead of none.
        if (index >= candidates.count) index = 0;
    } else if (all(FLAG_RANDOM)) {
        index = RandomIndex(candidates.count);
    } else {
        // Taking turns: with 3 candidates a spawn count of 5 gives index 2, and 6 starts again at
        // 0.
        index = m_spawnCount % candidates.count;
    }
    return candidates.guid[index];
}

void MPSpawnObj::Spawn(const Guid& guid) {
    SimManager* pSim = SimManager::GetSingletonPtr();
    if (guid.IsNull() || pSim == nullptr) return;
    CAttributeHandler* pMade = pSim->SpawnEntity(guid, pSim->GetEntityStream(this));
    void* pAnswer = nullptr;
    // Something created that is not an Item is neither moved to the placement matrix nor tracked,
    // so the timer does not wait for it.
    if (pMade == nullptr || !Base::SafeQueryInterface(pMade, Item::s_classId, &pAnswer) || pAnswer == nullptr) return;
    Item* pItem = static_cast<Item*>(pAnswer);
    pItem->SetMatrix(m_matrix);
    m_spawned = pItem;
}

void MPSpawnObj::Update(uint32_t, float dt) {
    if (Item* pItem = m_spawned.Get()) {
        // The timer stands still while the item lies untaken. Once it has an owner it is let go,
        // and timing resumes on the next tick.
        if (pItem->GetOwner() != nullptr) m_spawned = nullptr;
        return;
    }
    // The respawn limit applies to the first spawn too, so the shorter of the two times governs
    // it: with a spawn time of 30 and a respawn time of 10, it comes once the timer passes 10.
    const bool due = m_timer > m_respawnTime || ((m_flags & FLAG_FIRSTSPAWN) != 0 && m_timer > m_spawnTime);
    if (due) {
        Guid guid(0, 0, 0, 0);
        bool noClass = false;
        if (!m_spawnManager.IsNull())
            if (const MPSpawnManager* pManager = MPSpawnManager::FromGuid(m_spawnManager))
                guid = pManager->ChooseObject(noClass);
        if (guid.IsNull() && !noClass) guid = ChooseOwn();
        // Cleared only after the choice, because ChooseOwn reads this flag to honour "first object
        // first".
        m_flags &= ~uint32_t{FLAG_FIRSTSPAWN};
        Spawn(guid);
        // Timer and count move on even when nothing was created, so an empty attempt waits a full
        // respawn time and still uses up a turn.
        m_timer = 0.0f;
        ++m_spawnCount;
    }
    m_timer += dt;
}
