#pragma once

// Animated: the entity of placed objects whose model the character toolkit
// drives (characters, vehicles, turrets, doors, props). It owns the anim
// view info of its model (and optional secondary views for layered
// animations, chained behind it), plays animations by name or index, turns
// the toolkit's animation events into sounds and effects, answers frame
// queries from the character's bones and locators, owns an optional physics
// binding, applies root motion and can hand its per-frame update to another
// object.
//
// Without a view every animation operation does nothing and answers false,
// 0, -1 or 1.0; frame queries fall back to the entity's own frames. Event
// blocks of the wrong shape, and indexes outside the skeleton or the locator
// table, are asserted and answered as unresolved. Main thread only; the
// toolkit's event callback runs inside the view update, on the same thread.

#include <cstdint>

#include "framework/core/entity/entity.h"
#include "framework/modules/metamodel/entitycallback.h"
#include "framework/toolkits/animation/animset.h"

struct AnimViewInfo;
struct ChrCntl_Character;
struct ChrCntl_EventInfo;
struct ChrCntl_ModifierTransform;
class HavokResourceHeader;
class PhysicsBinding;
class VFXHandle;

// The sound and effect events of animations ("audio: play", "vfx: play",
// "vfx: stop"; data: the event's parameter block), registered on these ids by
// RegisterEventMessages.
extern CEventId iMsgAudioPlay;
extern CEventId iMsgVfxPlay;
extern CEventId iMsgVfxStop;

class Animated : public Entity {
public:
    // The type of physics resources a model binds.
    static constexpr uint32_t kPhysicsResourceType = 0x33A1672C;

public:
    static const ClassID s_classId;  // "Animated"

    enum : uint32_t {
        CMD_InitialAnim = 0,    // "Animated" command: text
        CMD_CharacterGuid = 1,  // "Animated" command: GUID
        UPDATE_RADIUS_SCALE = 64,
    };
    static constexpr uint16_t kTickPriority = 0x8000;

    explicit Animated(const AttributePacket* pPacket, uint16_t tickPriority = kTickPriority);
    ~Animated() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    void HandleEvents(const CMsg& msg) override;
    bool IsPhysical() override { return m_pBinding != nullptr; }

    // Frame queries against the character's bones and locators.
    void GetFrameMatrix(QvMatrix& out, FrameQuery query) override;
    void GetFrameMatrixOrthoNormal(QvMatrix& out, FrameQuery query) override;
    void QueryFrame(FrameQuery& out, const char* name) override;
    bool HasFrame(const char* name) override;
    void GetFrameLocalPosition(QvV3d& out, FrameQuery query) override;
    void GetFramePosition(QvV3d& out, FrameQuery query) override;
    bool LookupFrameName(uint32_t& id, FrameQuery& query) override;
    bool LookupNextFrameName(uint32_t& id, FrameQuery& query) override;
    void GetDefaultFrameQuery(FrameQuery& out, FrameQuery query) override;
    void GetLocatorName(char* nameOut, FrameQuery query) override;
    // The new model keeps the animation set-up.
    bool SetClump(QpClump* pClump) override;
    bool ReplaceClump(QpClump* pClump) { return SetClump(pClump); }

    virtual void ResolveAttachPoint(FrameQuery& out, uint32_t nameHash);
    virtual bool HasAttachPoint(uint32_t nameHash);
    virtual void ApplyRootMotion();
    virtual bool TakeUpdateControl(void* pOwner);
    virtual bool ReleaseUpdateControl(void* pOwner);
    // Called with the initial animation's name when it starts (null when it
    // could not) and with null when it ends.
    virtual void OnInitialAnimation(const char* /*name*/) {}

    void SetCharacter(ChrCntl_Character* pChrInfo);
    void CreateSecondaryAnimViewInfo(int32_t count);

    bool SetAnimation(const char* name, bool blend, bool option);
    bool PlayAnimByIndex(int32_t index, bool blend, bool option);
    bool PlayAnimRange(const char* name, int32_t firstFrame, int32_t lastFrame, bool flag1, bool flag2);
    bool PlaySecondaryAnim(const char* name, int32_t slot, int32_t filter, bool blend, bool stopWhenDone);
    bool PlaySecondaryAnimByIndex(int32_t index, int32_t slot, int32_t filter, bool blend, bool stopWhenDone);
    void StopSecondaryAnim(int32_t slot);
    bool IsAnimDone();
    bool IsSecondaryAnimDone(int32_t slot);
    bool IsAnimPlaying(const char* name);
    bool IsAnimPlayingIndex(int32_t index);
    bool IsSecondaryAnimPlaying(const char* name, int32_t slot);
    bool IsSecondaryAnimPlayingIndex(int32_t index, int32_t slot);
    bool IsSecondarySlotBusy(int32_t slot);
    // The slot still plays, but only as it fades out after a stop.
    bool IsSecondarySlotStopping(int32_t slot);
    bool IsAnimLooping();
    bool GetAnimIndex(const char* name, int32_t& index);
    const char* GetSecondaryAnimName(int32_t id);
    float GetAnimTimeInCycle();
    float GetAnimSpeed();
    void SetAnimSpeed(float speed);
    float GetRootMotionScale();
    void SetRootMotionScale(float scale);
    // The transform stays the caller's and is read at every matrix build.
    bool AddBoneModifier(const ChrCntl_ModifierTransform* transform, int32_t bone, uint32_t flags);
    bool RemoveBoneModifier(const ChrCntl_ModifierTransform* transform);
    bool GetRootMotion(QvV3d& translation, QvMatrix& rotation);
    bool GetBoneMatrix(QvMatrix& out, FrameQuery query);
    bool TransformByBone(QvMatrix& out, const QvMatrix& in);

    // A physics resource of the model binds bones to bodies; other resources
    // are bound as by any entity.
    IEntityCallback* Create(const MM_Part& part, QvFrame* pParentFrame) override;
    void SetPhysicsBinding(PhysicsBinding* pBinding);
    PhysicsBinding* GetPhysicsBinding() const { return m_pBinding; }

    // The named effect at the matrix into *pHandle; with an owner it follows
    // the owner's attach index at the offset (x, y, z; null: none).
    static VFXHandle* CreateEffectByName(VFXHandle* pHandle, const char* name, const QvMatrix* pMatrix, uint32_t word,
                                         Entity* pOwner, int32_t attachIndex, const float* pOffset);
    static void RegisterEventMessages();
    static void UnregisterEventMessages();
    static void OnAnimationEvent(AnimViewInfo* pViewInfo, const ChrCntl_EventInfo* pEvent);

    AnimViewInfo* GetAnimViewInfo() const { return m_pAnimViewInfo; }
    ChrCntl_Character* GetCharacter() const { return m_pChrInfo; }
    bool IsPlayingInitialAnim() const { return m_initialAnim; }
    void* GetUpdateOwner() const { return m_pUpdateOwner; }
    uint16_t GetTickPriority() const { return m_tickPriority; }

protected:
    void* m_pUpdateOwner = nullptr;
    CAnimSet m_animSet;
    AnimViewInfo* m_pAnimViewInfo = nullptr;
    ChrCntl_Character* m_pChrInfo = nullptr;
    bool m_initialAnim = false;
    uint16_t m_tickPriority;
    PhysicsBinding* m_pBinding = nullptr;
    HavokResourceHeader* m_pRagdollData = nullptr;

private:
    void DestroyViews();
    int32_t CountSecondaryViews() const;
    // Default pose, frame-driving flags and attachment of the clump's skin
    // hierarchy, which then becomes its skinned atomics' hierarchy.
    static void SetUpSkinHierarchy(QpClump* pClump);
    // Gives every atomic of the clump the view (an anim view info array on
    // its geometry) and binds the clump's wrinkle records to it.
    void GiveAtomicsView(AnimViewInfo* pViewInfo);
    void ScaleRenderRadii(float factor);
    bool BlendAllowed(bool blend) const;
    void HandleAudioPlay(const CMsg& msg);
    void HandleVfx(const CMsg& msg, bool play);
    // Bone or locator matrix in model space; false for an unresolved or bad
    // reference.
    bool ModelFrameMatrix(QvMatrix& out, FrameQuery query);
    bool ModelFramePosition(QvV3d& out, FrameQuery query);
    void ResolveHash(FrameQuery& out, uint32_t hash);
};

// The model's physics binding as one of the entity's components: it makes
// the binding the entity's and initialises it; going, it deletes it.
class AnimatedBindingCallback : public IEntityCallback {
public:
    static constexpr uint32_t kClassID = 0xCA357E31;

    AnimatedBindingCallback(Animated* pAnimated, PhysicsBinding* pBinding);
    ~AnimatedBindingCallback() override;
    uint32_t GetTypeId() const override { return kClassID; }
    IEntityCallback* Clone(QvFrame*) override { return nullptr; }
    void Update() override {}
    void Enable() override {}
    void Disable() override {}
    bool IsEnabled() const override { return false; }

private:
    Animated* m_pAnimated;
    PhysicsBinding* m_pBinding;
};
