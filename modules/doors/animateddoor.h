#pragma once

// AnimatedDoor: a door the player opens by hand. The door and its user each
// play an animation chosen by the side the user stands on; the user walks
// to that side's approach point, is placed at the exit point on the far
// side once the use starts, characters standing on the far side are moved
// out of the way, a camera looks at the scene, and named messages announce
// the start and the end of a use. The door is a usable target (type 5)
// whenever nobody holds it; a locked door, or one with another character
// standing on the user's side close by, is not accepted as a target.
//
// Bone and locator names may carry a "BP_" prefix, which is cut; a name the
// door's character lacks leaves its feature off (no walk, no placing, no
// clearing). Names of 127 characters or more are ignored. Main thread only.

#include <cstdint>

#include "common/safeptr.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/toolkits/animation/animated.h"
#include "modules/doors/iusable.h"
#include "modules/doors/usableparts.h"
#include "modules/targeting/targetingmanager.h"

class Sentient;

class AnimatedDoor : public Animated, public IUsable {
public:
    static const ClassID s_classId;  // "AnimatedDoor"
    enum : uint32_t {
        FLAG_LOCKED = 1,
        FLAG_CAMERA_BLEND = 2,
        TARGET_TYPE = 5,
        // The default group whose members may stand in the doorway.
        GROUP_SENTIENT = 3,
        NUM_SIDES = 2,
        NUM_CLEARED = 2,
    };
    enum : uint32_t {
        CMD_Locked = 0,
        CMD_LockMsg = 1,
        CMD_UnlockMsg = 2,
        CMD_UsePoint = 3,
        CMD_ApproachPoint0 = 4,
        CMD_ExitPoint0 = 5,
        CMD_ApproachPoint1 = 6,
        CMD_ExitPoint1 = 7,
        CMD_UseRadius = 8,
        CMD_ClearRadius = 9,
        CMD_FirstAnimName = 10,
        CMD_LastAnimName = 17,
        CMD_UseStartMsg0 = 18,
        CMD_UseStartMsg1 = 19,
        CMD_UseEndMsg0 = 20,
        CMD_UseEndMsg1 = 21,
        CMD_ClearPoint00 = 22,
        CMD_ClearPoint10 = 23,
        CMD_ClearPoint01 = 24,
        CMD_ClearPoint11 = 25,
        CMD_CameraEye = 26,
        CMD_CameraTarget = 27,
        CMD_CameraBlend = 28,
    };
    // Slots of m_animNames: the door's enter and use animations and the
    // user's, each for side 0 then side 1.
    enum : uint32_t { ANIM_DOOR_ENTER = 0, ANIM_DOOR_USE = 2, ANIM_USER_ENTER = 4, ANIM_USER_USE = 6, NUM_ANIMS = 8 };
    static constexpr float kDefaultUseRadius = 1.5f;
    static constexpr float kUseCameraFov = 1.0471976f;
    static constexpr float kCameraBlendTime = 1.0f;

    explicit AnimatedDoor(const AttributePacket* pPacket);
    ~AnimatedDoor() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    void HandleEvents(const CMsg& msg) override;

    virtual const char* GetDoorEnterAnim();
    virtual const char* GetDoorUseAnim();
    virtual const char* GetDoorExitAnim() { return nullptr; }
    virtual bool IsFrameRefValid(FrameQuery ref) { return usable::IsValid(ref); }
    virtual void InvalidateFrameRef(FrameQuery& ref) { ref = usable::Invalidated(ref); }
    // 0 when the character stands on the side the door's right axis points
    // to (or on the door's origin, or is null), else 1.
    virtual uint32_t ComputeSide(Entity* pCharacter);

    // IUsable.
    Entity* GetEntity() override { return this; }
    bool CanBeUsedBy(Sentient*) override { return true; }
    uint32_t GetUseMode() override { return USE_MODE_ANIM; }
    bool PlayEnterAnim() override { return PlayDoorAnim(GetDoorEnterAnim()); }
    bool PlayUseAnim() override { return PlayDoorAnim(GetDoorUseAnim()); }
    bool PlayExitAnim() override { return PlayDoorAnim(GetDoorExitAnim()); }
    void OnUseEnter(uint32_t gameTimeMs) override;
    void OnUse(uint32_t gameTimeMs) override;
    void OnUseExit(uint32_t gameTimeMs) override;
    // A second user is refused; null is always taken and frees the door.
    bool SetUser(Sentient* pUser) override;
    Sentient* GetUser() override { return m_user.Get(); }
    const char* GetUserEnterAnim() override { return m_animNames[ANIM_USER_ENTER + m_side]; }
    const char* GetUserUseAnim() override { return m_animNames[ANIM_USER_USE + m_side]; }
    const char* GetUserExitAnim() override { return nullptr; }
    bool HasApproachPoint() override { return IsFrameRefValid(m_approachPoint[m_side]); }
    bool GetApproachPoint(QvV3d& position, QvV3d& facing) override;
    bool UsesUseCamera() override { return true; }
    bool GetUseCamera(QvV3d& eye, QvV3d& target, uint8_t& lookAt, float& fov) override;
    bool GetCameraBlendFlag() override { return (m_flags & FLAG_CAMERA_BLEND) != 0; }
    float GetCameraBlendTime() override { return kCameraBlendTime; }
    void GetUsePoint(QvV3d& position) override;
    float GetUseRadius() override { return m_useRadius; }

    void SetTargetable(bool on);
    bool IsLocked() const { return (m_flags & FLAG_LOCKED) != 0; }
    // Another "GroupSentient" member closer than the use radius on the
    // user's side.
    bool IsBlocked(Entity* pUser);
    // Moves at most two characters standing on the far side within the
    // clearing radius to the clearing points.
    void ClearDoorway();
    uint32_t GetSide() const { return m_side; }
    float GetClearRadius() const { return m_clearRadius; }
    const char* GetAnimName(uint32_t slot) const { return slot < NUM_ANIMS ? m_animNames[slot] : nullptr; }

    static void TargetPointCallback(Entity* pTarget, Entity* pUser, uint32_t purpose, QvV3d* pPoint);
    static bool TargetAcceptCallback(Entity* pTarget, Entity* pUser, const TargetingModeParameters* pMode,
                                     bool* pFlag);

private:
    static constexpr FrameQuery kNoFrame = usable::Invalidated(0);
    bool PlayDoorAnim(const char* name);
    void ResolveNamedFrame(FrameQuery& ref, const char* name);
    // The "GroupSentient" member as a character; null (asserted) for one
    // that is not.
    static Sentient* GroupCharacter(Entity* pMember);

    uint32_t m_flags = 0;
    SafePtr<Sentient> m_user;
    CEventId m_lockMsg;
    CEventId m_unlockMsg;
    CEventId m_useStartMsg[NUM_SIDES];
    CEventId m_useEndMsg[NUM_SIDES];
    alignas(16) QvV3d m_cameraEye = {6.0f, 2.0f, 0.0f};
    alignas(16) QvV3d m_cameraTarget = {0.0f, 0.0f, 0.0f};
    // A frame no command names is unresolved, so its feature stays off.
    FrameQuery m_approachPoint[NUM_SIDES] = {kNoFrame, kNoFrame};
    FrameQuery m_exitPoint[NUM_SIDES] = {kNoFrame, kNoFrame};
    FrameQuery m_usePoint = kNoFrame;
    // [first or second character cleared][side]
    FrameQuery m_clearPoint[NUM_CLEARED][NUM_SIDES] = {{kNoFrame, kNoFrame}, {kNoFrame, kNoFrame}};
    uint32_t m_side = 0;
    float m_useRadius = kDefaultUseRadius;
    char m_animNames[NUM_ANIMS][usable::kNameSize] = {};
    // Without its command nobody is cleared from the doorway.
    float m_clearRadius = 0.0f;
    bool m_targetable = false;
};
