// The character base.
#include "modules/sentient/sentient.h"

#include <cmath>
#include <cstring>

#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/attributehandler/systemcommands.h"
#include "framework/core/eventscheduler/eventscheduler.h"
#include "framework/core/memory/globalheapallocator.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "framework/toolkits/time/gametime.h"
#include "graph/graphvisitors.h"
#include "modules/sentient/boneaiming.h"
#include "modules/sentient/damagedata.h"
#include "modules/sentient/handtohand/handtohand.h"
#include "modules/item/throwableitem.h"
#include "modules/sentient/handtohandmanager.h"
#include "physics/physicsbinding.h"
#include "pyra/src/pyranames.h"
#include "pyra/src/vfxbyname.h"
#include "pyra/src/vfxhandle.h"
#include "vandre/src/qvmatrixinv.h"

// Besides naming the class for QueryInterface, this id selects the commands in an attribute packet
// that HandleAttributes treats as the character's own, such as CMD_HitEffect and CMD_HandToHand.
const ClassID Sentient::s_classId = "Sentient";
const char* const Sentient::c_aimAtBoneBindTag = "m_chest2";

// The three handles hold the bogus value until RegisterTeamGroups runs, and the getters below
// assert on that value.
int32_t Sentient::s_teamOneGroupHandle = GroupManager::GROUPHANDLE_BOGUS;
int32_t Sentient::s_teamTwoGroupHandle = GroupManager::GROUPHANDLE_BOGUS;
int32_t Sentient::s_teamPlayerGroupHandle = GroupManager::GROUPHANDLE_BOGUS;

namespace {
constexpr const char* kHeadFrame = "m_head";
constexpr uint32_t kBindingMode = 0;
constexpr uint32_t kBindingLayer = 14;
constexpr uint32_t kReservedItems = 32;
constexpr float kGraphSpeedUpper = 2.0f;
constexpr float kGraphSpeedLower = 0.0f;

// Ids are C strings, so equal names may sit at different addresses. The pointer test settles the
// common case cheaply, and the null tests keep strcmp from being handed a null. Two null ids count
// as equal.
bool IsSameClass(ClassID a, ClassID b) { return a == b || (a != nullptr && b != nullptr && std::strcmp(a, b) == 0); }
}  // namespace

Sentient::Sentient(const AttributePacket* pPacket)
    : Animated(pPacket), m_inventory(GetGlobalAllocator(), kReservedItems), m_pBoneAim(std::make_unique<BoneAiming>()) {
    m_graphClient.SetOwner(this);
    m_graphClient.SetSpeedLimits(kGraphSpeedUpper, kGraphSpeedLower);
    m_graphClient.GetFlags() |= GraphClient::FLAG_NO_PITCH;
    // Membership in this group is what lets CountSentientsInRadius find the character. Without a
    // group manager the character is still built, only not listed.
    if (GroupManager* groups = GroupManager::GetSingletonPtr()) groups->AddToGroup(this, GROUP_CHARACTERS);
}

Sentient::~Sentient() {
    // The state-machine tree must have been emptied before destruction starts.
    ZU_ASSERT_MSG(!m_smTree.GetRoot(), "!m_smTree.GetRoot()");
    delete m_pHandToHand;
    m_pHandToHand = nullptr;
    if (Item* pActive = m_activeItem.GetPtr()) pActive->Deactivate();
}

// --- Teams -------------------------------------------------------------------

void Sentient::RegisterTeamGroups() {
    GroupManager& groups = GroupManager::GetSingleton();
    s_teamOneGroupHandle = groups.RegisterGroup("TeamOne");
    s_teamTwoGroupHandle = groups.RegisterGroup("TeamTwo");
    s_teamPlayerGroupHandle = groups.RegisterGroup("TeamPlayer");
}

int32_t Sentient::GetTeamOneGroup() {
    ZU_ASSERT_MSG(s_teamOneGroupHandle != GroupManager::GROUPHANDLE_BOGUS,
                  "s_teamOneGroupHandle != Framework::GroupManager::GROUPHANDLE_BOGUS");
    return s_teamOneGroupHandle;
}

int32_t Sentient::GetTeamTwoGroup() {
    ZU_ASSERT_MSG(s_teamTwoGroupHandle != GroupManager::GROUPHANDLE_BOGUS,
                  "s_teamTwoGroupHandle != Framework::GroupManager::GROUPHANDLE_BOGUS");
    return s_teamTwoGroupHandle;
}

int32_t Sentient::GetTeamPlayerGroup() {
    ZU_ASSERT_MSG(s_teamPlayerGroupHandle != GroupManager::GROUPHANDLE_BOGUS,
                  "s_teamPlayerGroupHandle != Framework::GroupManager::GROUPHANDLE_BOGUS");
    return s_teamPlayerGroupHandle;
}

// --- Collision filter --------------------------------------------------------

void Sentient::SetCollisionFilter(uint32_t layer, uint32_t layerMask, uint32_t materialMask) {
    // The ignore count is carried over to the new filter, so a collision id set through
    // SetCollisionIgnore stays ignored when the layer or masks change.
    const uint32_t inUse = m_pFilter ? m_pFilter->ignoreCount : 0;
    m_pFilter = std::make_unique<CollisionQueryFilter>(layer, GetCollisionId(), layerMask, materialMask, m_ignoreIds,
                                                       inUse);
    // A proxy that is already placed received the old filter word at Init, so it has to be given
    // the new one. Before placement nothing is lost, because PlaceCharacterProxy reads the word
    // itself.
    if (m_proxyPlaced) m_proxy.SetCollisionFilterInfo(GetCollisionFilterWord());
}

// Holds one ignored id at a time: a second call overwrites the first. It has no effect until
// SetCollisionFilter has made a filter.
void Sentient::SetCollisionIgnore(uint32_t collisionId) {
    if (!m_pFilter) return;
    m_ignoreIds[0] = collisionId;
    m_pFilter->ignoreCount = 1;
}

void Sentient::ClearCollisionIgnore() {
    if (m_pFilter) m_pFilter->ignoreCount = 0;
}

uint32_t Sentient::GetCollisionFilterWord() const {
    return m_pFilter ? CollisionFilter::MakeDetailedFilterInfo(*m_pFilter) : 0;
}

// --- Attributes, placement and the proxy ----------------------------------

void Sentient::HandleAttributes(const AttributePacket* pPacket) {
    Animated::HandleAttributes(pPacket);
    if (pPacket == nullptr) return;
    // The binding is made once. A later packet finds the character physical and leaves the
    // existing binding alone.
    if (!IsPhysical()) {
        if (PhysicsBinding* pBinding = PhysicsBinding::Create(this, GetAnimViewInfo(), pPacket, kBindingMode,
                                                              kBindingLayer))
            SetPhysicsBinding(pBinding);
    }
    // Matrices are applied before the character's own commands. The first one that reads
    // successfully creates the proxy, and further ones only move it.
    for (AttributeCommandIterator it(pPacket, CSystemCommands::ClassName); !it.IsFinished(); ++it) {
        if (it->GetCommandId() != CSystemCommands::CMD_LoadMatrix) continue;
        QvMatrix raw;
        if (it->GetAs_QvMatrix(&raw)) PlaceCharacterProxy(raw);
    }
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        // The payload size is checked before a Guid is read from it, since a shorter payload does
        // not hold a whole one. Both commands below skip their work in that case.
        const bool hasGuid = it->GetDataSize() >= sizeof(Guid);
        switch (it->GetCommandId()) {
            case CMD_HitEffect: {
                ZU_ASSERT_MSG(hasGuid, "pGUID");
                if (!hasGuid) break;
                const Guid guid = it->GetAs_QVSGUID();
                VFXGuid name{};
                // A GUID that names no effect init leaves the effect unset.
                if (!Pyra::GetNameFromGUID(&guid, &name)) name = VFXGuid{};
                m_hitEffect = name;
                break;
            }
            case CMD_HandToHand: {
                if (!hasGuid) break;
                const Guid guid = it->GetAs_QVSGUID();
                if (guid.IsNull()) break;
                HandToHandManager* pManager = HandToHandManager::GetSingletonPtr();
                const HthView* pData = pManager != nullptr ? pManager->FindData(guid) : nullptr;
                if (pData == nullptr) break;
                // The data is set before attaching because AttachHandToHand calls
                // OnHandToHandCreated, which then finds a unit that already has its data and its
                // owner.
                auto* pUnit = new HandToHand();
                pUnit->SetData(pData);
                AttachHandToHand(pUnit);
                break;
            }
            default:
                break;
        }
    }
}

// Takes ownership of pUnit and deletes the unit held before, so pUnit must not be the one already
// attached. Null just removes the current unit, without the creation callback.
void Sentient::AttachHandToHand(HandToHand* pUnit) {
    delete m_pHandToHand;
    m_pHandToHand = pUnit;
    if (pUnit == nullptr) return;
    pUnit->SetOwner(this);
    OnHandToHandCreated();
}

void Sentient::PlaceCharacterProxy(const QvMatrix& matrix) {
    // Once the proxy exists only the position of the matrix is used; its orientation and scale are
    // ignored here.
    if (m_proxyPlaced) {
        m_proxy.SetPosition(matrix.pos);
        return;
    }
    QvMatrix ortho;
    // Init receives axes that are perpendicular and of unit length, so scale or skew in the
    // incoming matrix does not reach the proxy.
    QvMatrixOrthoNormalize(&ortho, &matrix);
    m_proxy.Init(this, kStandHeight, kCrouchHeight, kRadius, kRadius, &ortho, GetCollisionFilterWord());
    // Init counts as successful only if it produced a controller. Otherwise the flag stays false,
    // the other methods fall back to the Animated behaviour, and the next matrix tries Init again.
    m_proxyPlaced = m_proxy.GetController() != nullptr;
}

// The entity and the proxy each keep a position. This and the two matrix setters write both,
// because UpdateCharacterProxy copies the proxy's position back to the entity and would otherwise
// undo the move on the next tick.
void Sentient::SetPosition(const QvV3d& position) {
    Animated::SetPosition(position);
    if (m_proxyPlaced) m_proxy.SetPosition(position);
}

void Sentient::SetMatrix(const QvMatrix& matrix) {
    Animated::SetMatrix(matrix);
    if (m_proxyPlaced) m_proxy.SetPosition(matrix.pos);
}

void Sentient::SetMatrixScaled(const QvMatrix& matrix) {
    Animated::SetMatrixScaled(matrix);
    if (m_proxyPlaced) m_proxy.SetPosition(matrix.pos);
}

void Sentient::CopyPosition(QvV3d& outMin, QvV3d& outMax) {
    if (!m_proxyPlaced) return Animated::CopyPosition(outMin, outMax);
    m_proxy.GetAabb(outMin, outMax);
}

// Derives centre and half size from the proxy's box: with lo.x = 2 and hi.x = 6 the centre is 4
// and the half size 2.
void Sentient::GetVectorPair(QvV3d& outCentre, QvV3d& outHalfSize) {
    if (!m_proxyPlaced) return Animated::GetVectorPair(outCentre, outHalfSize);
    QvV3d lo, hi;
    m_proxy.GetAabb(lo, hi);
    outCentre = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    outHalfSize = {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
}

void Sentient::GetCentre(QvV3d& out) {
    if (!m_proxyPlaced) return Animated::GetCentre(out);
    QvV3d half;
    GetVectorPair(out, half);
}

void Sentient::GetVelocity(QvV3d& out) {
    if (!m_proxyPlaced) return Animated::GetVelocity(out);
    m_proxy.GetVelocity(out);
}

void Sentient::Translate(const QvV3d& offset) {
    Animated::Translate(offset);
    // The proxy is given the entity's resulting position rather than the offset, so the two agree
    // afterwards. While the character has an update owner, the proxy is left where it is.
    if (m_proxyPlaced && GetUpdateOwner() == nullptr) m_proxy.SetPosition(GetPosition());
}

void Sentient::ApplyRootMotion() {
    QvV3d delta;
    QvMatrix orientation;
    // An animation that gives no root motion moves the character no more:
    // the proxy keeping the last one's speed would slide it on.
    if (!GetRootMotion(delta, orientation)) {
        if (m_proxyPlaced) m_proxy.SetVelocity({0.0f, 0.0f, 0.0f});
        return;
    }
    SetOrientation(orientation);
    // Root motion arrives as a distance for this frame, but the proxy wants a speed: 0.1 units
    // over 0.05 seconds becomes 2 units a second. A frame of zero length gives speed 0 instead of
    // a division by zero. The move itself happens later, in UpdateCharacterProxy.
    const float dt = GetGameDeltaSeconds();
    const float scale = dt > 0.0f ? 1.0f / dt : 0.0f;
    m_proxy.SetVelocity({delta.x * scale, delta.y * scale, delta.z * scale});
}

void Sentient::UpdateCharacterProxy(float frameSeconds) {
    if (!m_proxyPlaced) return;
    m_proxy.Update(frameSeconds);
    QvV3d position;
    m_proxy.GetPosition(position);
    // The proxy already stands there; only the entity follows.
    Animated::SetPosition(position);
}

// The phantom starts at the character's current matrix with the filter word of this moment. Hand
// it back through DestroyCapsulePhantom, which releases it to the same proxy.
CharacterProxyPhantom* Sentient::CreateCapsulePhantom(Entity* pListener, float height, float radius) {
    CharacterProxyPhantom* pPhantom =
        m_proxy.CreateCapsulePhantom(pListener, height, radius, GetMatrix(), GetCollisionFilterWord());
    ZU_ASSERT_MSG(pPhantom, "pPhantom");
    return pPhantom;
}

void Sentient::DestroyCapsulePhantom(CharacterProxyPhantom* pPhantom) {
    ZU_ASSERT_MSG(pPhantom, "pPhantom");
    if (pPhantom != nullptr) m_proxy.ReleasePhantom(pPhantom);
}

// The state flag changes even when there is no proxy; the capsule is switched only once one is
// placed.
void Sentient::SetCrouched(bool crouched) {
    if (crouched) SetStateFlag(STATE_FLAG_CROUCHED);
    else ResetStateFlag(STATE_FLAG_CROUCHED);
    if (m_proxyPlaced) m_proxy.SelectCapsule(crouched);
}

// Rebuilds the axes around the given up vector while keeping the heading as far as possible. With
// up (0,1,0) and at (0,0,1), right becomes (1,0,0) and at stays (0,0,1). The vector must not be
// parallel to the current at, as the cross product would then be zero and leave no heading.
void Sentient::AlignUpVector(const QvV3d& up) {
    QvMatrix m = *GetMatrix();
    QvV3d right, at;
    QvV3dCrossProduct(&right, &up, &m.at);
    QvV3dCrossProduct(&at, &right, &up);
    m.right = right;
    m.at = at;
    m.up = up;
    QvMatrixUpdate(&m);
    SetMatrixScaled(m);
}

// --- Queries -----------------------------------------------------------------

bool Sentient::QueryInterface(ClassID classId, void** ppInterface) {
    if (IsSameClass(classId, s_classId)) {
        *ppInterface = this;
        return true;
    }
    if (IsSameClass(classId, CharacterProxy::s_classId)) {
        *ppInterface = &m_proxy;
        return true;
    }
    // The cast matters because the result leaves as a void pointer: the caller will read it as
    // this interface, whose address can differ from that of the Sentient. ScriptedSequenceSM gets
    // its target this way.
    if (IsSameClass(classId, IScriptedSequenceTarget::s_classId)) {
        *ppInterface = static_cast<IScriptedSequenceTarget*>(this);
        return true;
    }
    if (IsSameClass(classId, "GraphClient")) {
        *ppInterface = &m_graphClient;
        return true;
    }
    if (IsSameClass(classId, Inventory::s_classId)) {
        *ppInterface = &m_inventory;
        return true;
    }
    if (IsSameClass(classId, AmmoStore::s_classId)) {
        *ppInterface = &m_ammoStore;
        return true;
    }
    if (IsSameClass(classId, "HandToHand")) {
        *ppInterface = m_pHandToHand;
        return true;
    }
    return Animated::QueryInterface(classId, ppInterface);
}

void Sentient::GetViewPoint(QvV3d* pPosition, QvV3d* pDirection) {
    const uint32_t now = GetGameTimeMs();
    // The head frame is read at most once per game time, however many callers ask. RunTick clears
    // the cache after moving the character, so a later ask in the same frame sees the new place.
    if (m_viewCacheTime != now) {
        // Without a head frame the view starts at the entity's position and follows its facing.
        if (!HasFrame(kHeadFrame)) {
            m_viewPosition = GetPosition();
            m_viewDirection = GetAt();
        } else {
            FrameQuery head = 0;
            QueryFrame(head, kHeadFrame);
            QvMatrix m;
            GetFrameMatrixOrthoNormal(m, head);
            m_viewPosition = m.pos;
            QvV3dNormalize(&m_viewDirection, &m.at);
        }
        m_viewCacheTime = now;
    }
    if (pPosition != nullptr) *pPosition = m_viewPosition;
    if (pDirection != nullptr) *pDirection = m_viewDirection;
}

GraphNodeHandle& Sentient::GetCurrentNavNode(GraphNodeHandle& out) {
    const uint32_t now = GetGameTimeMs();
    const QvV3d position = GetPosition();
    // The first ask always searches: a character that stands where the
    // stored position starts would otherwise never find its node.
    const bool first = !m_nodeLookedUp;
    // A new search needs both a later game time and a move beyond the tolerance. The distance is
    // measured from the last search, not the last call, so many small steps add up and trigger one
    // in the end.
    if (first || (m_nodeLookupTime != now && !Vec3EqualWithin(position, m_nodeLookupPosition, kNavMoveTolerance))) {
        ProxyNodeVisitor visitor(&m_proxy);
        NavGraph::FindNearestNode(position, visitor);
        m_currentNode = visitor.GetNode();
        m_nodeLookupTime = now;
        m_nodeLookupPosition = position;
        m_nodeLookedUp = true;
    }
    out = m_currentNode;
    return out;
}

// A negative filter counts everyone in range, 0 only those not hostile to this character, and 1 or
// more only the hostile ones. A null pPoint means the character's own position. A dead character
// gets 0.
uint32_t Sentient::CountSentientsInRadius(float radius, const QvV3d* pPoint, int32_t filter) {
    GroupManager* groups = GroupManager::GetSingletonPtr();
    if (groups == nullptr || IsDead()) return 0;
    const QvV3d point = pPoint != nullptr ? *pPoint : GetPosition();
    const float r2 = radius * radius;
    uint32_t count = 0;
    // Nothing below changes group membership, so the list is walked in place
    // rather than copied: the count makes no allocation. The distance is
    // tested first, as it is the cheap test that most members fail; the
    // class and hostility are asked only of members in range.
    for (Entity* pMember : groups->GetGroupMembers(GROUP_CHARACTERS)) {
        if (pMember == this || pMember == nullptr) continue;
        const QvV3d p = pMember->GetPosition();
        const float dx = p.x - point.x, dy = p.y - point.y, dz = p.z - point.z;
        // Squared distances avoid a square root. The limit is exclusive: with radius 5, a member
        // offset by (3,4,0) gives 25, which is not below 25, and is left out.
        if (!(dx * dx + dy * dy + dz * dz < r2)) continue;
        Sentient* pOther = Base::QueryInterface<Sentient>(pMember, s_classId);
        if (pOther == nullptr) continue;
        if (filter >= 0) {
            // Hostility is asked of the other character toward this one, not the other way round.
            const bool hostile = pOther->GetHostility(this) > 0.0f;
            if (hostile != (filter >= 1)) continue;
        }
        ++count;
    }
    return count;
}

// The bone is looked up once, when the post-spawn message reaches HandleEvents, so this is
// meaningful only after that.
void Sentient::GetAimAtBonePosition(QvV3d& out) { GetFramePosition(out, m_aimAtBone); }

// --- Damage ------------------------------------------------------------------

void Sentient::PlayHitEffect(const DamageData& damage) {
    // Damage types outside the mask show no effect, and neither does a character whose hit effect
    // was never set or did not resolve to a name.
    if ((damage.m_damageType & DAMAGE_TYPE_HIT_EFFECT_MASK) == 0 || m_hitEffect.IsNull()) return;
    QvMatrix frame;
    QvMatrixSetIdentity(&frame);
    frame.right = damage.m_hitRight;
    frame.up = damage.m_hitUp;
    frame.at = damage.m_hitDirection;
    frame.pos = damage.m_hitPosition;
    QvMatrixUpdate(&frame);
    VFXHandle handle;
    Create_ByName(&handle, m_hitEffect, &frame, 0, nullptr, -1);
    handle.Release();
}

void Sentient::Kill() {
    // Death goes through the ordinary damage message, with damage equal to the current health, so
    // the damage handling decides the outcome. Health is not changed here.
    DamageData death(nullptr, nullptr, GetHealth(), DAMAGE_TYPE_KILL, nullptr, nullptr, nullptr, nullptr, 0);
    if (EventScheduler* pScheduler = EventScheduler::GetSingletonPtr())
        pScheduler->SendDelayedMsg(iMsgDamage, this, 0.0f, death.AsMsgData(), false);
    else
        CEventHandler::SendMsgToEventHandler(CMsg(iMsgDamage, death.AsMsgData()), this);
}

// --- Messages and the tick -------------------------------------------------

void Sentient::RunTick() {
    // The flags are saved before anything in the tick can change them, so the two arrays show what
    // changed since the previous tick began.
    std::memcpy(m_prevStateFlags, m_stateFlags, sizeof m_stateFlags);
    const uint32_t now = GetGameTimeMs();
    const float dt = GetGameDeltaSeconds();
    // A tick that finds no root only sets up the state machine; events, the pending scripted step
    // and bone aiming wait for the next one.
    if (m_smTree.GetRoot() == nullptr) {
        InitStateMachine();
    } else {
        m_smTree.SendEvent(now, dt, 0);
        RunPendingScriptedStep();
        m_pBoneAim->Update(now, dt);
    }
    if (m_pHandToHand != nullptr) m_pHandToHand->Update(now, dt);
    // Runs after the state machine because states set the proxy's velocity through
    // ApplyRootMotion, and this step turns that velocity into movement in the same tick.
    UpdateCharacterProxy(dt);
    m_viewCacheTime = kNoTime;
}

void Sentient::HandleEvents(const CMsg& msg) {
    if (msg.Id != nullptr) {
        if (msg.Id == GetMsgId(iMsgRunningTick)) {
            RunTick();
        } else if (msg.Id == GetMsgId(iMsgPostSpawnInitialize)) {
            if (HasFrame(c_aimAtBoneBindTag)) {
                QueryFrame(m_aimAtBone, c_aimAtBoneBindTag);
            } else {
                // A placeholder without a model has no skeleton to check.
                ZU_ASSERT_MSG(GetAnimViewInfo() == nullptr, "DoesBoneExist(c_aimAtBoneBindTag)");
            }
        } else {
            HandleCharacterEvent(msg);
        }
    }
    // The base class gets every message, including those handled above, and always after the
    // character has dealt with them.
    Animated::HandleEvents(msg);
}

// --- Items -------------------------------------------------------------------

void Sentient::SetActiveItem(Item* pItem) {
    // The old item is deactivated and its flag cleared before the new one is activated, so two
    // items are not active together. Passing null just puts the current item away, and passing the
    // current item restarts it.
    if (Item* pOld = m_activeItem.GetPtr()) {
        pOld->Deactivate();
        ResetStateFlag(STATE_FLAG_ACTIVE_ITEM);
    }
    m_activeItem = pItem;
    if (Item* pNew = m_activeItem.GetPtr()) {
        pNew->Activate();
        SetStateFlag(STATE_FLAG_ACTIVE_ITEM);
    }
}

void Sentient::SelectNextItem() {
    const uint32_t n = m_inventory.CountItems();
    if (n == 0) {
        SetActiveItem(nullptr);
        return;
    }
    Item* pActive = m_activeItem.GetPtr();
    if (pActive == nullptr) {
        SetActiveItem(m_inventory.GetItem(0));
        return;
    }
    const uint32_t index = m_inventory.IndexOf(pActive);
    // Steps to the next slot and wraps at the end: with 3 items, index 1 leads to 2, and index 2
    // leads back to 0. An active item that is not in the inventory stays selected.
    if (index == Inventory::NO_INDEX) SetActiveItem(pActive);
    else SetActiveItem(m_inventory.GetItem(index + 1 < n ? index + 1 : 0));
}

// Any item other than the active one leaves the selection alone, so callers need not check first.
// Unlike SetActiveItem, this calls nothing on the item.
void Sentient::ClearActiveItemIf(Item* pItem) {
    if (pItem != nullptr && m_activeItem.GetPtr() == pItem) m_activeItem = nullptr;
}

void Sentient::UseActiveItem() {
    if (Item* pItem = m_activeItem.GetPtr()) pItem->Use(0);
}

void Sentient::ReadyActiveItem() {
    Item* pItem = m_activeItem.GetPtr();
    if (pItem == nullptr) return;
    auto* pThrowable = Base::QueryInterface<IThrowableItem>(pItem, IThrowableItem::s_classId);
    // Only throwables that report needing it are shown again; for other items the interface query
    // gives null and nothing happens.
    if (pThrowable != nullptr && pThrowable->NeedsReshow()) pThrowable->Reshow();
}

void Sentient::SwitchGunHand(bool rightHand) {
    Item* pGun = GetActiveGun();
    if (pGun == nullptr) return;
    // The gun is released from its present hand before being bound to the tag of the other one.
    pGun->Unbind();
    pGun->BindTo(this, rightHand ? "r_handTAG" : "l_handTAG", nullptr);
}

void Sentient::ShowActiveItem() {
    if (Item* pItem = m_activeItem.GetPtr()) pItem->EnableComponents();
}
