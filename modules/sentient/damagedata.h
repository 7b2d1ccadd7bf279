#pragma once

// The record that the damage message (iMsgDamage, format "DamageData*")
// carries to a struck entity: who is responsible, what dealt the damage,
// the hit frame, the amount, the kind and the bone struck. The message's
// data word is the OwnedMsgData part's address, so the event scheduler can
// own and destroy a heap record; a record on the sender's stack is sent
// unowned with a delay of 0. Main thread only.

#include <cstdint>

#include "common/safeptr.h"
#include "framework/core/entity/base.h"
#include "framework/core/entity/entity.h"
#include "framework/core/eventscheduler/eventscheduler.h"
#include "vandre/src/qvvector.h"

class DamageData : public OwnedMsgData {
public:
    DamageData() = default;

    // The data word of a message carrying this.
    uintptr_t AsMsgData() { return reinterpret_cast<uintptr_t>(static_cast<OwnedMsgData*>(this)); }
    // The data of a received message, or null when it carries none.
    static DamageData* FromMsg(const CMsg& msg) {
        return static_cast<DamageData*>(reinterpret_cast<OwnedMsgData*>(msg.Data));
    }

    SafePtr<Entity> m_pInstigator;  // responsible entity; null for world hazards
    SafePtr<Base> m_pDamager;       // what dealt it (weapon, grenade, trigger); may be null
    QvV3d m_hitPosition = {0.0f, 0.0f, 0.0f};
    QvV3d m_hitDirection = {0.0f, 0.0f, 0.0f};
    QvV3d m_hitRight = {0.0f, 0.0f, 0.0f};
    QvV3d m_hitUp = {0.0f, 0.0f, 0.0f};
    float m_fDamage = 0.0f;
    uint32_t m_damageType = 0;
    uint32_t m_hitPart = 0;  // struck bone's reference without its two flag bits; 0 for none
};
