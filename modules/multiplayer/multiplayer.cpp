// Multiplayer: the target registration, the damage per attacker and the gun
// switch on pick-up.
#include "modules/multiplayer/multiplayer.h"

#include "modules/gun/gun.h"
#include "modules/targeting/targetingmanager.h"

// Ties a player's lifetime to its entry in the targeting manager and keeps the damage totals that
// decide who gets credit. The constructor adds the target and the destructor removes it under the
// same type, each only while a manager exists. Damage calls fill one slot per attacker, which the
// top-damager search then reads.
const ClassID Multiplayer::s_classId = "Multiplayer";

Multiplayer::Multiplayer(const AttributePacket* pPacket) : Player(pPacket) {
    TargetingInfo info(this);
    info.pfnGetPosition = &Multiplayer::GetAimPoint;
    if (TargetingManager* pTargets = TargetingManager::GetSingletonPtr()) pTargets->AddTarget(info, TARGET_TYPE);
}

Multiplayer::~Multiplayer() {
    if (TargetingManager* pTargets = TargetingManager::GetSingletonPtr()) pTargets->RemoveTarget(this, TARGET_TYPE);
}

bool Multiplayer::QueryInterface(ClassID classId, void** ppInterface) {
    if (classId == s_classId) {
        *ppInterface = this;
        return true;
    }
    return Player::QueryInterface(classId, ppInterface);
}

void Multiplayer::GetAimPoint(Entity* pTarget, Entity*, uint32_t, QvV3d* pPoint) {
    if (pTarget == nullptr || pPoint == nullptr) return;
    // The point is moved, not set, so the caller must fill it in first. A point at height 0 on an
    // upright target ends at 1.2.
    const QvV3d up = pTarget->GetUp();
    pPoint->x += kAimHeight * up.x;
    pPoint->y += kAimHeight * up.y;
    pPoint->z += kAimHeight * up.z;
}

void Multiplayer::AddDamageFrom(uint32_t attackerIndex, float amount) {
    // The player's own index is dropped too, so damage to oneself never makes a player its own top
    // damager.
    if (attackerIndex >= MAX_PLAYERS || attackerIndex == GetPlayerIndex()) return;
    m_damageFrom[attackerIndex] += amount;
}

uint32_t Multiplayer::GetTopDamager() const {
    float best = 0.0f;
    uint32_t bestIndex = 0;
    for (uint32_t i = 0; i < MAX_PLAYERS; ++i) {
        // The strict compare keeps the lower index on a tie: totals of 0, 30, 30, 10 give 1. An
        // answer of 0 can also mean no damage, which GetDamageFrom(0) tells apart.
        if (m_damageFrom[i] > best) {
            best = m_damageFrom[i];
            bestIndex = i;
        }
    }
    return bestIndex;
}

void Multiplayer::OnItemAdded(Item* pItem) {
    if (pItem != nullptr && pItem->IsGun()) {
        Item* pActive = GetActiveGun();
        const Gun* pGun = pActive != nullptr ? Base::QueryInterface<Gun>(pActive, Gun::s_classId) : nullptr;
        // An active item that does not answer as a Gun counts like empty hands, so the new gun is
        // wanted then as well.
        if (pActive == nullptr || pGun == nullptr || !pGun->HasReserveAmmo()) SetDesiredItem(pItem);
    }
    Player::OnItemAdded(pItem);
}
