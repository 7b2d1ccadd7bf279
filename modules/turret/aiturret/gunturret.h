#pragma once

// GunTurret ("GunTurret"): a security camera with a gun. It aims as the
// camera does and, while a machine aims it at a target inside the camera's
// 10-degree cone, fires one instant-hit shot from its muzzle frame at most
// once per fire interval. In mode 0 it is its own master (the master
// machine, its own target choice); in mode 1 it is a slave: it never locks
// what it sees, the entity that wakes it becomes its target, and it runs
// the slave machine.
//
// Main thread only, inside the logic tick.

#include <cstdint>

#include "modules/turret/aiturret/securitycamera.h"

class GunTurret : public SecurityCamera {
public:
    static const ClassID s_classId;  // "GunTurret"
    enum : uint32_t { MODE_MASTER = 0, MODE_SLAVE = 1 };
    // The shot's fixed words: its damage flag word and the rest of the
    // description.
    static constexpr uint32_t kShotDamageFlags = 4;
    enum : uint32_t {
        CMD_Mode = 0,
        CMD_MuzzleFrame = 1,
        CMD_Damage = 2,
        CMD_ShotSpread = 3,
        CMD_FireInterval = 4,
        CMD_ImpactType = 5,
        CMD_MuzzleFlash = 6,
        CMD_ImpactEffect = 7,
        CMD_Spare9 = 9,
        CMD_Spare12 = 12,
    };

    explicit GunTurret(const AttributePacket* pPacket);
    ~GunTurret() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    float AimAt(uint32_t axis, Entity* pEntity, float dt) override;
    void StartBrain() override;
    void Activate(Entity* pWaker) override;
    void Deactivate() override;
    void UpdateAlarm(uint32_t timeMs, float dt) override;

    // One shot from the muzzle frame along its at vector.
    virtual void Fire();
    virtual uint32_t GetFireInterval() const { return m_fireInterval; }
    // The camera's target choice in mode 0; false in mode 1.
    virtual bool OfferTargetIfMaster(Sentient* pCandidate);

    uint32_t GetMode() const { return m_mode; }
    uint32_t GetLastShot() const { return m_lastShot; }

private:
    uint32_t m_mode = MODE_MASTER;
    uint32_t m_lastShot = 0;
    uint32_t m_fireInterval = 100;
    float m_damage = 20.0f;
    float m_range = 10000.0f;
    float m_spread = 0.0f;
    uint32_t m_impactType = 0xFFFFFFFF;
    VFXGuid m_muzzleFlash{};
    VFXHandle m_muzzleFlashHandle;
    VFXGuid m_impactEffect{};
    FrameQuery m_muzzleFrame = 0;
    // Commands 9 to 12: stored, read by nothing.
    float m_spare[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};
