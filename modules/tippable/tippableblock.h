#pragma once

// TippableBlock: an animated object the player pushes over once, from one
// of its two sides. The player walks to the approach point of the side
// nearer to him and plays that side's animation while the block plays its
// own; from the start of that use the block is no target, and once it ends
// the block is tipped for good and refuses any further use. No camera, no
// messages, no locking.
//
// A block animation its character lacks leaves that side without one; a
// frame name its character lacks leaves the frame unresolved (an approach
// point then leaves the user where he stands). User animation names of 127
// characters or more are ignored. Main thread only.

#include <cstdint>

#include "common/safeptr.h"
#include "framework/toolkits/animation/animated.h"
#include "modules/doors/iusable.h"
#include "modules/doors/usableparts.h"
#include "modules/targeting/targetingmanager.h"

class Sentient;

class TippableBlock : public Animated, public IUsable {
public:
    static const ClassID s_classId;  // "TippableBlock"
    enum : uint32_t { NUM_TIPPABLE_SIDES = 2, TARGET_TYPE = 5 };
    enum : uint32_t {
        CMD_UsePoint0 = 0,
        CMD_UsePoint1 = 1,
        CMD_ApproachPoint0 = 2,
        CMD_ApproachPoint1 = 3,
        CMD_UseRadius = 4,
        CMD_BlockAnim0 = 5,
        CMD_BlockAnim1 = 6,
        CMD_UserAnim0 = 7,
        CMD_UserAnim1 = 8,
    };
    static constexpr float kDefaultUseRadius = 1.5f;

    explicit TippableBlock(const AttributePacket* pPacket);
    ~TippableBlock() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;

    virtual bool IsFrameRefValid(FrameQuery ref) { return usable::IsValid(ref); }
    virtual void InvalidateFrameRef(FrameQuery& ref) { ref = usable::Invalidated(ref); }
    // The side whose use point is nearer to the character; ties and null
    // give 0.
    uint32_t ComputeSide(Entity* pCharacter);
    void GetSidePoint(QvV3d& position, uint32_t side);

    // IUsable.
    Entity* GetEntity() override { return this; }
    bool CanBeUsedBy(Sentient*) override { return !m_tipped; }
    uint32_t GetUseMode() override { return USE_MODE_ANIM; }
    bool PlayEnterAnim() override { return false; }
    bool PlayUseAnim() override;
    bool PlayExitAnim() override { return false; }
    void OnUseEnter(uint32_t gameTimeMs) override;
    void OnUse(uint32_t) override {}
    void OnUseExit(uint32_t) override { m_tipped = true; }
    // A second user is refused; null is always taken.
    bool SetUser(Sentient* pUser) override;
    Sentient* GetUser() override { return m_user.Get(); }
    const char* GetUserEnterAnim() override { return nullptr; }
    const char* GetUserUseAnim() override { return m_userAnimNames[m_side]; }
    const char* GetUserExitAnim() override { return nullptr; }
    bool HasApproachPoint() override { return IsFrameRefValid(m_approachPoint[m_side]); }
    bool GetApproachPoint(QvV3d& position, QvV3d& facing) override;
    bool UsesUseCamera() override { return false; }
    bool GetUseCamera(QvV3d&, QvV3d&, uint8_t&, float&) override { return false; }
    bool GetCameraBlendFlag() override { return true; }
    float GetCameraBlendTime() override { return 0.0f; }
    void GetUsePoint(QvV3d& position) override { GetSidePoint(position, m_side); }
    float GetUseRadius() override { return m_useRadius; }

    void SetTargetable(bool on);
    bool IsTipped() const { return m_tipped; }
    uint32_t GetSide() const { return m_side; }
    uint32_t GetBlockAnim(uint32_t side) const { return side < NUM_TIPPABLE_SIDES ? m_blockAnim[side] : 0; }

    static void TargetPointCallback(Entity* pTarget, Entity* pUser, uint32_t purpose, QvV3d* pPoint);
    static bool TargetAcceptCallback(Entity* pTarget, Entity* pUser, const TargetingModeParameters* pMode,
                                     bool* pFlag);

private:
    static constexpr FrameQuery kNoFrame = usable::Invalidated(0);
    void ReadBlockAnim(uint32_t side, const char* name);

    SafePtr<Sentient> m_user;
    // A frame no command names is unresolved, so its feature stays off.
    FrameQuery m_approachPoint[NUM_TIPPABLE_SIDES] = {kNoFrame, kNoFrame};
    FrameQuery m_usePoint[NUM_TIPPABLE_SIDES] = {kNoFrame, kNoFrame};
    uint32_t m_side = 0;
    bool m_tipped = false;
    float m_useRadius = kDefaultUseRadius;
    // The key of each side's block animation; 0 for none.
    uint32_t m_blockAnim[NUM_TIPPABLE_SIDES] = {0, 0};
    char m_userAnimNames[NUM_TIPPABLE_SIDES][usable::kNameSize] = {};
    bool m_targetable = false;
};
