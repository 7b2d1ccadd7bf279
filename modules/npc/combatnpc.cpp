// The combat NPC: construction, attributes, messages, damage, targeting,
// scripted sequences and its machine tree.
#include "modules/npc/combatnpc.h"

#include <cstring>

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/waypoint/waypoint.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/gun/gun.h"
#include "modules/item/itemutil.h"
#include "modules/npc/aiscriptedsequence.h"
#include "modules/npc/npcdebugswitches.h"
#include "modules/npc/statemachines/combatnpcsm.h"
#include "modules/sentient/boneaiming.h"
#include "modules/sentient/handtohandmanager.h"
#include "modules/sentient/scriptedsequencesm.h"
#include "modules/targeting/targetingmanager.h"
#include "statemachine/interruptablesm.h"
#include "statemachine/statemachinemanager.h"
#include "statemachine/typedptrdata.h"

using TOVU::StateMachineSys::AnimateStateMachine;
using TOVU::StateMachineSys::InterruptableSM;
using TOVU::StateMachineSys::StateMachineManager;
using TOVU::StateMachineSys::TypedPtrData;

namespace {

constexpr char kCombatNPCClassName[] = "CombatNPC";
// Shared by the named messages: RegisterNamedMsg registers each name with this format, and the
// kill message is linked with the same one, so registration and link agree.
constexpr const char* kMsgDataFormat = "BasePtrMsgData*";
constexpr uint32_t kReportCode = 1;
constexpr uint32_t kStateCrouched = 7;
constexpr uint32_t kStateAbseiling = 23;

float GameSeconds() { return static_cast<float>(GetGameTimeMs()) * 0.001f; }

// A command's text, or null after a report naming the command.
const char* CommandText(const AttributeCommand& command) {
    const char* text = command.GetAs_QvChar_ptr();
    if (text == nullptr)
        ReportPrintf(SIM_REPORT_WARNING, "CombatNPC: command %u carries no text; skipped\n", command.GetCommandId());
    return text;
}

// A command's GUID into `out`; false after a report when it carries none.
bool CommandGuid(const AttributeCommand& command, Guid& out) {
    // The size is tested before the data is read as a GUID, so a short payload never gets that
    // far. On false `out` is untouched, and a member passed in keeps its earlier value.
    if (command.GetDataSize() < sizeof(Guid)) {
        ReportPrintf(SIM_REPORT_WARNING, "CombatNPC: command %u carries no GUID; skipped\n", command.GetCommandId());
        return false;
    }
    out = command.GetAs_QVSGUID();
    return true;
}

// A message named by level data, registered for this NPC. A name given
// again replaces the first.
void RegisterNamedMsg(CEventId& id, const char* name) {
    // The id must be free before it can take a new name. A caller that has linked the id unlinks
    // it first, as the kill message case does; this function only handles the registration.
    if (id.IsRegistered()) CEventHandler::UnRegisterMsg(id);
    CEventHandler::RegisterMsg(id, name, kMsgDataFormat);
}

void SendIfLinked(const CEventId& id) {
    // An id that level data never named stays unregistered and sends nothing, so callers need no
    // test of their own. The message carries a zero payload.
    if (id.IsRegistered()) CEventHandler::SendMsgIfLinked(CMsg(id, uintptr_t{0}));
}

Gun* AsGun(Item* pItem) {
    // Null in gives null out, and the item's own IsGun answer is asked before the interface query,
    // so callers can pass any inventory slot or active item straight in.
    return pItem != nullptr && pItem->IsGun() ? Base::QueryInterface<Gun>(pItem, Gun::s_classId) : nullptr;
}

CombatNPC* AsCombatNPC(Entity* pEntity) {
    return pEntity != nullptr ? Base::QueryInterface<CombatNPC>(pEntity, CombatNPC::s_classId) : nullptr;
}

// The world position of a tracked bone; the entity's own when it has no frame.
void BonePosition(CombatNPC& npc, uint32_t bone, QvV3d& out) {
    // A query of 0 means the bone was not found on the model.
    const FrameQuery frame = npc.GetBoneFrame(bone);
    if (frame != 0) npc.GetFramePosition(out, frame);
    else out = npc.GetPosition();
}

}  // namespace

const ClassID CombatNPC::s_classId = kCombatNPCClassName;

// The position in this table is the bone's index everywhere: m_boneFrames is filled in the same
// order and GetHitBoneIndex returns it. Reordering or inserting a name must be matched by the
// BONE_ constants.
const char* const CombatNPC::s_boneNames[NUM_BONES] = {
    "l_foot", "l_loLeg", "l_upLeg", "l_loArm", "l_upArm", "l_hand", "r_foot",   "r_loLeg",
    "r_upLeg", "r_loArm", "r_upArm", "r_hand", "m_hip",   "m_waist1", "m_chest2", "m_head",
};

// --- Life --------------------------------------------------------------------

CombatNPC::CombatNPC(const AttributePacket* pPacket) : NPC(pPacket) {
    // A default team, so that an NPC whose attributes name none still belongs to a group. A later
    // CMD_Team moves it, because SetTeam leaves the old group before joining the new one.
    if (GroupManager::GetSingletonPtr() != nullptr) SetTeam(TEAM_ONE);
    m_knowledge.SetOwner(this);
    m_knowledge.SetPerception(&m_perception);
    m_perception.SetOwner(this);
    m_knowledge.SetEvaluationFlags(CombatKnowledge::EVALUATE_ENEMIES | CombatKnowledge::EVALUATE_TARGET);
    m_pKnowledge = &m_knowledge;
    m_pPerception = &m_perception;
    m_focus.Init(this, IFocusObject::FocusPointsFn(this, &CombatNPC::FocusPoints));
    // Damage is linked for the NPC's whole life; the destructor undoes it.
    LinkMsg(iMsgDamage, kDamageMsgFormat, kMsgPriority);
    // The post-spawn message comes through the animated base's link.
}

CombatNPC::~CombatNPC() {
    // The machines go first, while the members and the group and target entries they may use are
    // still in place.
    if (m_smTree.GetRoot() != nullptr) m_smTree.Remove(m_smTree.GetRoot());
    RemoveAsTarget();
    if (m_killMsg.IsRegistered()) {
        // The kill message is the only named message this NPC listens to, so it needs its link
        // removed before the id is given up. The death and alert messages are only sent, and just
        // need unregistering.
        if (IsLinkedToMsg(m_killMsg)) UnLinkMsg(m_killMsg);
        CEventHandler::UnRegisterMsg(m_killMsg);
    }
    if (m_deathMsg.IsRegistered()) CEventHandler::UnRegisterMsg(m_deathMsg);
    if (m_alertMsg.IsRegistered()) CEventHandler::UnRegisterMsg(m_alertMsg);
    if (IsLinkedToMsg(iMsgDamage)) UnLinkMsg(iMsgDamage);
    if (GroupManager* groups = GroupManager::GetSingletonPtr(); groups != nullptr && m_team >= 0)
        groups->RemoveFromGroup(this, m_team);
}

void CombatNPC::Remove(const DamageData& /*damage*/, uint32_t /*gameTimeMs*/, float /*frameSeconds*/) {
    // Deletion is only requested here, so the object is still valid when this returns. The damage
    // and time arguments play no part.
    MarkForDeletion(*this);
}

// --- Attributes ----------------------------------------------------------------

void CombatNPC::HandleAttributes(const AttributePacket* pPacket) {
    // The base class, the perception and this class each read the same packet; the loop below
    // walks the commands filed under this class's id. Commands apply in packet order, so a
    // repeated one generally replaces the earlier value.
    NPC::HandleAttributes(pPacket);
    m_perception.HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const AttributeCommand& command = *it;
        switch (command.GetCommandId()) {
            case CMD_KillMsg:
                if (const char* name = CommandText(command)) {
                    // The old link has to go while the id is still registered; RegisterNamedMsg is
                    // about to unregister it to take the new name.
                    if (m_killMsg.IsRegistered() && IsLinkedToMsg(m_killMsg)) UnLinkMsg(m_killMsg);
                    RegisterNamedMsg(m_killMsg, name);
                    LinkMsg(m_killMsg, kMsgDataFormat);
                }
                break;
            case CMD_DeathMsg:
                if (const char* name = CommandText(command)) RegisterNamedMsg(m_deathMsg, name);
                break;
            case CMD_Team: SetTeam(command.GetAs_QvUInt32()); break;
            case CMD_PatrolGraph: CommandGuid(command, m_patrolGraphId); break;
            // Only the GUIDs are stored here. The weapon and the item are spawned later, in
            // PostSpawnInitialize.
            case CMD_Weapon: CommandGuid(command, m_weaponGuid); break;
            case CMD_Item: CommandGuid(command, m_itemGuid); break;
            case CMD_WayPoint:
                // An empty name is treated as no waypoint given and keeps the current id.
                if (const char* name = CommandText(command); name != nullptr && name[0] != '\0')
                    m_wayPointId = WaypointSystem::NameToID(name);
                break;
            // One value sets both the current health and the maximum, so 80 gives an NPC at 80 of
            // 80.
            case CMD_Health: m_health = m_maxHealth = command.GetAs_QvFloat(); break;
            case CMD_Flags:
                // The whole flag word is replaced, not merged. Guns already carried receive
                // infinite ammo here, and guns that arrive afterwards receive it in OnItemAdded,
                // so the order of flags and items does not matter.
                m_flags = command.GetAs_QvUInt32();
                if (m_flags & FLAG_INFINITE_AMMO)
                    for (uint32_t i = 0; i < m_inventory.CountItems(); ++i)
                        if (Gun* pGun = AsGun(m_inventory.GetItem(i))) pGun->AddOptionFlags(Gun::OPTION_INFINITE_AMMO);
                break;
            case CMD_SpawnFlags: m_spawnFlags = command.GetAs_QvUInt32(); break;
            case CMD_PainThreshold: m_painThreshold = command.GetAs_QvFloat(); break;
            case CMD_AlertMsg:
                if (const char* name = CommandText(command)) RegisterNamedMsg(m_alertMsg, name);
                break;
            // The value that OnAlerted must be called with for the alert message to go out.
            case CMD_AlertMsgArmed: m_alertMsgArmed = command.GetAs_QvUInt32(); break;
            default: break;
        }
    }
}

// Translates a TEAM_ constant into a group id and moves the NPC there. m_team holds that group id,
// not the constant, so compare it with GetTeamPlayerGroup and the like, never with TEAM_PLAYER.
void CombatNPC::SetTeam(uint32_t team) {
    int32_t group = -1;
    switch (team) {
        case TEAM_ONE: group = GetTeamOneGroup(); break;
        case TEAM_TWO: group = GetTeamTwoGroup(); break;
        case TEAM_PLAYER: group = GetTeamPlayerGroup(); break;
        // An unknown team number changes nothing: the NPC stays in the group it had.
        default: return;
    }
    GroupManager* groups = GroupManager::GetSingletonPtr();
    // Without a manager or a valid group m_team is left alone, so it never names a group this NPC
    // was not put in.
    if (groups == nullptr || group < 0) return;
    // Going from group 4 to group 6 removes it from 4, adds it to 6 and stores 6. Naming group 4
    // again neither removes nor adds, since both tests fail.
    if (m_team >= 0 && m_team != group) groups->RemoveFromGroup(this, m_team);
    if (!groups->IsGroupMember(this, group)) groups->AddToGroup(this, group);
    m_team = group;
}

// Knowledge, perception and focus are members, not base classes, so the pointers handed out point
// inside this NPC and are valid only as long as it exists. Other classes are left to the base.
bool CombatNPC::QueryInterface(ClassID classId, void** ppInterface) {
    if (IsSameClass(classId, s_classId)) {
        *ppInterface = this;
        return true;
    }
    if (IsSameClass(classId, CombatKnowledge::s_classId)) {
        *ppInterface = &m_knowledge;
        return true;
    }
    if (IsSameClass(classId, CombatPerception::s_classId)) {
        *ppInterface = &m_perception;
        return true;
    }
    if (IsSameClass(classId, IFocusObject::s_classId)) {
        *ppInterface = &m_focus;
        return true;
    }
    return NPC::QueryInterface(classId, ppInterface);
}

// --- Messages ------------------------------------------------------------------

void CombatNPC::HandleEvents(const CMsg& msg) {
    // The base class sees every message first, including those this class goes on to ignore.
    NPC::HandleEvents(msg);
    if (msg.Id == nullptr) return;
    if (msg.Id == GetMsgId(iMsgPostSpawnInitialize)) {
        PostSpawnInitialize();
    } else if (msg.Id == GetMsgId(iMsgRunningTick)) {
        // Runs on every running tick: lost cover is reported before the knowledge is consulted for
        // a reason to break a scripted sequence.
        m_knowledge.ReportLostCoverNode();
        InterruptFromKnowledge();
    } else if (iMsgHTHDefend.IsRegistered() && msg.Id == GetMsgId(iMsgHTHDefend)) {
        // The sequence is given the chance to end first. If it does, InitStateMachine has built a
        // new tree, and the interrupt below reaches its root instead of the sequence machine being
        // removed.
        InterruptScriptedSequence(REASON_DAMAGE);
        InterruptRoot(INTERRUPT_HTH_DEFEND);
    } else if (msg.Id == GetMsgId(iMsgDamage)) {
        // This switch drops the message completely: no sequence is interrupted and OnDamage is not
        // called. IsNoDamage, tested in OnDamage, is narrower and only spares the health.
        if (NPCDebugSwitches::IsNoDamageNoPain()) return;
        const DamageData* pDamage = DamageData::FromMsg(msg);
        if (pDamage == nullptr) return;
        // Must come before OnDamage, which takes no health and adds no pain while a scripted
        // sequence runs. A hit that breaks the sequence can then also hurt.
        InterruptScriptedSequence(REASON_DAMAGE);
        OnDamage(GetGameTimeMs(), *pDamage);
    } else if (m_killMsg.IsRegistered() && msg.Id == GetMsgId(m_killMsg)) {
        InterruptScriptedSequence(REASON_DAMAGE);
        Kill();
    }
}

void CombatNPC::InterruptFromKnowledge() {
    // Only one reason is passed per call, and a sensed target outranks the alert state. An NPC in
    // combat that senses its target reports REASON_TARGET_SENSED, so a sequence that listens only
    // for REASON_NOT_CALM is not broken by that call.
    if (m_knowledge.IsSituationSet(CombatKnowledge::SIT_TARGET_SENSED))
        InterruptScriptedSequence(REASON_TARGET_SENSED);
    else if (m_knowledge.GetAlertState() != CombatKnowledge::ALERT_CALM)
        InterruptScriptedSequence(REASON_NOT_CALM);
}

// Finishes what the constructor and attributes could not do, as it needs the model, the team and
// the stored GUIDs to be known.
void CombatNPC::PostSpawnInitialize() {
    for (uint32_t i = 0; i < NUM_BONES; ++i) {
        if (HasFrame(s_boneNames[i])) {
            QueryFrame(m_boneFrames[i], s_boneNames[i]);
        } else {
            // A placeholder without a model has no skeleton to check; the
            // frame stays cleared.
            ZU_ASSERT_MSG(GetAnimViewInfo() == nullptr, "DoesBoneExist(s_boneNames[i])");
        }
    }
    if (!m_weaponGuid.IsNull()) {
        // SpawnItem returns null when the weapon was not taken, and the active item is then left
        // as it was.
        if (Item* pWeapon = SpawnItem(this, m_weaponGuid)) SetActiveItem(pWeapon);
    }
    // The second item is only carried; it is not made active, so the result is not needed.
    if (!m_itemGuid.IsNull()) SpawnItem(this, m_itemGuid);
    if (m_spawnFlags & SPAWN_FLAG_ALERTED) {
        m_knowledge.RevealAllEnemies(GameSeconds());
        m_knowledge.SetAlertState(CombatKnowledge::ALERT_COMBAT);
    }
    // Fills the accumulator to the threshold without passing it, since OnDamage tests for strictly
    // more. With a threshold of 20 it starts at 20, and a first hit of 1 makes 21 and triggers
    // pain.
    if (m_flags & FLAG_PAIN_AT_START) m_painAccumulator = m_painThreshold;
    // Comes after the bone frames are filled, because the aim point callback registered here reads
    // the chest frame.
    RegisterAsTarget();
    // The set-up must run once, so the NPC stops listening for this message.
    if (IsLinkedToMsg(iMsgPostSpawnInitialize)) UnLinkMsg(iMsgPostSpawnInitialize);
}

// Spawns the item and has the NPC pick it up. The result is non-null only for an item that this
// NPC really owns; ownership stays with the inventory and the caller does not delete it.
Item* CombatNPC::SpawnItem(CombatNPC* pNPC, const Guid& guid) {
    ZU_CHECK_MSG(pNPC, nullptr, "pNPC");
    SimManager* pSim = SimManager::GetSingletonPtr();
    CAttributeHandler* pSpawned = pSim != nullptr ? pSim->SpawnEntity(guid, pSim->GetEntityStream(pNPC)) : nullptr;
    Item* pItem = nullptr;
    // The flag is tested before the static_cast, which makes no check itself: a handler that is
    // not a Base would otherwise be read through a wrong pointer.
    if (pSpawned != nullptr && (pSpawned->GetAttributeHandlerFlags() & uATTRIBUTEHANDLER_FLAG_BASE))
        pItem = Base::QueryInterface<Item>(static_cast<Base*>(pSpawned), Item::s_classId);
    // Reached when there is no simulation manager, when the spawn fails, and when the spawned
    // object is not an item.
    if (pItem == nullptr) {
        // Two buffers, because the id and the NPC's name may both be written out as text for the
        // same report.
        guidstr_t text;
        guidstr_t name;
        ReportPrintf(kReportCode, "CombatNPC::SpawnItem unable to spawn for id %s: NPC \"%s\" goes without it\n",
                     guid.ToString(text).c_str(), pNPC->GetReportName(name));
        return nullptr;
    }
    // An item the NPC did not take (or that merged into one it carries)
    // is not handed back: it may be gone.
    if (!pItem->PickUp(pNPC, false)) {
        // A refused item would otherwise lie about in the world with no owner. The pickup may
        // already have marked it, hence the test.
        if (!IsMarkedForDeletion(*pItem)) MarkForDeletion(*pItem);
        return nullptr;
    }
    return pItem->GetOwner() == pNPC && !IsMarkedForDeletion(*pItem) ? pItem : nullptr;
}

// Gives the NPC's name, or its instance id as text when the name is empty. The buffer must outlive
// the use of the result.
const char* CombatNPC::GetReportName(guidstr_t& buffer) const {
    if (GetName()[0] != '\0') return GetName();
    return InqInstanceId()->ToString(buffer).c_str();
}

void CombatNPC::ReportMissingPatrolGraph() {
    // Reported once per NPC, as the flag is set before printing. A null id means no patrol graph
    // was asked for and is not worth a report.
    if (m_missingPatrolGraphReported || m_patrolGraphId.IsNull()) return;
    m_missingPatrolGraphReported = true;
    guidstr_t text;
    guidstr_t name;
    ReportPrintf(ReportDefaultCode | REPORT_WARNING,
                 "CombatNPC \"%s\": no loaded graph is its patrol graph %s; it stands without a patrol\n",
                 GetReportName(name), m_patrolGraphId.ToString(text).c_str());
}

// --- Targeting -----------------------------------------------------------------

void CombatNPC::RegisterAsTarget() {
    TargetingManager* targeting = TargetingManager::GetSingletonPtr();
    if (targeting == nullptr) return;
    // NPCs of the player's team are not targets. Any entry is removed instead of just not added,
    // which covers an NPC that was registered before it changed team.
    if (m_team >= 0 && m_team == GetTeamPlayerGroup()) {
        targeting->RemoveTarget(this, TARGET_TYPE_CHARACTERS);
        return;
    }
    TargetingInfo info(this);
    info.pfnGetPosition = &CombatNPC::AimPointCallback;
    targeting->AddTarget(info, TARGET_TYPE_CHARACTERS);
}

void CombatNPC::RemoveAsTarget() {
    if (TargetingManager* targeting = TargetingManager::GetSingletonPtr())
        targeting->RemoveTarget(this, TARGET_TYPE_CHARACTERS);
}

void CombatNPC::AimPointCallback(Entity* pTarget, Entity* /*pUser*/, uint32_t kind, QvV3d* pPoint) {
    CombatNPC* pNPC = AsCombatNPC(pTarget);
    if (pNPC == nullptr || pPoint == nullptr) return;
    // The test position is raised along the NPC's own up axis, so it follows a tilted body. With
    // up at (0, 0, 1) only z changes, by kAimPointHeight.
    if (kind == TargetingInfo::POSITION_TEST) {
        const QvV3d position = pNPC->GetPosition();
        const QvV3d up = pNPC->GetUp();
        *pPoint = {position.x + up.x * kAimPointHeight, position.y + up.y * kAimPointHeight,
                   position.z + up.z * kAimPointHeight};
    } else if (kind == TargetingInfo::POSITION_SELECTED) {
        // A missing chest bone is tolerated only for a placeholder without a model; BonePosition
        // then gives the entity's position.
        ZU_ASSERT_MSG(pNPC->GetBoneFrame(BONE_CHEST) != 0 || pNPC->GetAnimViewInfo() == nullptr,
                      "entity.DoesBoneExist(bindTag)");
        BonePosition(*pNPC, BONE_CHEST, *pPoint);
    } else {
        // For any other kind the caller's point is left unwritten.
        ZU_ASSERT_MSG(false, "false");
    }
}

uint32_t CombatNPC::FocusPoints(QvV3d* pPoints, uint32_t maxPoints) {
    CombatNPC* pNPC = this;
    if (pPoints == nullptr) return 0;
    const uint32_t numPoints = NUM_FOCUS_POINTS;
    ZU_ASSERT_MSG(maxPoints >= numPoints, "maxPoints >= numPoints");
    ZU_ASSERT_MSG(pNPC->GetBoneFrame(BONE_HEAD) != 0 || pNPC->GetAnimViewInfo() == nullptr,
                  "DoesBoneExist(g_headTag)");
    // Never past the caller's array, however short.
    QvV3d points[NUM_FOCUS_POINTS];
    // The first point is the body, taken from the character proxy when there is one; the second is
    // the head. Both are worked out locally before any is copied.
    if (pNPC->HasCharacterProxy()) pNPC->GetCharacterProxy()->GetPosition(points[0]);
    else points[0] = pNPC->GetPosition();
    BonePosition(*pNPC, BONE_HEAD, points[1]);
    // With room for one point the caller gets the body only and a return of 1; with room for none,
    // 0.
    const uint32_t written = maxPoints < numPoints ? maxPoints : numPoints;
    for (uint32_t i = 0; i < written; ++i) pPoints[i] = points[i];
    return written;
}

// --- Character operations --------------------------------------------------------

float CombatNPC::GetHostility(Entity* pOther) {
    GroupManager* groups = GroupManager::GetSingletonPtr();
    // Hostility is all or nothing: 0 for a member of the same group, 1 for everyone else. A null
    // entity, a missing manager or an NPC without a group also gives 1.
    if (pOther != nullptr && groups != nullptr && m_team >= 0 && groups->IsGroupMember(pOther, m_team)) return 0.0f;
    return 1.0f;
}

bool CombatNPC::GetAimTargetPosition(QvV3d& out) {
    Entity* pTarget = m_knowledge.GetTargetEntity();
    // Without a target `out` is not written, so callers must check the result.
    if (pTarget == nullptr) return false;
    if (Sentient* pCharacter = Base::QueryInterface<Sentient>(pTarget, Sentient::s_classId))
        pCharacter->GetAimAtBonePosition(out);
    else
        out = pTarget->GetPosition();
    return true;
}

bool CombatNPC::GetAimOriginPosition(QvV3d& out) {
    BonePosition(*this, BONE_CHEST, out);
    return true;
}

void CombatNPC::EnableBoneAimModes() {
    if (BoneAiming* pAim = GetBoneAim())
        for (int32_t bone = 0; bone < int32_t{NUM_BONE_AIM_BONES}; ++bone) pAim->SetBoneState(bone, true);
}

void CombatNPC::OnItemAdded(Item* pItem) {
    // Covers guns picked up after the flags were read; CMD_Flags handles those already in the
    // inventory.
    if (!(m_flags & FLAG_INFINITE_AMMO)) return;
    if (Gun* pGun = AsGun(pItem)) pGun->AddOptionFlags(Gun::OPTION_INFINITE_AMMO);
}

void CombatNPC::ClearActiveItemIf(Item* pItem) {
    // The option is removed whatever this NPC's flags say, so a gun that leaves it does not take
    // endless ammunition to the next holder.
    if (Gun* pGun = AsGun(pItem)) pGun->RemoveOptionFlags(Gun::OPTION_INFINITE_AMMO);
    // An item that left the inventory (dropped, thrown) is no longer held:
    // left active, the NPC would go on aiming and firing a gun on the floor.
    Sentient::ClearActiveItemIf(pItem);
}

uint32_t CombatNPC::GetGunAnimType() const {
    Gun* pGun = AsGun(GetActiveGun());
    return pGun != nullptr ? pGun->GetNPCAnimType() : Gun::NPCANIMTYPE_NONE;
}

Gun* CombatNPC::FindGunInInventory() {
    // The first gun in inventory order wins, whether or not it is the active item.
    for (uint32_t i = 0; i < m_inventory.CountItems(); ++i)
        if (Gun* pGun = AsGun(m_inventory.GetItem(i))) return pGun;
    return nullptr;
}

int32_t CombatNPC::GetHitBoneIndex(uint32_t hitPart) const {
    if (hitPart == 0) return -1;
    // A frame query matches on its value without the two lowest bits: frames 20 to 23 all shift
    // down to 5 and match hit part 5. Bones that were not found hold 0 and are skipped.
    for (uint32_t i = 0; i < NUM_BONES; ++i)
        if (m_boneFrames[i] != 0 && (m_boneFrames[i] >> 2) == hitPart) return static_cast<int32_t>(i);
    return -1;
}

void CombatNPC::OnAlerted(uint32_t value) {
    if (value != m_alertMsgArmed) return;
    // Disarmed before sending, so the message goes out once for a non-zero value and a handler
    // that alerts the NPC again does not send it twice.
    m_alertMsgArmed = 0;
    SendIfLinked(m_alertMsg);
}

// --- Damage --------------------------------------------------------------------

void CombatNPC::OnDamage(uint32_t gameTimeMs, const DamageData& damage) {
    // The knowledge hears of each hit on a living NPC, even one that costs no health because of a
    // sequence or a debug switch. The test comes before the health is reduced, so the killing hit
    // is included.
    if (!IsDead()) m_knowledge.OnDamaged(static_cast<float>(gameTimeMs) * 0.001f, damage);
    // An exact comparison: a type that combines hand-to-hand with other bits does not count. The
    // bullet test further down looks at a single bit instead.
    const bool handToHand = damage.m_damageType == DAMAGE_TYPE_HANDTOHAND;
    const bool accepted = !IsInScriptedSequence() && !IsDead() && !(IsHandToHandDamageOnly() && !handToHand) &&
                          !NPCDebugSwitches::IsNoDamage();
    if (accepted) {
        float amount = damage.m_fDamage;
        Sentient* pAttacker = damage.m_pInstigator.Get() != nullptr
                                  ? Base::QueryInterface<Sentient>(damage.m_pInstigator.Get(), Sentient::s_classId)
                                  : nullptr;
        // A head shot by an attacker with this state flag takes exactly the health that is left,
        // so 60 remaining becomes 0 however small the damage was.
        if ((damage.m_damageType & DAMAGE_TYPE_BULLET) && IsHitBone(damage.m_hitPart, BONE_HEAD) &&
            pAttacker != nullptr && pAttacker->IsStateFlagSet(STATE_FLAG_HEAD_SHOT_KILLS))
            amount = m_health;
        m_health -= amount;
        // The branch is entered only by an NPC that was alive a moment ago, so the death message
        // is sent once and later hits on the body do not repeat it.
        if (IsDead()) {
            SendIfLinked(m_deathMsg);
            // Dead, it has stopped being a target: a lock on it and its
            // marker end now, not when its body is taken away.
            RemoveAsTarget();
        }
    }
    // Pain is judged apart from `accepted`, so it still builds up while IsNoDamage spares the
    // health. Death is tested again because the hit above may have killed, and a dead NPC should
    // not flinch.
    if (!IsInScriptedSequence() && !IsDead() && !handToHand && !IsHandToHandDamageOnly()) {
        // With a threshold of 20, hits of 8 give 8, 16 and 24; the third triggers pain and the
        // count restarts at 0, dropping the extra 4. The raw damage is added, not the raised head
        // shot amount.
        m_painAccumulator += damage.m_fDamage;
        if (m_painAccumulator > m_painThreshold) {
            m_painAccumulator = 0.0f;
            InterruptRoot(INTERRUPT_PAIN);
        }
    }
    // The effect plays for every hit that gets here, including those that took no health.
    PlayHitEffect(damage);
}

void CombatNPC::InterruptRoot(uint32_t bits) {
    // Every machine of an NPC tree is interruptable.
    if (StateMachine* pRoot = m_smTree.GetRoot()) static_cast<InterruptableSM*>(pRoot)->Interrupt(bits);
}

// --- The machine tree and scripted sequences -------------------------------------

StateMachine* CombatNPC::CreateTopStateMachine() {
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    if (pManager == nullptr) return nullptr;
    // The cast selects the Animated part of this object, the type the machine is told to expect.
    // The struct is local, so the pointer to it is good only during the call.
    TypedPtrData params = {AnimateStateMachine::kStateMachine_AnimateStateMachine, static_cast<Animated*>(this)};
    return pManager->CreateStateMachine(kTopMachineClassId, StateMachineManager::GetStateTableIDFromName(kTopTableName),
                                        &params);
}

void CombatNPC::InitStateMachine() {
    // Machines are not pulled from under an evaluation: the tree is rebuilt
    // on the next tick that finds it empty.
    if (m_smTree.IsAnyBusy()) return;
    if (m_smTree.GetRoot() != nullptr) m_smTree.Remove(m_smTree.GetRoot());
    StateMachine* pMachine = nullptr;
    if (m_scriptFlags & SCRIPT_FLAG_DEFEND) {
        // The order to defend is used up by one rebuild; the next one without a new order creates
        // the top machine.
        m_scriptFlags &= ~uint32_t{SCRIPT_FLAG_DEFEND};
        if (m_scriptMode == AIScriptedSequence::MODE_DEFEND_WAY_POINTS) {
            StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
            TypedPtrData params = {AnimateStateMachine::kStateMachine_AnimateStateMachine,
                                   static_cast<Animated*>(this)};
            if (pManager != nullptr)
                pMachine = pManager->CreateStateMachine(
                    kDefendMachineClassId, StateMachineManager::GetStateTableIDFromName(kDefendTableName), &params);
        } else {
            pMachine = CreateTopStateMachine();
        }
    } else {
        pMachine = CreateTopStateMachine();
    }
    // When no machine could be made the tree simply stays empty.
    if (pMachine != nullptr) m_smTree.Insert(GetGameTimeMs(), GetGameDeltaSeconds(), pMachine, nullptr, false);
}

// Only records what the finished sequence asked for. The machine itself is built when
// InitStateMachine next runs and finds SCRIPT_FLAG_DEFEND set.
bool CombatNPC::RunAIScriptedSequence(AIScriptedSequence* pAISS) {
    ZU_CHECK_MSG(pAISS, false, "pAISS");
    switch (pAISS->GetMode()) {
        case AIScriptedSequence::MODE_NONE: return true;
        case AIScriptedSequence::MODE_DEFEND_WAY_POINTS:
            m_scriptFlags |= SCRIPT_FLAG_DEFEND;
            m_scriptWayPointId = pAISS->GetWayPointId();
            m_scriptMode = AIScriptedSequence::MODE_DEFEND_WAY_POINTS;
            return true;
        // Any other mode is refused and the stored script state is unchanged.
        default: return false;
    }
}

// Returns true only if a running sequence was really aborted and the tree replaced.
bool CombatNPC::InterruptScriptedSequence(uint32_t reasons) {
    ScriptedSequence* pSequence = GetScriptedSequence();
    if (!(GetScriptedSequenceState() & SS_RUNNING) || pSequence == nullptr) return false;
    const AIScriptedSequence* pAI = Base::QueryInterface<AIScriptedSequence>(pSequence, AIScriptedSequence::s_classId);
    // An AI sequence decides by the reasons given; a plain one has a single yes or no and ignores
    // them.
    const bool interruptible = pAI != nullptr ? pAI->IsInterruptedBy(reasons) : pSequence->IsInterruptible();
    StateMachine* pRoot = m_smTree.GetRoot();
    // All conditions are checked before anything is touched, so a refusal leaves sequence and tree
    // as they were. The busy test matters most: InitStateMachine would return early, after the
    // sequence had already been aborted.
    if (!interruptible || pRoot == nullptr || pRoot->GetClassID() != ScriptedSequenceSM::kClassID ||
        m_smTree.IsAnyBusy())
        return false;
    AbortScriptedSequence(pSequence);
    m_smTree.Remove(pRoot);
    InitStateMachine();
    return true;
}

bool CombatNPC::StartScriptedSequence(ScriptedSequence* pSequence, bool skip) {
    const bool result = Sentient::StartScriptedSequence(pSequence, skip);
    const AIScriptedSequence* pAI =
        pSequence != nullptr ? Base::QueryInterface<AIScriptedSequence>(pSequence, AIScriptedSequence::s_classId)
                             : nullptr;
    if (pAI == nullptr) return result;
    const uint32_t flags = pAI->GetAIFlags();
    if (flags & AIScriptedSequence::AIFLAG_ALERT) {
        m_knowledge.RevealAllEnemies(GameSeconds());
        m_knowledge.SetAlertState(CombatKnowledge::ALERT_COMBAT);
    }
    // This and the evaluation flags are lifted again by EndScriptedSequence, which reads the same
    // bits. The alert set above is not undone.
    if (flags & AIScriptedSequence::AIFLAG_NOT_TARGET) RemoveAsTarget();
    if (flags & AIScriptedSequence::AIFLAG_NO_EVALUATE)
        m_knowledge.ClearEvaluationFlags(CombatKnowledge::EVALUATE_ENEMIES | CombatKnowledge::EVALUATE_TARGET);
    return result;
}

bool CombatNPC::EndScriptedSequence(ScriptedSequence* pSequence) {
    const bool result = Sentient::EndScriptedSequence(pSequence);
    AIScriptedSequence* pAI =
        pSequence != nullptr ? Base::QueryInterface<AIScriptedSequence>(pSequence, AIScriptedSequence::s_classId)
                             : nullptr;
    if (pAI == nullptr) return result;
    const uint32_t flags = pAI->GetAIFlags();
    // Goes through RegisterAsTarget, so an NPC of the player's team still stays out of the target
    // list.
    if (flags & AIScriptedSequence::AIFLAG_NOT_TARGET) RegisterAsTarget();
    if (flags & AIScriptedSequence::AIFLAG_NO_EVALUATE)
        m_knowledge.SetEvaluationFlags(CombatKnowledge::EVALUATE_ENEMIES | CombatKnowledge::EVALUATE_TARGET);
    // Its result is not passed on; the caller gets the base class's answer.
    RunAIScriptedSequence(pAI);
    return result;
}

const char* CombatNPC::GetScriptedIdleAnim() {
    const uint32_t alert = m_knowledge.GetAlertState();
    // The watchful idle is for an upright, unarmed NPC that is suspicious or in combat. Crouched,
    // abseiling, armed or calm ones get the idle the state machine code would choose.
    if (GetGunAnimType() == Gun::NPCANIMTYPE_NONE &&
        (alert == CombatKnowledge::ALERT_SUSPICIOUS || alert == CombatKnowledge::ALERT_COMBAT) &&
        !IsStateFlagSet(kStateCrouched) && !IsStateFlagSet(kStateAbseiling))
        return "unarmed_s_watch_idles";
    return TOVU::StateMachineSys::CombatNPCSM::ChooseIdleAnim(this);
}

const char* CombatNPC::GetScriptedMoveAnim() {
    const uint32_t alert = m_knowledge.GetAlertState();
    // Calm and suspicious NPCs walk their patrol whether armed or not; the other alert states use
    // the state machine's choice.
    if (alert == CombatKnowledge::ALERT_CALM || alert == CombatKnowledge::ALERT_SUSPICIOUS) return "walk_patrol";
    return TOVU::StateMachineSys::CombatNPCSM::ChooseMoveAnim(this);
}

// --- Music conditions ----------------------------------------------------------

bool CombatNPC::IsAnyNPCInCombat() {
    GroupManager* groups = GroupManager::GetSingletonPtr();
    // With no group manager there is nobody to find, so this answers false while AreAllNPCsDead
    // answers true.
    if (groups == nullptr) return false;
    for (Entity* pMember : groups->GetGroupMembers(GROUP_NPCS))
        if (CombatNPC* pNPC = AsCombatNPC(pMember);
            pNPC != nullptr && pNPC->m_knowledge.GetAlertState() == CombatKnowledge::ALERT_COMBAT)
            return true;
    return false;
}

bool CombatNPC::AreAllNPCsDead() {
    GroupManager* groups = GroupManager::GetSingletonPtr();
    if (groups == nullptr) return true;
    // One living combat NPC settles the answer. Members of other classes are passed over, so an
    // empty group, or one without combat NPCs, counts as all dead.
    for (Entity* pMember : groups->GetGroupMembers(GROUP_NPCS))
        if (CombatNPC* pNPC = AsCombatNPC(pMember); pNPC != nullptr && !pNPC->IsDead()) return false;
    return true;
}
