// The animated entity: construction, views, playing, update control, the
// physics binding and animation events.
#include "framework/toolkits/animation/animated.h"

#include <cstring>
#include <new>

#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/attributehandler/systemcommands.h"
#include "framework/core/graphics/geometryrenderdata.h"
#include "framework/core/graphics/objecthandle.h"
#include "framework/core/graphics/wrinklemap.h"
#include "framework/core/memory/globalheapallocator.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/metamodel/metamodel.h"
#include "framework/toolkits/animation/cctdatamanager.h"
#include "framework/toolkits/animation/skinpose.h"
#include "framework/core/animated/animateddebug.h"
#include "framework/toolkits/time/gametime.h"
#include "framework/toolkits/world/clumphelper.h"
#include "physics/havokresource.h"
#include "physics/physicsbinding.h"
#include "physics/physicsconversions.h"
#include "physics/ragdoll/ragdollsource.h"
#include "pyra/src/vfxbyname.h"
#include "pyra/src/vfxhandle.h"
#include "rt_cct/highlevel/bonematrices.h"
#include "rt_cct/highlevel/chrcntlupdate.h"
#include "rt_cct/highlevel/gamemovement.h"
#include "rt_cct/highlevel/secondaryanim.h"
#include "rt_cct/highlevel/eventsout.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/world/qpclump.h"

// Plays a character's animations on an entity's model through a chain of views: m_pAnimViewInfo is
// the main one, and secondary views hang from its nextViewInfo. SetCharacter builds the main view,
// SetClump rebuilds the chain for a new model and DestroyViews takes it down, while the methods
// for playing, asking and root motion work on whatever view is there. The running tick is linked
// once the post-spawn message arrives, and is cut while another owner holds update control; it
// advances the view first and the physics binding after it. Animation events return through
// OnAnimationEvent as messages, which HandleEvents turns into sounds and effects.
CEventId iMsgAudioPlay;
CEventId iMsgVfxPlay;
CEventId iMsgVfxStop;

namespace {

// Shared by the registered messages and by the ids OnAnimationEvent makes, because the handlers
// cast the message data to this one type.
const char* const kEventFormat = "ChrCntl_EventParamBlock*";

// Views live on the global heap, beside the toolkit's other per-instance data.
AnimViewInfo* AllocateView() {
    // Memory and construction are separate steps here, so a view must go back through FreeView and
    // not through delete.
    void* pBlock = GlobalHeapAllocator::MallocAligned(sizeof(AnimViewInfo), alignof(AnimViewInfo), 0, 0);
    return pBlock != nullptr ? new (pBlock) AnimViewInfo{} : nullptr;
}

void FreeView(AnimViewInfo* pViewInfo) {
    pViewInfo->~AnimViewInfo();
    GlobalHeapAllocator::FreeBlock(pViewInfo);
}

// For a view that ChrCntl_InitAnimViewInfo has set up: the toolkit's part is undone before the
// memory goes. A view whose set-up failed goes straight to FreeView.
void ReleaseView(AnimViewInfo* pViewInfo) {
    ChrCntl_DetachSkeletonFilter(pViewInfo, ChrCntl_GetAllocator());
    ChrCntl_DestroyAnimViewInfo(pViewInfo);
    FreeView(pViewInfo);
}

}  // namespace

const ClassID Animated::s_classId = "Animated";

namespace {
// The physics binding lies below this entity and reaches its bones only
// through these.
bool BindingIsAnimated(Entity* pEntity) {
    void* pAnimated = nullptr;
    return pEntity != nullptr && pEntity->QueryInterface(Animated::s_classId, &pAnimated) && pAnimated != nullptr;
}
// Writes out on both paths: an entity that is missing or not animated gives the root bone, so the
// caller always has a value to use.
void BindingResolveAttachPoint(Entity* pEntity, uint32_t& out, uint32_t nameHash) {
    void* pAnimated = nullptr;
    if (pEntity == nullptr || !pEntity->QueryInterface(Animated::s_classId, &pAnimated) || pAnimated == nullptr) {
        out = PhysicsBinding::kRootBoneInfo;
        return;
    }
    FrameQuery query = 0;
    static_cast<Animated*>(pAnimated)->ResolveAttachPoint(query, nameHash);
    out = query;
}
const PhysicsBinding::AnimatedHooks kBindingHooks = {BindingIsAnimated, BindingResolveAttachPoint};
}  // namespace

Animated::Animated(const AttributePacket* pPacket, uint16_t tickPriority)
    : Entity(pPacket), m_tickPriority(tickPriority) {
    PhysicsBinding::SetAnimatedHooks(&kBindingHooks);
    ZU_ASSERT(GetClump());
    m_animSet.SetTarget(GetClump());
    // The tick is not linked yet; HandleEvents does that when this message arrives.
    LinkMsg(iMsgPostSpawnInitialize, nullptr, EVENT_PRIORITY_DEFAULT);
    if (pPacket != nullptr) {
        // The character can come from two places. The resource is taken first, and a guid command
        // that finds its character replaces it; a guid that finds none leaves the resource's
        // character in place. No view is built here, as HandleAttributes does that.
        void* pResource = CSystemCommands::FindResourceObject(pPacket, "RCB");
        if (pResource != nullptr) m_pChrInfo = static_cast<ChrCntl_Character*>(pResource);
        for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
            if (it->GetCommandId() != CMD_CharacterGuid) continue;
            ZU_ASSERT(!m_pAnimViewInfo);
            const Guid guid = it->GetAs_QVSGUID();
            CCTDataManager* data = CCTDataManager::GetSingletonPtr();
            void* pChrInfo = data != nullptr ? data->FindResource(guid) : nullptr;
            ZU_ASSERT(pChrInfo);
            if (pChrInfo != nullptr) m_pChrInfo = static_cast<ChrCntl_Character*>(pChrInfo);
        }
    }
    // Kept for the entity's life, because SetCharacter makes a new ragdoll from it each time it
    // builds the main view.
    m_pRagdollData = FindRagdollPhysicsData(pPacket);
}

Animated::~Animated() {
    // Effects started by HandleVfx were given this entity as their owner, so they are stopped
    // before it goes.
    VFXStopByAttachment(nullptr, this, -1);
    // Either link may be absent: the post-spawn one is dropped when its message arrives, and the
    // tick is cut while another owner drives the entity.
    if (IsLinkedToMsg(iMsgPostSpawnInitialize)) UnLinkMsg(iMsgPostSpawnInitialize);
    if (IsLinkedToMsg(iMsgRunningTick)) UnLinkMsg(iMsgRunningTick);
    DestroyViews();
    delete m_pBinding;
    m_pBinding = nullptr;
}

bool Animated::QueryInterface(ClassID classId, void** ppInterface) {
    // Equal pointers settle it at once. The text is compared as well, since the same class name
    // may stand at another address.
    if (classId == s_classId || (classId != nullptr && std::strcmp(classId, s_classId) == 0)) {
        *ppInterface = this;
        return true;
    }
    return Entity::QueryInterface(classId, ppInterface);
}

void Animated::HandleAttributes(const AttributePacket* pPacket) {
    Entity::HandleAttributes(pPacket);
    m_animSet.AddAnimations(pPacket);
    // The model of the packet is the entity's clump: its views are built from
    // the character as a new model would build them.
    if (m_pChrInfo != nullptr && m_pAnimViewInfo == nullptr) SetCharacter(m_pChrInfo);
    // The commands are read after the views are built, because SetAnimation fails without one.
    if (pPacket == nullptr) return;
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        if (it->GetCommandId() != CMD_InitialAnim) continue;
        const char* name = it->GetAs_QvChar_ptr();
        // Remembers whether the clip really started. The tick watches this flag to report the end,
        // and a later command in the packet overwrites it.
        m_initialAnim = SetAnimation(name, true, false);
        // A null name means that no initial clip is running, either because it failed to start
        // here or, from the tick, because it has finished.
        OnInitialAnimation(m_initialAnim ? name : nullptr);
    }
}

// --- Views -----------------------------------------------------------------

void Animated::GiveAtomicsView(AnimViewInfo* pViewInfo) {
    QpClump* pClump = GetClump();
    if (pClump == nullptr || pViewInfo == nullptr) return;
    // The callback captures nothing, so the view travels through the data pointer.
    QpClumpForAllAtomics(
        pClump,
        [](QpAtomic* atomic, void* data) -> QpAtomic* {
            QpGeometryAddAnimViewInfo(QpAtomicGetGeometry(atomic), static_cast<AnimViewInfo*>(data),
                                      QpAtomicGetClump(atomic));
            return atomic;
        },
        pViewInfo);
    // Wrinkle records learn the character's locators.
    ShaderWrinkleMapBindClump(pViewInfo, pClump);
}

// Takes down the whole chain, the secondary views first and the main view last. With no main view
// it does nothing, so it may be called at any time.
void Animated::DestroyViews() {
    if (m_pAnimViewInfo == nullptr) return;
    // Every geometry array naming the view goes stale with its id.
    ObjectHandleRelease(m_pAnimViewInfo);
    if (CCTDataManager* data = CCTDataManager::GetSingletonPtr()) data->RemoveInstance(m_pAnimViewInfo);
    // The chain is cut from the main view before its members are freed, so that nothing can walk
    // into a freed view.
    AnimViewInfo* pSecondary = m_pAnimViewInfo->nextViewInfo;
    m_pAnimViewInfo->nextViewInfo = nullptr;
    while (pSecondary != nullptr) {
        // The next pointer is read now, as the view holding it is gone after ReleaseView.
        AnimViewInfo* pNext = pSecondary->nextViewInfo;
        pSecondary->nextViewInfo = nullptr;
        if (CCTDataManager* data = CCTDataManager::GetSingletonPtr()) data->RemoveInstance(pSecondary);
        ReleaseView(pSecondary);
        pSecondary = pNext;
    }
    // The ragdoll's bodies and its source point into the view: they go first.
    delete m_pAnimViewInfo->m_Ragdoll;
    m_pAnimViewInfo->m_Ragdoll = nullptr;
    ReleaseView(m_pAnimViewInfo);
    m_pAnimViewInfo = nullptr;
}

// Counts the views behind the main one: a main view with two others gives 2, and no main view
// gives 0. SetClump uses it to build as many again.
int32_t Animated::CountSecondaryViews() const {
    int32_t count = 0;
    for (AnimViewInfo* p = m_pAnimViewInfo != nullptr ? m_pAnimViewInfo->nextViewInfo : nullptr; p != nullptr;
         p = p->nextViewInfo)
        ++count;
    return count;
}

// Starts over from an empty chain, so secondary views are lost and a caller who wants them must
// create them again. The character is stored before the view is made: if that fails, a later
// packet or a new model tries again with it.
void Animated::SetCharacter(ChrCntl_Character* pChrInfo) {
    ZU_CHECK(pChrInfo, );
    DestroyViews();
    m_pChrInfo = pChrInfo;
    m_pAnimViewInfo = AllocateView();
    ZU_CHECK(m_pAnimViewInfo, );
    m_pAnimViewInfo->clump = GetClump();
    if (!ChrCntl_InitAnimViewInfo(m_pAnimViewInfo, this, pChrInfo, false)) {
        // The view was never set up, so only its memory is freed. The pointer must return to null,
        // since the other methods take that as having no view.
        FreeView(m_pAnimViewInfo);
        m_pAnimViewInfo = nullptr;
        return;
    }
    if (CCTDataManager* data = CCTDataManager::GetSingletonPtr()) data->AddInstance(m_pAnimViewInfo);
    // Stored as the very base that OnAnimationEvent casts back to; another pointer type could name
    // a different address within the object.
    m_pAnimViewInfo->eventReceiver = static_cast<CEventHandler*>(this);
    ChrCntl_ResetGameMovement(m_pAnimViewInfo);
    if (m_pRagdollData != nullptr) {
        PhysicsKit::Vector4 position;
        QvV3dToHkVector4(GetPosition(), position);
        // The entity's position has three components, so the fourth is filled in here, with 1 as
        // for a point.
        position.w = 1.0f;
        CreateCharacterRagdoll(m_pAnimViewInfo, m_pRagdollData, position);
    }
}

// Builds the chain once: if a secondary view already exists the call does nothing, even when asked
// for more.
void Animated::CreateSecondaryAnimViewInfo(int32_t count) {
    if (m_pAnimViewInfo == nullptr || count <= 0 || m_pAnimViewInfo->nextViewInfo != nullptr) return;
    AnimViewInfo* pTail = m_pAnimViewInfo;
    for (int32_t i = 0; i < count; ++i) {
        AnimViewInfo* pSecondaryAnimViewInfo = AllocateView();
        ZU_ASSERT(pSecondaryAnimViewInfo);
        // A failure ends the loop but keeps the views already linked: if the third of three cannot
        // be made, two remain.
        if (pSecondaryAnimViewInfo == nullptr) break;
        pSecondaryAnimViewInfo->clump = GetClump();
        if (!ChrCntl_InitAnimViewInfo(pSecondaryAnimViewInfo, this, m_pAnimViewInfo->character, false)) {
            FreeView(pSecondaryAnimViewInfo);
            break;
        }
        ChrCntl_AttachSkeletonFilter(pSecondaryAnimViewInfo, ChrCntl_GetAllocator());
        // Room for the character's node values, as the main view gets.
        if (CCTDataManager* data = CCTDataManager::GetSingletonPtr()) data->AddInstance(pSecondaryAnimViewInfo);
        pSecondaryAnimViewInfo->eventReceiver = m_pAnimViewInfo->eventReceiver;
        ChrCntl_ResetGameMovement(pSecondaryAnimViewInfo);
        // Linked only when fully set up, so DestroyViews never meets a half-built view. Appending
        // at the tail keeps the order of creation.
        pTail->nextViewInfo = pSecondaryAnimViewInfo;
        pTail = pSecondaryAnimViewInfo;
    }
    // Reached after an early break too, so the secondary slots are ended whatever number of views
    // was made.
    SecondaryAnim_EndAll(m_pAnimViewInfo);
}

void Animated::SetUpSkinHierarchy(QpClump* pClump) {
    QpHAnimHierarchy* pHierarchy = GetClumpHAnimHierarchy(pClump);
    if (pHierarchy == nullptr) return;
    if (QpSkin* pSkin = QVS::SkinHelper::GetClumpSkin(pClump)) SkinSafeSetDefaultPose(pHierarchy, pSkin);
    // The views write the bones' matrices, which the frames must follow.
    QpHAnimHierarchySetFlags(pHierarchy, QpHAnimHierarchyGetFlags(pHierarchy) | qpHANIMHIERARCHYSETFRAMEMATRICES |
                                             qpHANIMHIERARCHYSETFRAMELTMS);
    // Attached after the pose and the flags are set. The flags were added to those the hierarchy
    // had, so its own settings survive.
    QpHAnimHierarchyAttach(pHierarchy);
    SetClumpSkinHierarchy(pClump, pHierarchy);
}

// Swaps the model under a running entity and builds the views again for it. Every failure returns
// before the old views are touched, so a false answer leaves the entity with its former model and
// animation.
bool Animated::SetClump(QpClump* pClump) {
    QpClump* pOld = GetClump();
    if (pOld == nullptr || pClump == nullptr) return false;
    // A model without a frame gets a copy of the old model's frame hierarchy, so it stands where
    // the old one stood. If the copy cannot be set it is destroyed here, as nobody else holds it.
    if (QpClumpGetFrame(pClump) == nullptr) {
        QvFrame* pOldFrame = QpClumpGetFrame(pOld);
        QvFrame* pClone = pOldFrame != nullptr ? QvFrameCloneHierarchy(pOldFrame) : nullptr;
        if (pClone == nullptr) return false;
        if (QpClumpSetFrame(pClump, pClone) != pClump) {
            QvFrameDestroyHierarchy(pClone);
            return false;
        }
    }
    SetUpSkinHierarchy(pClump);
    // Counted before DestroyViews, which loses the chain.
    const int32_t numSecondary = CountSecondaryViews();
    // The views point at the old clump, so they go before the entity changes to the new one.
    DestroyViews();
    Entity::SetClump(pClump);
    if (m_pChrInfo != nullptr) {
        SetCharacter(m_pChrInfo);
        CreateSecondaryAnimViewInfo(numSecondary);
    }
    // The renderer finds the view through each atomic's geometry.
    GiveAtomicsView(m_pAnimViewInfo);
    return true;
}

// --- Playing ---------------------------------------------------------------

bool Animated::BlendAllowed(bool blend) const {
    if (!blend) return false;
    // The debug switch can only take a blend away, never add one. Without a debug object, blends
    // are allowed.
    AnimatedDebug* debug = AnimatedDebug::GetSingletonPtr();
    return debug == nullptr || debug->GetEnableBlends();
}

bool Animated::SetAnimation(const char* name, bool blend, bool option) {
    if (m_pAnimViewInfo == nullptr || name == nullptr || name[0] == '\0') return false;
    // A name the character lacks is a fault of the data, told as the toolkit
    // tells a missing state.
    uint32_t hash = 0;
    // What comes back is the state's hash, which the index methods take as a signed number.
    ZU_CHECK_MSG(ChrCntl_FindAnim(name, m_pAnimViewInfo, &hash), false, "Error: state %s doesn't exist in asset %s.\n",
                 name, ChrCntl_GetAssetName(m_pAnimViewInfo));
    return PlayAnimByIndex(static_cast<int32_t>(hash), blend, option);
}

// The index is a state hash held in a signed integer, so negative values are valid: hash
// 0x80000000 arrives as -2147483648 and casts back unchanged. Only -1 means no state.
bool Animated::PlayAnimByIndex(int32_t index, bool blend, bool option) {
    if (m_pAnimViewInfo == nullptr || index == -1) return false;
    // The option asks the view to take the clip's root motion.
    return ChrCntl_RequestState(m_pAnimViewInfo, static_cast<uint32_t>(index), BlendAllowed(blend), option);
}

bool Animated::PlayAnimRange(const char* name, int32_t firstFrame, int32_t lastFrame, bool flag1, bool flag2) {
    if (m_pAnimViewInfo == nullptr) return false;
    uint32_t hash = 0;
    if (!ChrCntl_FindAnim(name, m_pAnimViewInfo, &hash)) return false;
    // Here the blend flag goes to the view as given, without asking BlendAllowed, so the debug
    // switch has no say.
    if (!ChrCntl_RequestState(m_pAnimViewInfo, hash, flag1, flag2)) return false;
    // Both frames take the first frame, so the clip starts with no step behind it. This follows
    // the request, so that it applies to the state just asked for.
    m_pAnimViewInfo->frame = m_pAnimViewInfo->prevFrame = static_cast<float>(firstFrame);
    // The last frame is part of the range: frames 10 to 20 give a count of 21.
    m_pAnimViewInfo->frameCount = static_cast<float>(lastFrame) + 1.0f;
    return true;
}

bool Animated::PlaySecondaryAnim(const char* name, int32_t slot, int32_t filter, bool blend, bool stopWhenDone) {
    if (m_pAnimViewInfo == nullptr) return false;
    uint32_t hash = 0;
    if (!ChrCntl_FindAnim(name, m_pAnimViewInfo, &hash)) return false;
    return PlaySecondaryAnimByIndex(static_cast<int32_t>(hash), slot, filter, blend, stopWhenDone);
}

bool Animated::PlaySecondaryAnimByIndex(int32_t index, int32_t slot, int32_t filter, bool blend,
                                        bool stopWhenDone) {
    if (m_pAnimViewInfo == nullptr) return false;
    const bool fade = BlendAllowed(blend);
    // A slot that is not empty (-1) is stopped before the new animation is played in it.
    if (SecondaryAnim_GetAnim(m_pAnimViewInfo, slot) != -1) SecondaryAnim_Stop(m_pAnimViewInfo, slot);
    const bool played = SecondaryAnim_Play(m_pAnimViewInfo, static_cast<uint32_t>(index), slot, filter, fade);
    // Set only after a successful play, so a failed request does not leave the slot marked to stop
    // by itself.
    if (played && stopWhenDone) SecondaryAnim_SetAutoStop(m_pAnimViewInfo, slot);
    return played;
}

void Animated::StopSecondaryAnim(int32_t slot) {
    if (m_pAnimViewInfo == nullptr) return;
    // A fade-out under way goes on: starting it again would bring the
    // stopped animation back at full weight.
    if (!SecondaryAnim_IsFadingOut(m_pAnimViewInfo, slot)) SecondaryAnim_Stop(m_pAnimViewInfo, slot);
    // Cleared in both cases, whether the fade was already running or was started by this call.
    SecondaryAnim_ClearAutoStop(m_pAnimViewInfo, slot);
}

// Without a view this is false, so false alone does not prove that something is playing.
bool Animated::IsAnimDone() { return m_pAnimViewInfo != nullptr && ChrCntl_IsStateDone(m_pAnimViewInfo); }

bool Animated::IsSecondaryAnimDone(int32_t slot) {
    if (m_pAnimViewInfo == nullptr) return false;
    return SecondaryAnim_IsDone(m_pAnimViewInfo, slot);
}

bool Animated::IsAnimPlaying(const char* name) {
    int32_t index = -1;
    return GetAnimIndex(name, index) && IsAnimPlayingIndex(index);
}

bool Animated::IsAnimPlayingIndex(int32_t index) {
    return m_pAnimViewInfo != nullptr && index != -1 && m_pAnimViewInfo->stateHash == static_cast<uint32_t>(index);
}

bool Animated::IsSecondaryAnimPlaying(const char* name, int32_t slot) {
    int32_t index = -1;
    return GetAnimIndex(name, index) && IsSecondaryAnimPlayingIndex(index, slot);
}

// The test against -1 is needed because an empty slot reports -1 too and would otherwise count as
// playing that index.
bool Animated::IsSecondaryAnimPlayingIndex(int32_t index, int32_t slot) {
    return m_pAnimViewInfo != nullptr && index != -1 && SecondaryAnim_GetAnim(m_pAnimViewInfo, slot) == index;
}

bool Animated::IsSecondarySlotBusy(int32_t slot) {
    return m_pAnimViewInfo != nullptr && SecondaryAnim_GetAnim(m_pAnimViewInfo, slot) != -1;
}

bool Animated::IsSecondarySlotStopping(int32_t slot) {
    return m_pAnimViewInfo != nullptr && SecondaryAnim_IsFadingOut(m_pAnimViewInfo, slot);
}

bool Animated::IsAnimLooping() { return m_pAnimViewInfo != nullptr && ChrCntl_AnimViewHasLoopingAnim(m_pAnimViewInfo); }

// On failure the index is left untouched, which is why the callers above start it at -1.
bool Animated::GetAnimIndex(const char* name, int32_t& index) {
    uint32_t hash = 0;
    if (m_pAnimViewInfo == nullptr || !ChrCntl_FindAnim(name, m_pAnimViewInfo, &hash)) return false;
    index = static_cast<int32_t>(hash);
    return true;
}

const char* Animated::GetSecondaryAnimName(int32_t id) {
    return ChrCntl_GetStateNameText(static_cast<uint32_t>(id), m_pAnimViewInfo);
}

float Animated::GetAnimTimeInCycle() {
    if (m_pAnimViewInfo == nullptr) return 0.0f;
    // Frames become seconds: frame 45 of a clip at 30 frames per second gives 1.5. The playback
    // rate plays no part.
    return m_pAnimViewInfo->frame / ChrCntl_GetFramesPerSecond(m_pAnimViewInfo);
}

float Animated::GetAnimSpeed() {
    if (m_pAnimViewInfo == nullptr) return 1.0f;
    return m_pAnimViewInfo->playbackRate;
}

// The speed lives in the view, so it is lost when SetCharacter or SetClump builds a new one. The
// root motion scale below behaves the same.
void Animated::SetAnimSpeed(float speed) {
    if (m_pAnimViewInfo != nullptr) m_pAnimViewInfo->playbackRate = speed;
}

// One component stands for all three, because the setter writes the same value to each.
float Animated::GetRootMotionScale() { return m_pAnimViewInfo != nullptr ? m_pAnimViewInfo->rootScale.x : 1.0f; }

void Animated::SetRootMotionScale(float scale) {
    if (m_pAnimViewInfo != nullptr) m_pAnimViewInfo->rootScale = {scale, scale, scale};
}

// True says only that there was a view to take the modifier.
bool Animated::AddBoneModifier(const ChrCntl_ModifierTransform* transform, int32_t bone, uint32_t flags) {
    if (m_pAnimViewInfo == nullptr) return false;
    ChrCntl_AddBoneModifier(m_pAnimViewInfo, transform, bone, flags);
    return true;
}

bool Animated::RemoveBoneModifier(const ChrCntl_ModifierTransform* transform) {
    if (m_pAnimViewInfo == nullptr) return false;
    ChrCntl_RemoveBoneModifier(m_pAnimViewInfo, transform);
    return true;
}

// Gives the last update's motion placed by the entity's matrix. Each false answer comes before the
// first write, so the caller's translation and rotation then keep what they held.
bool Animated::GetRootMotion(QvV3d& translation, QvMatrix& rotation) {
    if (m_pAnimViewInfo == nullptr) return false;
    // The motion of the last update, in the character's space, for a state
    // played with its root taken.
    if ((m_pAnimViewInfo->flags & CHRCNTL_VIEW_TAKE_ROOT) == 0) return false;
    const vec4flt& t = m_pAnimViewInfo->rootMotion.translation;
    const vec4flt& q = m_pAnimViewInfo->rootMotion.quat;
    const QvMatrix* pWorld = GetMatrix();
    if (pWorld == nullptr) return false;
    const QvV3d local = {t.x, t.y, t.z};
    QvV3dTransformVector(&translation, &local, pWorld);
    // The quaternion as a matrix, then placed by the entity's.
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z, xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    QvMatrix turn;
    QvMatrixSetIdentity(&turn);
    // The quaternion is taken to have unit length. A quarter turn about z has z and w near 0.7071,
    // so zz and wz are 0.5: right becomes (0, 1, 0), up becomes (-1, 0, 0) and at stays (0, 0, 1).
    turn.right = {1 - 2 * (yy + zz), 2 * (xy + wz), 2 * (xz - wy)};
    turn.up = {2 * (xy - wz), 1 - 2 * (xx + zz), 2 * (yz + wx)};
    turn.at = {2 * (xz + wy), 2 * (yz - wx), 1 - 2 * (xx + yy)};
    // The axes were written by hand after the matrix was marked as identity, so its flags word
    // must be brought up to date before the multiply.
    QvMatrixUpdate(&turn);
    QvMatrixMultiply(&rotation, &turn, pWorld);
    return true;
}

void Animated::ApplyRootMotion() {
    QvV3d translation;
    QvMatrix rotation;
    // Both results are worked out before either is applied. Turning the entity first and then
    // asking for the translation would run the motion through the new matrix.
    if (!GetRootMotion(translation, rotation)) return;
    SetOrientation(rotation);
    Translate(translation);
}

// --- Update control --------------------------------------------------------

void Animated::ScaleRenderRadii(float factor) {
    QpClump* pClump = GetClump();
    if (pClump == nullptr) return;
    QpClumpForAllAtomics(
        pClump,
        [](QpAtomic* atomic, void* data) -> QpAtomic* {
            // Radii are multiplied in place, so one scaling must be undone by its inverse: with a
            // scale of 4, a radius of 2 becomes 8 and then 2 again. Atomics that do not carry the
            // render flag at the time of the call are left as they are.
            if ((QpAtomicGetFlags(atomic) & qpATOMICRENDER) != 0) {
                if (QvSphere* sphere = QpAtomicGetBoundingSphere(atomic)) sphere->radius *= *static_cast<float*>(data);
            }
            return atomic;
        },
        &factor);
}

// Lets one outside owner drive the entity in place of its own tick. A second request fails, even
// from the same owner. The owner must not be null, since null marks the entity as free.
bool Animated::TakeUpdateControl(void* pOwner) {
    if (m_pUpdateOwner != nullptr) return false;
    // Set before the tick is cut: the post-spawn handler looks at it and will not link the tick
    // again while it is held.
    m_pUpdateOwner = pOwner;
    while (IsLinkedToMsg(iMsgRunningTick)) UnLinkMsg(iMsgRunningTick);
    // Whoever drives the entity may move it far between culls.
    ScaleRenderRadii(static_cast<float>(UPDATE_RADIUS_SCALE));
    return true;
}

// Only the present owner can give control back. The tick is linked at once, even if the post-spawn
// message is still to come; that handler tests for the link and adds no second one.
bool Animated::ReleaseUpdateControl(void* pOwner) {
    if (m_pUpdateOwner == nullptr || m_pUpdateOwner != pOwner) return false;
    m_pUpdateOwner = nullptr;
    LinkMsg(iMsgRunningTick, nullptr, m_tickPriority);
    ScaleRenderRadii(1.0f / static_cast<float>(UPDATE_RADIUS_SCALE));
    return true;
}

// Only parts holding a physics resource are handled here; all others go to the base entity.
IEntityCallback* Animated::Create(const MM_Part& part, QvFrame* pParentFrame) {
    const MM_Asset asset = part.GetAsset();
    if (asset.GetTypeHash() != kPhysicsResourceType) return Entity::Create(part, pParentFrame);
    void* pResource = asset.GetResource();
    ZU_ASSERT(pResource != 0);
    PhysicsBinding* pB = PhysicsBinding::CreateFromResource(this, m_pAnimViewInfo,
                                                            static_cast<HavokResourceHeader*>(pResource), 0, 14);
    ZU_CHECK(pB, nullptr);
    return new AnimatedBindingCallback(this, pB);
}

// Hands the binding to the entity, which owns it from then on, and then initialises it. This
// object only ties the binding's life to its own, through the destructor.
AnimatedBindingCallback::AnimatedBindingCallback(Animated* pAnimated, PhysicsBinding* pBinding)
    : m_pAnimated(pAnimated), m_pBinding(pBinding) {
    ZU_ASSERT(m_pAnimated);
    ZU_ASSERT(m_pBinding);
    if (m_pAnimated == nullptr || m_pBinding == nullptr) return;
    m_pAnimated->SetPhysicsBinding(m_pBinding);
    m_pBinding->Initialize();
}

AnimatedBindingCallback::~AnimatedBindingCallback() {
    ZU_ASSERT(m_pAnimated);
    // Passing null makes the entity delete the binding, so it is not deleted here as well.
    if (m_pAnimated != nullptr) m_pAnimated->SetPhysicsBinding(nullptr);
}

void Animated::SetPhysicsBinding(PhysicsBinding* pBinding) {
    // The old binding is deleted unless the same one is passed again, which would otherwise leave
    // the entity with a freed pointer.
    if (m_pBinding != pBinding) delete m_pBinding;
    m_pBinding = pBinding;
}

// --- Messages --------------------------------------------------------------

void Animated::HandleEvents(const CMsg& msg) {
    if (msg.Id == nullptr) {
        Entity::HandleEvents(msg);
        return;
    }
    if (msg.Id == GetMsgId(iMsgPostSpawnInitialize)) {
        // A binding made through the callback is initialised already and must not be initialised
        // twice.
        if (m_pBinding != nullptr && !m_pBinding->IsInitialized()) m_pBinding->Initialize();
        // Derived entities and sequences may pass the message on again: the
        // tick is linked once (a doubled link outlives the destructor's
        // unlink), and not at all while another owner drives the update.
        if (IsLinkedToMsg(iMsgPostSpawnInitialize)) UnLinkMsg(iMsgPostSpawnInitialize);
        if (m_pUpdateOwner == nullptr && !IsLinkedToMsg(iMsgRunningTick))
            LinkMsg(iMsgRunningTick, nullptr, m_tickPriority);
    } else if (msg.Id == GetMsgId(iMsgRunningTick)) {
        if (m_pAnimViewInfo != nullptr) {
            // A ragdoll that no node plays during the update leaves the world.
            ClearRagdollDriven(m_pAnimViewInfo->m_Ragdoll);
            ChrCntl_Update(m_pAnimViewInfo, GetGameDeltaSeconds());
            DeactivateUndrivenRagdoll(m_pAnimViewInfo->m_Ragdoll);
        }
        // Looked at after the update, so a clip that ends in this tick is reported in this tick.
        // The flag is cleared first, so the end is told once.
        if (m_initialAnim && IsAnimDone()) {
            m_initialAnim = false;
            OnInitialAnimation(nullptr);
        }
        // The binding comes after the view's update, so it works from this tick's bones and not
        // the last one's.
        if (m_pBinding != nullptr) m_pBinding->Update();
    } else if (msg.Id == GetMsgId(iMsgAudioPlay)) {
        HandleAudioPlay(msg);
    } else if (msg.Id == GetMsgId(iMsgVfxPlay)) {
        HandleVfx(msg, true);
    } else if (msg.Id == GetMsgId(iMsgVfxStop)) {
        HandleVfx(msg, false);
    }
    // The base sees the message too, after this class has dealt with it.
    Entity::HandleEvents(msg);
}

void Animated::HandleAudioPlay(const CMsg& msg) {
    const auto* pParms = reinterpret_cast<const ChrCntl_EventParamBlock*>(msg.Data);
    // An empty block has no first parameter to read.
    ZU_ASSERT(pParms && pParms->numParams > 0);
    if (pParms == nullptr || pParms->numParams == 0) return;
    ZU_ASSERT(pParms && pParms->params && (CHRCNTL_EVENT_PARAM_STRING == pParms->params[0].type));
    // The type is tested before the value is read as text, because a parameter may hold another
    // kind of value.
    if (pParms->params == nullptr || pParms->params[0].type != CHRCNTL_EVENT_PARAM_STRING) return;
    const char* pAudioScript = pParms->params[0].value.s;
    ZU_CHECK(pAudioScript, );
    PlaySound(pAudioScript);
}

// Serves both play and stop. The block must hold exactly two text parameters, the effect's name
// and the attach point's name; the second may be a null pointer, which leaves the index at -1.
void Animated::HandleVfx(const CMsg& msg, bool play) {
    const auto* pParms = reinterpret_cast<const ChrCntl_EventParamBlock*>(msg.Data);
    ZU_CHECK(pParms && pParms->params && pParms->numParams == 2, );
    ZU_CHECK(CHRCNTL_EVENT_PARAM_STRING == pParms->params[0].type && CHRCNTL_EVENT_PARAM_STRING == pParms->params[1].type, );
    const char* pName = pParms->params[0].value.s;
    ZU_CHECK(pName, );
    const char* pAttach = pParms->params[1].value.s;
    int32_t attachIndex = -1;
    if (pAttach != nullptr) {
        FrameQuery ref = 0;
        ResolveAttachPoint(ref, ChrCntl_NameHash(pAttach));
        // The query holds the index in its upper bits, and the shift drops what lies below. With a
        // shift of 8, for example, 0x0300 would give 3.
        attachIndex = static_cast<int32_t>(ref >> FRAMEQUERY_INDEX_SHIFT);
    }
    if (play) {
        // The handle is not kept. A stop event finds the effect by its name, this entity and the
        // attach index, so it must name the same attach point as the play event did.
        VFXHandle handle;
        const QvMatrix* pMatrix = GetMatrix();
        CreateEffectByName(&handle, pName, pMatrix, 0, this, attachIndex, nullptr);
        return;
    }
    VFXInit* pInit = FindEffectInitByName(VFXName::FromText(pName));
    ZU_WARNING(pInit != nullptr, "Stop_ByName cannot find init");
    if (pInit == nullptr) return;
    VFXStopByAttachment(pInit, this, attachIndex);
}

VFXHandle* Animated::CreateEffectByName(VFXHandle* pHandle, const char* name, const QvMatrix* pMatrix, uint32_t word,
                                        Entity* pOwner, int32_t attachIndex, const float* pOffset) {
    // The effect keeps its own copy of the matrix.
    QvMatrix matrix;
    if (pMatrix != nullptr) matrix = *pMatrix;
    // A null matrix is passed on as null; the local copy is not filled in that case.
    return Create_ByName(pHandle, VFXName::FromText(name), pMatrix != nullptr ? &matrix : nullptr, word, pOwner,
                         attachIndex, pOffset);
}

void Animated::RegisterEventMessages() {
    ChrCntl_SetEventCallback(OnAnimationEvent);
    RegisterMsg(iMsgAudioPlay, "audio: play", kEventFormat);
    RegisterMsg(iMsgVfxPlay, "vfx: play", kEventFormat);
    RegisterMsg(iMsgVfxStop, "vfx: stop", kEventFormat);
}

// Undoes the registration in reverse order. Each id is tested first, so the call does no harm when
// the messages were never registered or are already gone.
void Animated::UnregisterEventMessages() {
    if (iMsgVfxStop.IsRegistered()) UnRegisterMsg(iMsgVfxStop);
    if (iMsgVfxPlay.IsRegistered()) UnRegisterMsg(iMsgVfxPlay);
    if (iMsgAudioPlay.IsRegistered()) UnRegisterMsg(iMsgAudioPlay);
    ChrCntl_SetEventCallback(nullptr);
}

// Receives the toolkit's events and sends them on to the entity stored in the view. Events without
// a name, and views without a receiver, are dropped.
void Animated::OnAnimationEvent(AnimViewInfo* pViewInfo, const ChrCntl_EventInfo* pEvent) {
    if (pViewInfo == nullptr || pEvent == nullptr || pEvent->name == nullptr) return;
    CEventHandler* pTarget = static_cast<CEventHandler*>(pViewInfo->eventReceiver);
    if (pTarget == nullptr) return;
    CEventId id;
    // The id is made from the event's own name, so an event called "audio: play" reaches
    // HandleEvents as that message, and derived entities can react to names of their own. It is
    // registered for this one send only.
    RegisterMsg(id, pEvent->name, kEventFormat);
    // The message points straight at the event's parameter block, so a handler must use it during
    // the call and not keep the pointer.
    SendMsgToEventHandler(CMsg(id, &pEvent->paramBlock), pTarget);
    UnRegisterMsg(id);
}
