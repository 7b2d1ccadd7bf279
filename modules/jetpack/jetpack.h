#pragma once

// The jetpack a player finds lying in the level, straps on and flies.
//
// Lying (no owner) it is a target of the targeting manager under type 4, so
// that the player's use prompt can offer it, and it has a capsule phantom in
// the physics world. Worn (an owner set by the player's flight machine) it is
// neither. The flight machine and the jetpack camera read its tuning record
// (GetSettings) every update; the machine aims its two gun mounts, fires
// through its muzzle bones and feeds its sound companion.
//
// Targeting offers it to a user within the pickup range of its "m_entry"
// locator (inclusive) who stands in front of it within the pickup angle,
// both directions flattened (inclusive).
//
// Main thread only. A second owner while one is set ("!m_pOwner") and aiming
// without an owner ("m_pOwner") are asserted and change nothing. A GUID
// command without its data is asserted ("pGUID"; "pGuid" for the projectile
// and the lock-on camera) and leaves its field; a bone the model lacks
// leaves its handle cleared and makes no rotator.

#include <cstdint>

#include "common/guid.h"
#include "common/safeptr.h"
#include "framework/toolkits/animation/animated.h"
#include "modules/jetpack/jetpack_audio.h"
#include "modules/jetpack/jetpacksettings.h"
#include "modules/targeting/targetingmanager.h"

class BoneRotator;
class Sentient;
namespace PhysicsKit {
class CapsuleShape;
class SimpleShapePhantom;
}

class Jetpack : public Animated {
public:
    static const ClassID s_classId;  // "Jetpack"
    static constexpr uint16_t kTickPriority = 0x8000;
    static constexpr uint32_t kTargetType = 4;
    static constexpr uint32_t kPhantomFilterInfo = 5;
    static constexpr float kPhantomHeight = 1.8f;
    static constexpr float kPhantomRadius = 0.5f;
    static constexpr float kRotatorRate = 360.0f;
    static constexpr float kRotatorMin = -90.0f;
    static constexpr float kRotatorMax = 90.0f;
    static constexpr float kAimDistance = 10.0f;
    static constexpr uint32_t kLastCommand = 66;
    static constexpr const char* kEntryLocator = "m_entry";

    explicit Jetpack(const AttributePacket* pPacket);
    ~Jetpack() override;

    // Animated's, the companion's, then the "Jetpack" commands; the phantom
    // then follows the placement.
    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    // The phantom follows while it is in the world.
    void SetPosition(const QvV3d& position) override;

    const JetpackSettings* GetSettings() const { return &m_settings; }
    // Owner set: the jetpack leaves targeting and its phantom the world.
    // Null after an owner: both come back where the jetpack now is.
    void SetOwner(Sentient* pOwner);
    Sentient* GetOwner() const;
    // The "m_entry" locator in the world (the entity's matrix without it).
    void GetEntryMatrix(QvMatrix& out);
    // Turns the mounts toward the owner's aim point (with useTarget while
    // the owner holds a target) or 10 m ahead of the owner.
    void AimGuns(bool useTarget);
    void UpdateAudio(const JetpackAudioRecord& record) { m_audio.Update(record); }

    bool InitBone(const char* name, FrameQuery& out);
    BoneRotator* CreateBoneRotator(const char* name, float minDegrees, float maxDegrees);

    // The targeting callbacks.
    static void GetTargetPosition(Entity* pTarget, Entity* pUser, uint32_t purpose, QvV3d* pPoint);
    static bool IsValidTarget(Entity* pTarget, Entity* pUser, const TargetingModeParameters* pMode,
                              bool* pSkipLineOfSight);

    const JetpackAudio& GetAudio() const { return m_audio; }
    PhysicsKit::SimpleShapePhantom* GetPhantom() const { return m_pPhantom; }
    BoneRotator* GetRotator(uint32_t gun, uint32_t slot) const {
        return gun < JetpackSettings::NUM_GUNS && slot < 3 ? m_pRotator[gun][slot] : nullptr;
    }

private:
    void HandleJetpackCommand(const AttributeCommand& cmd);
    void AddTarget();
    void RemoveTarget();
    void AddPhantom();
    void RemovePhantom();

    SafePtr<Sentient> m_pOwner;
    PhysicsKit::SimpleShapePhantom* m_pPhantom = nullptr;
    PhysicsKit::CapsuleShape* m_pCapsule = nullptr;
    JetpackSettings m_settings;
    JetpackAudio m_audio;
    BoneRotator* m_pRotator[JetpackSettings::NUM_GUNS][3] = {};
    bool m_targetRegistered = false;
};
