// The player character: construction, attributes, messages, damage, the
// machine tree, the checkpoint and respawn, and the status display.
#include "modules/player/player.h"

#include <cstring>
#include <new>

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/attributehandler/systemcommands.h"
#include "framework/core/camera/camera.h"
#include "framework/core/camera/camerablender.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/core/graphics/mesh.h"
#include "framework/core/player/playermanager.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "framework/toolkits/animation/animatestatemachine.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "framework/toolkits/time/gametime.h"
#include "framework/toolkits/world/clumphelper.h"
#include "physics/collisionfilter.h"
#include "modules/checkpoint/checkpoint.h"
#include "modules/envcollisioncache/envcollisioncache.h"
#include "modules/checkpoint/mpspawnpoint.h"
#include "modules/gamemusic/gamemusicevents.h"
#include "modules/gun/gun.h"
#include "modules/hud/debughud.h"
#include "modules/scoring/objectivemanager.h"
#include "modules/sentient/boneaiming.h"
#include "modules/sentient/handtohand/handtohand.h"
#include "modules/sentient/handtohandmanager.h"
#include "statemachine/interruptablesm.h"
#include "statemachine/statemachinemanager.h"
#include "statemachine/typedptrdata.h"
#include "vandre/world/qpclump.h"

using TOVU::StateMachineSys::AnimateStateMachine;
using TOVU::StateMachineSys::InterruptableSM;
using TOVU::StateMachineSys::StateMachineManager;
using TOVU::StateMachineSys::TypedPtrData;

namespace {

// Builds the player entity with its helper records and drives them by messages. The running tick
// advances the environment tests, runs the Sentient base and then fills the status display that is
// copied to the debug HUD; damage goes to the health record, and the post-spawn message gives the
// records their owner and start values. The machine tree is made separately by InitStateMachine
// and is taken down first on destruction, while the records still exist. Those records can be null
// if allocation failed, so the code tests them or goes through getters that assert.
constexpr char kPlayerClassName[] = "Player";
constexpr char kClumpType[] = "qvID_CLUMP";
constexpr char kMeshType[] = "TOVU_MESH";
// Animation classes of the held item.
enum : uint32_t { ANIM_NONE = 0, ANIM_PISTOL = 1, ANIM_RIFLE = 2, ANIM_RIFLE_2 = 3, ANIM_GRENADE = 4 };

// The environment tests: eight horizontal rays of 2 through the phantom and
// one down without it, each run once every four frames.
constexpr uint32_t kEnvCacheLayer = 15;
constexpr uint32_t kEnvCacheMaterial = 16;
constexpr uint32_t g_numTests = 9;
// Keep this list and g_numTests in step: the array's size is given, so a forgotten entry would be
// filled with zero rather than rejected by the compiler.
constexpr uint32_t kEnvCacheDirections[g_numTests] = {ENVDIR_FORWARD_RIGHT, ENVDIR_FORWARD, ENVDIR_FORWARD_LEFT,
                                                      ENVDIR_LEFT, ENVDIR_BACK_LEFT, ENVDIR_BACK,
                                                      ENVDIR_BACK_RIGHT, ENVDIR_RIGHT, ENVDIR_DOWN};
constexpr float kEnvCacheLength = 2.0f;
constexpr uint32_t kEnvCachePeriod = 4;

void EnvCacheStartPoint(Entity* pOwner, QvV3d& out) { pOwner->GetCentre(out); }

void ConfigureEnvCollisionCache(EnvCollisionCache& cache) {
    EnvDirTestInfo tests[g_numTests];
    uint32_t testCount = 0;
    for (uint32_t dir : kEnvCacheDirections) {
        EnvDirTestInfo& test = tests[testCount++];
        test.m_dir = dir;
        test.m_length = kEnvCacheLength;
        // The flag word is built per direction: only the downward test leaves out the phantom.
        test.m_flags = EnvDirTestInfo::FLAG_ENABLED | (dir != ENVDIR_DOWN ? EnvDirTestInfo::FLAG_USE_PHANTOM : 0u);
    }
    ZU_ASSERT_MSG(testCount == g_numTests, "testCount == g_numTests");
    cache.Configure(tests, testCount, kEnvCachePeriod);
}

uint32_t AnimClass(const Sentient& character) {
    const Item* pItem = character.GetActiveItem();
    // Empty hands answer ANIM_NONE, which ends in the unarmed defaults of the scripted animation
    // choices.
    return pItem != nullptr ? pItem->GetPlayerWeaponClass() : ANIM_NONE;
}

Player* AsPlayer(Entity* pEntity) {
    // Null is accepted and gives null, so callers can pass a target or a client's entity without
    // testing it first.
    return pEntity != nullptr ? Base::QueryInterface<Player>(pEntity, Player::s_classId) : nullptr;
}

Player* PlayerZero() {
    PlayerManager* pPlayers = PlayerManager::GetSingletonPtr();
    ControllerClient* pClient = pPlayers != nullptr ? pPlayers->GetPlayer(0) : nullptr;
    // A missing manager, an empty slot 0 and an entity that is not a Player all give null; the
    // music conditions below each decide what that means.
    return pClient != nullptr ? AsPlayer(pClient->GetEntity()) : nullptr;
}

}  // namespace

const ClassID BasePlayer::s_classId = "BasePlayer";
const ClassID Player::s_classId = kPlayerClassName;
const ClassID Player::pPlayerClassID = kPlayerClassName;

// --- Life --------------------------------------------------------------------

Player::Player(const AttributePacket* pPacket)
    : Sentient(pPacket), m_playerIndex(PlayerManager::INVALID_ID), m_controllerPort(PlayerManager::INVALID_ID) {
    SetFlagWord(SENTIENT_FLAGS, true);
    SetCollisionFilter(PROXY_LAYER, PROXY_LAYER_MASK, PROXY_MATERIAL_MASK);
    LinkMsg(iMsgDamage, kDamageMsgFormat, kMsgPriority);
    // The post-spawn message comes through the animated base's link, which
    // it takes down when handled.
    m_postSpawnPending = true;
    // The index comes from the manager. Without one it stays INVALID_ID, and so does the
    // controller port copied from it below.
    if (PlayerManager* pPlayers = PlayerManager::GetSingletonPtr()) m_playerIndex = pPlayers->AddPlayer(this);
    m_controllerPort = m_playerIndex;
    if (GroupManager* pGroups = GroupManager::GetSingletonPtr()) {
        // The group number is compared with the number of groups that exist, so a manager set up
        // with fewer groups is not asked to add to one it lacks.
        if (GROUP_PLAYERS < static_cast<uint32_t>(pGroups->GetNumGroups())) pGroups->AddToGroup(this, GROUP_PLAYERS);
        // Without the team groups (registered by the level) the player joins none.
        const int32_t team = s_teamPlayerGroupHandle;
        if (team >= 0) pGroups->AddToGroup(this, team);
    }
    m_pEnvCollisionCache = new (std::nothrow) EnvCollisionCache;
    // The cache gets its owner, filter and start-point callback here, but the directions to test
    // only at the post-spawn message.
    if (m_pEnvCollisionCache != nullptr)
        m_pEnvCollisionCache->Init(this, CollisionFilter::MakeFilterInfo(kEnvCacheLayer, kEnvCacheMaterial, GetCollisionId()),
                                   EnvCacheStartPoint);
    if (pPacket != nullptr) {
        // The packet's models are gathered once; CreateModelInstance later picks from this list by
        // index.
        m_modelResourceCount = GetModelResources(pPacket, m_modelResources, MAX_MODEL_RESOURCES);
    }
    // These allocations yield null on failure instead of throwing, which is why later uses test
    // the pointers.
    m_pUpperBodyInfo = new (std::nothrow) PlayerUpperBodyInfo;
    m_pLowerBodyInfo = new (std::nothrow) uint32_t(INITIAL_LOWER_BODY_FLAGS);
    m_pLogicalInfo = new (std::nothrow) uint32_t(INITIAL_LOGICAL_FLAGS);
    m_pCCTVariables = new (std::nothrow) PlayerCCTVariables;
    m_pSettings = new (std::nothrow) PlayerSettings(pPacket);
    m_pHealth = new (std::nothrow) PlayerHealth;
    m_pFocusShotStatus = new (std::nothrow) PlayerFocusShotStatus;
}

void Player::SetKeptTargetingCamera(CameraInfo* pInfo) {
    // Without this test, setting the camera already kept would delete it and then store the
    // dangling pointer.
    if (pInfo == m_pKeptTargetingCamera) return;
    // The camera stack may still hold it (its pop queued during the camera
    // update) and its camera still blend out: they let go of it first.
    CameraManager* pCameras = CameraManager::GetSingletonPtr();
    CameraBlender* pBlender = pCameras != nullptr ? pCameras->GetBlender(GetPlayerIndex()) : nullptr;
    if (pBlender != nullptr && m_pKeptTargetingCamera != nullptr)
        pBlender->DropCameraInfo(GetPlayerIndex(), m_pKeptTargetingCamera);
    // The player owns the kept camera: a new one replaces and deletes the old, and null just
    // releases it.
    delete m_pKeptTargetingCamera;
    m_pKeptTargetingCamera = pInfo;
}

Player::~Player() {
    // The tree goes first, so that machines shutting down can still reach the player's records,
    // cache and kept camera.
    if (m_smTree.GetRoot() != nullptr) m_smTree.Remove(m_smTree.GetRoot());
    // After the machines, which release the aim that may hold it.
    SetKeptTargetingCamera(nullptr);
    if (IsLinkedToMsg(iMsgDamage)) UnLinkMsg(iMsgDamage);
    // The name is set only after a successful push, so this pop answers a push that really
    // happened.
    if (m_boundConfig != nullptr) {
        if (ControllerManager* pControllers = ControllerManager::GetSingletonPtr())
            pControllers->PopEventConfig(static_cast<uint8_t>(GetControllerPort()), m_boundConfig);
    }
    if (PlayerManager* pPlayers = PlayerManager::GetSingletonPtr()) pPlayers->RemovePlayer(this);
    if (GroupManager* pGroups = GroupManager::GetSingletonPtr()) {
        // Membership is tested because the constructor may have skipped the group, for instance
        // when it did not exist yet.
        if (pGroups->IsGroupMember(this, GROUP_PLAYERS)) pGroups->RemoveFromGroup(this, GROUP_PLAYERS);
        const int32_t team = s_teamPlayerGroupHandle;
        if (team >= 0 && pGroups->IsGroupMember(this, team)) pGroups->RemoveFromGroup(this, team);
    }
    delete m_pEnvCollisionCache;
    m_pEnvCollisionCache = nullptr;
    ReleaseRecords();
}

// Frees the records and clears the pointers, so that calling it again does nothing: deleting null
// has no effect.
void Player::ReleaseRecords() {
    delete m_pLowerBodyInfo;
    delete m_pLogicalInfo;
    delete m_pUpperBodyInfo;
    delete m_pCCTVariables;
    delete m_pSettings;
    delete m_pHealth;
    delete m_pFocusShotStatus;
    m_pLowerBodyInfo = m_pLogicalInfo = nullptr;
    m_pUpperBodyInfo = nullptr;
    m_pCCTVariables = nullptr;
    m_pSettings = nullptr;
    m_pHealth = nullptr;
    m_pFocusShotStatus = nullptr;
}

// --- Attributes ----------------------------------------------------------------

void Player::HandleAttributes(const AttributePacket* pPacket) {
    // The base sees the packet first, and even a null one is passed on to it.
    Sentient::HandleAttributes(pPacket);
    if (pPacket == nullptr) return;
    if (m_pSettings != nullptr) m_pSettings->HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const AttributeCommand& command = *it;
        // Other command numbers are passed over here; the settings record has already been given
        // the whole packet.
        if (command.GetCommandId() == CMD_ControllerConfig) BindControllerConfig(command);
    }
}

void Player::BindControllerConfig(const AttributeCommand& command) {
    // A command holding fewer bytes than a Guid is refused before it is read, since reading it
    // would run past its data.
    const bool present = command.GetDataSize() >= sizeof(Guid);
    ZU_ASSERT_MSG(present, "pGuid");
    if (!present) {
        ReportPrintf(SIM_REPORT_WARNING, "Player: command %u carries no GUID; skipped\n", command.GetCommandId());
        return;
    }
    const Guid guid = command.GetAs_QVSGUID();
    ControllerManager* pControllers = ControllerManager::GetSingletonPtr();
    const char* name = pControllers != nullptr ? pControllers->FindEventConfig(guid) : nullptr;
    // A null name covers both a missing controller manager and an unknown GUID, so past this point
    // the manager is known to exist.
    if (name == nullptr) {
        ReportPrintf(SIM_REPORT_WARNING, "PLAYER WARNING: There is no controller config defined for player %d\n",
                     static_cast<int32_t>(m_playerIndex));
        return;
    }
    const bool pushed = pControllers->PushEventConfig(static_cast<uint8_t>(GetControllerPort()), name);
    ZU_ASSERT_MSG(pushed, "Error: Unable to load the specified controller config for Player.");
    // Remembered only when the push worked, because the destructor pops whatever is named here.
    if (pushed) m_boundConfig = name;
}

uint32_t Player::GetModelResources(const AttributePacket* pPacket, ModelResource* pList, uint32_t max) {
    ZU_CHECK_MSG(pList != nullptr, 0u, "No list to put enumerated entity resources");
    if (pPacket == nullptr) return 0;
    uint32_t count = 0;
    // Clumps first, then meshes fill what is left.
    for (const char* wanted : {kClumpType, kMeshType}) {
        for (AttributeCommandIterator it(pPacket, CSystemCommands::ClassName); !it.IsFinished() && count < max; ++it) {
            const AttributeCommand& command = *it;
            if (command.GetCommandId() != CSystemCommands::CMD_ResourceId || command.GetDataSize() < sizeof(Guid))
                continue;
            const Guid guid = command.GetAs_QVSGUID();
            const char* type = nullptr;
            void* object = CResourceManager::Find(&guid, &type, nullptr, nullptr);
            // A GUID the resource manager cannot find is skipped without an entry, so list indices
            // count found models and not packet commands.
            if (object == nullptr) continue;
            if (type == nullptr) {
                guidstr_t text;
                ZU_ASSERT_MSG(type != nullptr, "Object type of found resource (id %s) is invalid",
                              guid.ToString(text).c_str());
                continue;
            }
            // Types are compared as text, and one that is neither clump nor mesh fails in both
            // passes.
            if (std::strcmp(type, wanted) != 0) continue;
            pList[count++] = ModelResource{object, type};
        }
    }
    return count;
}

bool Player::CreateModelInstance(uint32_t index) {
    // The count bounds the index, so entries of the array that were never filled cannot be used.
    if (index >= m_modelResourceCount) return false;
    const ModelResource& resource = m_modelResources[index];
    QpClump* pSource = nullptr;
    // A mesh is asked for its clump; anything else is taken to be a clump itself, which holds
    // because GetModelResources admits only those two types.
    if (resource.type != nullptr && std::strcmp(resource.type, kMeshType) == 0)
        pSource = static_cast<const TOVU::Mesh*>(resource.object)->GetClump();
    else
        pSource = static_cast<QpClump*>(resource.object);
    ZU_CHECK_MSG(pSource != nullptr, false, "clump resource must be valid.");
    // The instance is a clone, so the shared resource stays as it was and can serve further
    // instances.
    QpClump* pClump = QpClumpClone(pSource);
    if (pClump == nullptr) return false;
    QVS::ClumpHelper::SetEventHandler(pClump, this);
    // Once SetClump accepts the clone it is no longer this method's to free. If it refuses, the
    // clone is destroyed here, as nothing else would free it.
    if (SetClump(pClump)) return true;
    QpClumpDestroy(pClump);
    return false;
}

void Player::ClearActiveItemIf(Item* pItem) {
    // The infinite-ammo option comes off before the base clears the item, and it comes off any gun
    // passed in, whether or not that gun is the active item.
    if (pItem != nullptr && pItem->IsGun())
        if (Gun* pGun = Base::QueryInterface<Gun>(pItem, Gun::s_classId)) pGun->RemoveOptionFlags(Gun::OPTION_INFINITE_AMMO);
    Sentient::ClearActiveItemIf(pItem);
}

void Player::OnHandToHandCreated() {
    HandToHand* pUnit = GetHandToHand();
    if (pUnit == nullptr) return;
    pUnit->SetUseOpponentMoves(true);
    pUnit->SetShowFinishWindow(true);
}

bool Player::QueryInterface(ClassID classId, void** ppInterface) {
    // Code below the player asks for it by its name, a text of its own whose
    // address is not this one's: the name answers too.
    if (classId == s_classId || (classId != nullptr && std::strcmp(classId, kPlayerClassName) == 0)) {
        *ppInterface = this;
        return true;
    }
    // This id is matched by address alone. The cast matters because the caller receives an untyped
    // pointer, which must be the address of the BasePlayer part; ids not known here go on to
    // Sentient.
    if (classId == BasePlayer::s_classId) {
        *ppInterface = static_cast<BasePlayer*>(this);
        return true;
    }
    return Sentient::QueryInterface(classId, ppInterface);
}

// --- Messages ------------------------------------------------------------------

void Player::HandleEvents(const CMsg& msg) {
    // A message without an id goes straight to the base, so it cannot be matched against any id
    // below.
    if (msg.Id == nullptr) {
        Sentient::HandleEvents(msg);
        return;
    }
    if (msg.Id == GetMsgId(iMsgRunningTick)) {
        // The order matters: environment results are advanced before the base's tick, and the
        // display is filled after it so that it shows the state the tick left behind.
        if (m_pEnvCollisionCache != nullptr) m_pEnvCollisionCache->Update(GetGameDeltaSeconds());
        Sentient::HandleEvents(msg);
        UpdateStatusDisplay();
        return;
    }
    // Registration is tested before the id is fetched. The message ends here as an interrupt to
    // the root machine and does not reach the base.
    if (iMsgHTHDefend.IsRegistered() && msg.Id == GetMsgId(iMsgHTHDefend)) {
        InterruptRoot(INTERRUPT_HTH_DEFEND);
        return;
    }
    if (msg.Id == GetMsgId(iMsgDamage)) {
        // Damage is consumed here even when it carries no data or there is no health record; in
        // those cases it has no effect.
        if (const DamageData* pDamage = DamageData::FromMsg(msg); pDamage != nullptr && m_pHealth != nullptr)
            m_pHealth->TakeDamage(*pDamage, GetGameTimeMs(), GetGameDeltaSeconds());
        return;
    }
    if (msg.Id == GetMsgId(iMsgPostSpawnInitialize)) {
        // Handled once (the bases' part too), even when the message is sent
        // to the player directly.
        if (m_postSpawnPending) {
            Sentient::HandleEvents(msg);
            PostSpawnInitialize();
            m_postSpawnPending = false;
        }
        return;
    }
    Sentient::HandleEvents(msg);
}

void Player::PostSpawnInitialize() {
    if (m_pEnvCollisionCache != nullptr) ConfigureEnvCollisionCache(*m_pEnvCollisionCache);
    if (m_pHealth != nullptr) {
        // The owner is set before Reset, so the reset already runs with its player in place.
        m_pHealth->SetOwner(this);
        m_pHealth->Reset();
    }
    if (m_pFocusShotStatus != nullptr) m_pFocusShotStatus->owner = this;
}

void Player::InterruptRoot(uint32_t bits) {
    // Every machine of the player's tree is interruptable.
    if (StateMachine* pRoot = m_smTree.GetRoot()) static_cast<InterruptableSM*>(pRoot)->Interrupt(bits);
}

// --- Character answers -----------------------------------------------------------

float Player::GetHostility(Entity* pOther) {
    GroupManager* pGroups = GroupManager::GetSingletonPtr();
    const int32_t team = s_teamPlayerGroupHandle;
    // Only a member of the player team answers 0. A null entity, a missing manager or an
    // unregistered team all answer 1, which is fully hostile.
    return pGroups != nullptr && team >= 0 && pOther != nullptr && pGroups->IsGroupMember(pOther, team) ? 0.0f : 1.0f;
}

float Player::GetHealth() {
    // Armour counts as health here: 60 health and 25 armour answer 85. GetMaxHealth adds the two
    // maxima likewise, so the pair can be compared.
    return m_pHealth != nullptr ? m_pHealth->GetHealth() + m_pHealth->GetArmour() : 0.0f;
}

float Player::GetMaxHealth() {
    return m_pSettings != nullptr ? m_pSettings->GetMaxHealth() + m_pSettings->GetMaxArmour() : 0.0f;
}

bool Player::GetAimTargetPosition(QvV3d& out) {
    // The answer is true either way, so a caller cannot tell a target's position from the plain
    // aim point used when there is no target.
    if (Entity* pTarget = m_target.Get()) {
        out = pTarget->GetPosition();
        return true;
    }
    GetAimPoint(out);
    return true;
}

bool Player::GetAimOriginPosition(QvV3d& out) {
    out = GetPosition();
    return true;
}

void Player::EnableBoneAimModes() {
    if (BoneAiming* pAim = GetBoneAim())
        for (uint32_t i = 0; i < NUM_BONE_AIM_STATES; ++i) pAim->SetBoneState(static_cast<int32_t>(i), true);
}

// A player without a health record counts as alive.
bool Player::IsDead() { return m_pHealth != nullptr && m_pHealth->IsDead(); }

bool Player::IsBusy() const {
    return IsStateFlagSet(STATE_FLAG_TARGETING) || IsStateFlagSet(STATE_FLAG_FOCUS);
}

void Player::UseActiveItem() {
    // Only a gun adds a fired round to the score and empties the focus charge. Both happen before
    // the base uses the item.
    if (GetActiveGun() != nullptr) {
        if (ObjectiveManager* pObjectives = ObjectiveManager::GetInstance())
            pObjectives->AddToMetric(eGM_ROUNDS_FIRED, 1.0f, static_cast<int32_t>(m_playerIndex));
        if (m_pFocusShotStatus != nullptr) m_pFocusShotStatus->charge = 0.0f;
    }
    // The hook runs for any item, not just guns, and ahead of the actual use.
    if (m_fireCCTEventFunctor) m_fireCCTEventFunctor.call(m_fireCCTEventFunctor.object);
    Sentient::UseActiveItem();
}

bool Player::SetFireCCTEventFunctor(void* object, void (*call)(void*)) {
    // There is room for one hook: while one is set, a further call is refused with false and the
    // first stays.
    ZU_CHECK_MSG(!m_fireCCTEventFunctor, false, "!m_fireCCTEventFunctor");
    m_fireCCTEventFunctor.object = object;
    m_fireCCTEventFunctor.call = call;
    return true;
}

void Player::SetTarget(Entity* pTarget) {
    Entity* pOld = m_target.Get();
    if (pOld != pTarget) {
        // The player being let go loses its mark, which takes away the marker that its own status
        // display shows. Setting the same target again skips this.
        if (Player* pOldPlayer = AsPlayer(pOld)) pOldPlayer->SetTargetedBy(nullptr);
    }
    m_target = pTarget;
    // The linked entity follows the target, including to null.
    m_linkedEntity = pTarget;
}

// --- Records -------------------------------------------------------------------

PlayerHealth* Player::GetHealthRecord() {
    // This getter and those after it assert and return null when their record is missing, so
    // callers still have to test the result.
    ZU_CHECK_MSG(m_pHealth != nullptr, nullptr, "m_pHealth");
    return m_pHealth;
}
PlayerSettings* Player::GetSettings() {
    ZU_CHECK_MSG(m_pSettings != nullptr, nullptr, "m_pSettings");
    return m_pSettings;
}
PlayerUpperBodyInfo* Player::GetUpperBodyInfo() {
    ZU_CHECK_MSG(m_pUpperBodyInfo != nullptr, nullptr, "m_pUpperBodyInfo");
    return m_pUpperBodyInfo;
}
PlayerFocusShotStatus* Player::GetFocusShotStatus() {
    ZU_CHECK_MSG(m_pFocusShotStatus != nullptr, nullptr, "m_pFocusShotStatus");
    return m_pFocusShotStatus;
}
PlayerCCTVariables* Player::GetCCTVariables() {
    ZU_CHECK_MSG(m_pCCTVariables != nullptr, nullptr, "m_pCCTVariables");
    return m_pCCTVariables;
}
uint32_t* Player::GetLowerBodyInfo() {
    ZU_CHECK_MSG(m_pLowerBodyInfo != nullptr, nullptr, "m_pLowerBodyInfo");
    return m_pLowerBodyInfo;
}
uint32_t* Player::GetLogicalInfo() {
    ZU_CHECK_MSG(m_pLogicalInfo != nullptr, nullptr, "m_pLogicalInfo");
    return m_pLogicalInfo;
}
EnvCollisionCache* Player::GetEnvCollisionCache() {
    ZU_CHECK_MSG(m_pEnvCollisionCache != nullptr, nullptr, "m_pEnvCollisionCache");
    return m_pEnvCollisionCache;
}

// --- Machine tree, checkpoint and respawn -----------------------------------------

void Player::InitStateMachine() {
    // Nothing is done while a machine in the tree is busy, since replacing the root would destroy
    // a machine in the middle of its work.
    if (m_smTree.IsAnyBusy()) return;
    // The old tree goes before the new root is created, so a missing manager or a failed creation
    // leaves the player with no tree at all.
    if (m_smTree.GetRoot() != nullptr) m_smTree.Remove(m_smTree.GetRoot());
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    if (pManager == nullptr) return;
    // The explicit cast hands over the address of the Animated base, which with several bases can
    // differ from the player's own.
    TypedPtrData params = {AnimateStateMachine::kStateMachine_AnimateStateMachine, static_cast<Animated*>(this)};
    StateMachine* pMachine = pManager->CreateStateMachine(
        kMasterMachineClassId, StateMachineManager::GetStateTableIDFromName(kMasterTableName), &params);
    if (pMachine != nullptr) m_smTree.Insert(GetGameTimeMs(), GetGameDeltaSeconds(), pMachine, nullptr, false);
}

void Player::InitFromCheckpoint() {
    if (const Checkpoint* pCheckpoint = Checkpoint::FindStartCheckpoint()) {
        QvMatrix matrix;
        pCheckpoint->GetMatrix(matrix);
        // Keeping the player's own scale: the checkpoint's axes are only
        // near unit length, and as a scale every later turn would apply
        // them again.
        SetMatrixScaled(matrix);
        return;
    }
    ReportPrintf(REPORT_INFO, "Warning no Checkpoint to initialize player!  Using default position/angles.\n");
}

void Player::Respawn() {
    // Health is restored first, so the player is whole again even when no place is found and he
    // stays where he is.
    if (m_pHealth != nullptr) m_pHealth->Reset();
    // A single-player level has no spawn points: there the player comes back
    // at the checkpoint it started from, not whole again where it fell.
    QvMatrix matrix;
    // The farthest spawn point wins, then the start checkpoint. With neither, the method leaves
    // before the matrix, which was never filled, could be used.
    if (const MPSpawnpoint* pSpawn = MPSpawnpoint::FindFarthestSpawnpoint())
        pSpawn->GetMatrix(matrix);
    else if (const Checkpoint* pCheckpoint = Checkpoint::FindStartCheckpoint())
        pCheckpoint->GetMatrix(matrix);
    else
        return;
    TakeRespawnPlacement(matrix);
}

void Player::TakeRespawnPlacement(const QvMatrix& matrix) {
    // The placement keeps the player's own scale, as in InitFromCheckpoint. The cameras restart
    // after the move, so they start from the new place.
    SetMatrixScaled(matrix);
    if (CameraManager* pCameras = CameraManager::GetSingletonPtr())
        pCameras->RestartViewportCameras(pCameras->PlayerToViewport(m_playerIndex));
}

// --- Scripted sequences -------------------------------------------------------------

const char* Player::GetScriptedMoveAnim() {
    switch (AnimClass(*this)) {
        case ANIM_PISTOL: return "pistol_s_ready_walk_run";
        case ANIM_RIFLE:
        case ANIM_RIFLE_2: return "rifle_s_ready_walk_run";
        // A grenade has no walk of its own and falls in here with empty hands, while
        // GetScriptedIdleAnim does give it a separate pose.
        default: return "unarmed_s_walk_run";
    }
}

const char* Player::GetScriptedIdleAnim() {
    switch (AnimClass(*this)) {
        case ANIM_PISTOL: return "pistol_s_ready_idle";
        case ANIM_RIFLE:
        case ANIM_RIFLE_2: return "rifle_s_ready_idle";
        case ANIM_GRENADE: return "unarmed_s_grenade_idle";
        default: return "unarmed_s_baseidle";
    }
}

// --- Status display ------------------------------------------------------------------

void Player::UpdateStatusDisplay() {
    StatusDisplay& s = m_status;
    // A set switch suppresses its section: the old values stay in the record, and FeedDebugHUD
    // tests the same switch and sends nothing for it.
    if (!IsStatusSwitchSet(STATUS_HELD_ITEM)) {
        s.itemShown = false;
        // Set back to a plain name on each pass, so the kind left by a gun does not stick to the
        // next item.
        s.itemKind = StatusDisplay::ITEM_NAME;
        // An item being browsed takes precedence over the one in hand and is shown by name only,
        // even if it is a gun.
        if (m_pBrowseItem != nullptr) {
            s.itemShown = true;
            s.itemName = m_pBrowseItem->GetName();
        } else if (Item* pItem = GetActiveItem()) {
            s.itemShown = true;
            s.itemName = pItem->GetName();
            if (const Gun* pGun = pItem->IsGun() ? Base::QueryInterface<Gun>(pItem, Gun::s_classId) : nullptr) {
                s.itemKind = StatusDisplay::ITEM_GUN;
                s.clip = pGun->GetClipAmmo();
                const uint32_t total = pGun->GetTotalAmmo();
                // The total includes the clip: 45 rounds with 12 in the clip leave 33 in reserve.
                // The test keeps the unsigned subtraction from wrapping, so a total of 5 against a
                // clip of 12 gives 0.
                s.reserve = total > s.clip ? total - s.clip : 0;
                s.clipSize = pGun->GetClipSize();
            }
        }
    }
    if (!IsStatusSwitchSet(STATUS_AIM)) {
        const bool focus = IsStateFlagSet(STATE_FLAG_FOCUS);
        // The aim mark shows for a target or in focus, so focus alone is enough even with nothing
        // targeted.
        s.aimShown = m_target.Get() != nullptr || focus;
        s.aimFocus = focus ? 1 : 0;
        GetAimPoint(s.aimPoint);
        s.targetedMarkerShown = m_targetedBy.Get() != nullptr;
        if (s.targetedMarkerShown) {
            const QvV3d position = GetPosition();
            const QvV3d up = GetUp();
            // The marker is raised along the player's own up axis and not the world's, so it leans
            // with him.
            s.targetedMarker = {position.x + up.x * kTargetedMarkerHeight, position.y + up.y * kTargetedMarkerHeight,
                                position.z + up.z * kTargetedMarkerHeight};
        }
    }
    if (!IsStatusSwitchSet(STATUS_USE_PROMPT)) {
        // A mountable takes precedence over a usable object when both are in reach. Null means no
        // prompt, and FeedDebugHUD turns it into the off state.
        s.usePrompt = m_mountable.Get() != nullptr ? "Press Y to enter vehicle"
                      : m_usable.Get() != nullptr  ? "Press Y to use object"
                                                   : nullptr;
    }
    if (!IsStatusSwitchSet(STATUS_HEALTH) && m_pHealth != nullptr) {
        s.healthShown = true;
        s.health = m_pHealth->GetHealth();
        s.maxHealth = m_pHealth->GetMaxHealth();
        s.armour = m_pHealth->GetArmour();
        s.maxArmour = m_pHealth->GetMaxArmour();
    }
    // The focus bar needs the record, its indicator and the focus state together. While it is
    // hidden, the meter and charge keep their last values.
    s.focusShown = m_pFocusShotStatus != nullptr && m_pFocusShotStatus->indicator != 0 && IsStateFlagSet(STATE_FLAG_FOCUS);
    if (s.focusShown) {
        s.focusMeter = m_pFocusShotStatus->meter;
        s.focusCharge = m_pFocusShotStatus->charge;
    }
    s.position = GetPosition();
    s.collisionId = GetCollisionId();
    const Player* pTargetPlayer = AsPlayer(m_target.Get());
    // Player numbers start at 1 here, so 0 is free to mean no target or one that is not a player:
    // player index 0 shows as 1.
    s.targetNumber = pTargetPlayer != nullptr ? pTargetPlayer->GetPlayerIndex() + 1 : 0;
    FeedDebugHUD();
}

void Player::FeedDebugHUD() const {
    DebugHUD* pHud = DebugHUD::GetSingletonPtr();
    // The index selects the player's part of the HUD, so an index outside the range sends nothing.
    if (pHud == nullptr || m_playerIndex >= MAX_PLAYERS) return;
    const StatusDisplay& s = m_status;
    const uint32_t i = m_playerIndex;
    if (!IsStatusSwitchSet(STATUS_HELD_ITEM)) {
        DebugHUDAmmoInfo ammo;
        ammo.active = s.itemShown ? 1 : 0;
        ammo.pName = s.itemName;
        ammo.kind = s.itemKind;
        // For a gun the number shown is what is in the clip; for other items it is the record's
        // own count.
        ammo.count = static_cast<int32_t>(s.itemKind == StatusDisplay::ITEM_GUN ? s.clip : s.count);
        ammo.reserve = static_cast<int32_t>(s.reserve);
        ammo.clipSize = static_cast<int32_t>(s.clipSize);
        pHud->SetAmmoInfo(ammo, i);
    }
    if (!IsStatusSwitchSet(STATUS_AIM)) {
        pHud->SetAimMarker(s.aimShown ? 1 : 0, s.aimPoint, i);
        DebugHUDMarker* pMarker = pHud->GetPlayerHUD(i);
        pMarker->active = s.targetedMarkerShown ? 1 : 0;
        pMarker->locked = s.aimFocus;
        pMarker->point = s.targetedMarker;
    }
    if (!IsStatusSwitchSet(STATUS_USE_PROMPT)) pHud->SetPrompt(s.usePrompt != nullptr ? 1 : 0, s.usePrompt, i);
    if (!IsStatusSwitchSet(STATUS_HEALTH))
        pHud->SetMeterInfo(DebugHUDMeterInfo{s.healthShown ? 1u : 0u, s.health, s.maxHealth, s.armour, s.maxArmour}, i);
    // The focus bar, position, collision id and target number have no switch and are sent on every
    // call.
    pHud->SetBarInfo(DebugHUDBarInfo{s.focusShown ? 1u : 0u, s.focusMeter, s.focusCharge}, i);
    pHud->SetPlayerPosition(s.position, i);
    pHud->SetCollisionId(s.collisionId, i);
    pHud->SetTargetedPlayer(s.targetNumber, i);
}

// --- Game and level set-up ------------------------------------------------------------

bool Player::IsPlayerZeroMissingOrDead() {
    Player* pPlayer = PlayerZero();
    // A missing player counts as dead here but not as low on health below, so with no player only
    // the first of the two conditions holds.
    return pPlayer == nullptr || pPlayer->IsDead();
}

bool Player::IsPlayerZeroHealthLow() {
    Player* pPlayer = PlayerZero();
    if (pPlayer == nullptr) return false;
    const PlayerHealth* pPlayerHealth = pPlayer->m_pHealth;
    ZU_CHECK_MSG(pPlayerHealth != nullptr, false, "pPlayerHealth");
    const float maximum = pPlayerHealth->GetMaxHealth();
    // The maximum is the divisor below, so zero is caught first and answers false.
    ZU_CHECK_MSG(maximum != 0.0f, false, "pPlayerHealth->GetMaxHealth()");
    // This uses the health record alone, unlike GetHealth, so full armour does not hide low
    // health. A value exactly at the limit is not yet low.
    return pPlayerHealth->GetHealth() / maximum < kLowHealthFraction;
}

void Player::SetMusicConditions(GameMusicEvents& events) {
    // Both callbacks are static and look player zero up at each call, so they hold no pointer to a
    // player that may since have been destroyed.
    events.SetCondition(4, IsPlayerZeroMissingOrDead);
    events.SetCondition(5, IsPlayerZeroHealthLow);
}
