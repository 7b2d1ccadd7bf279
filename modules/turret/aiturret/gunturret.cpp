// The gun turret: its attributes, master and slave modes and its shots.
#include "modules/turret/aiturret/gunturret.h"

#include "framework/toolkits/time/gametime.h"
#include "modules/gun/weaponfire.h"
#include "modules/item/itemutil.h"
#include "modules/turret/aiturret/aiturretsm.h"
#include "modules/turret/turretutil.h"
#include "pyra/src/vfxbyname.h"

using TOVU::StateMachineSys::AITurretSlaveSM;

// Adds a gun and a master or slave mode to the camera. The attributes set the mode, which decides
// the machine StartBrain runs and how waking and sleeping affect the target. Shots come from the
// machine's own aiming: each AimAt call moves the camera first, then may call Fire, which stamps
// the time that limits the next shot.
const ClassID GunTurret::s_classId = "GunTurret";

GunTurret::GunTurret(const AttributePacket* pPacket) : SecurityCamera(pPacket) {}

GunTurret::~GunTurret() { m_muzzleFlashHandle.Stop(); }

void GunTurret::HandleAttributes(const AttributePacket* pPacket) {
    SecurityCamera::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const uint32_t id = it->GetCommandId();
        switch (id) {
            case CMD_Mode: m_mode = it->GetAs_QvUInt32(); break;
            case CMD_MuzzleFrame: m_muzzleFrame = ReadFrameCommand(*this, *it); break;
            case CMD_Damage: m_damage = it->GetAs_QvFloat(); break;
            case CMD_ShotSpread: m_spread = it->GetAs_QvFloat(); break;
            // Given in seconds but kept in milliseconds to match the game clock: 0.25 becomes 250.
            case CMD_FireInterval: m_fireInterval = SecondsToMs(it->GetAs_QvFloat()); break;
            case CMD_ImpactType: m_impactType = it->GetAs_QvUInt32(); break;
            case CMD_MuzzleFlash: m_muzzleFlash = EffectFromCommand(*it); break;
            case CMD_ImpactEffect: m_impactEffect = EffectFromCommand(*it); break;
            default:
                if (id >= CMD_Spare9 && id <= CMD_Spare12) m_spare[id - CMD_Spare9] = it->GetAs_QvFloat();
                break;
        }
    }
}

bool GunTurret::QueryInterface(ClassID classId, void** ppInterface) {
    if (IsSameClass(classId, s_classId)) {
        *ppInterface = this;
        return true;
    }
    return SecurityCamera::QueryInterface(classId, ppInterface);
}

float GunTurret::AimAt(uint32_t axis, Entity* pEntity, float dt) {
    const float result = SecurityCamera::AimAt(axis, pEntity, dt);
    // Tested after the move, so the cone check sees the new aim. A tracking update can call AimAt
    // for both axes, but Fire renews m_lastShot, so the second call does not shoot again. With an
    // interval of 100 and a shot at 5000, the next can come at 5101.
    if (SecurityCamera::IsTargetInCone(pEntity) && GetGameTimeMs() - m_lastShot > m_fireInterval) Fire();
    return result;
}

void GunTurret::StartBrain() {
    if (m_mode == MODE_SLAVE)
        StartMachine(AITurretSlaveSM::kClassID, AITurretSlaveSM::kTableName);
    else
        SecurityCamera::StartBrain();
}

void GunTurret::UpdateAlarm(uint32_t timeMs, float dt) {
    // A slave never locks the candidate its own search found.
    if (m_mode != MODE_SLAVE) SecurityCamera::UpdateAlarm(timeMs, dt);
}

void GunTurret::Activate(Entity* pWaker) {
    SecurityCamera::Activate(pWaker);
    // The target set here is what lets the slave machine leave "wakeup" for "track".
    if (m_mode == MODE_SLAVE && pWaker != nullptr && m_health > 0.0f) SecurityCamera::SetTarget(pWaker);
}

void GunTurret::Deactivate() {
    // A living slave only drops its target and stays awake.
    if (m_mode == MODE_SLAVE && m_health > 0.0f) {
        // Clearing the target makes COND_NO_TARGET true, which sends a tracking slave through
        // "search" and "reset" back to "wakeup".
        SecurityCamera::SetTarget(nullptr);
        return;
    }
    SecurityCamera::Deactivate();
}

bool GunTurret::OfferTargetIfMaster(Sentient* pCandidate) {
    return m_mode == MODE_MASTER && SecurityCamera::OfferTarget(pCandidate);
}

void GunTurret::Fire() {
    // The frame is taken as it is, valid or not: an invalid one answers
    // with the entity's own matrix.
    QvMatrix muzzle;
    // One matrix serves both the shot and the flash, so they share the same origin and direction.
    FrameWorldMatrix(*this, m_muzzleFrame, muzzle);
    BulletFireInfo shot(this, this, 1, m_range, m_damage, 0, 0xFFFFFFFF, &muzzle.pos, muzzle.at, &muzzle.right,
                        &muzzle.up, m_spread, m_spread, kShotDamageFlags, m_impactType, nullptr, &m_impactEffect, 0,
                        0, 1.0f, 1.0f);
    shot.Fire();
    if (!m_muzzleFlash.IsNull()) {
        // The single handle is reused, so the previous flash is stopped before a new one takes its
        // place.
        m_muzzleFlashHandle.Stop();
        Create_ByName(&m_muzzleFlashHandle, m_muzzleFlash, &muzzle, 0, this,
                      int32_t(m_muzzleFrame >> FRAMEQUERY_INDEX_SHIFT));
    }
    // Stamped here rather than in AimAt, so a direct call to Fire also starts the interval.
    m_lastShot = GetGameTimeMs();
}
