#pragma once

// The damage message (iMsgDamage, format "DamageData*") and the record it
// carries to a struck entity: who is responsible, what dealt the damage,
// the hit frame, the amount, the kind and the bone struck. The message's
// data word is the OwnedMsgData part's address, so the event scheduler can
// own and destroy a heap record; a record on the sender's stack is sent
// unowned with a delay of 0. With no target the message reaches every
// handler linked to it. Main thread only.

#include <cstdint>

#include "common/safeptr.h"
#include "framework/core/entity/base.h"
#include "framework/core/entity/entity.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/eventscheduler/eventscheduler.h"
#include "vandre/src/qvvector.h"

// Sent to an entity that takes damage; its data is a DamageData record.
inline CEventId iMsgDamage;
inline constexpr const char* kDamageMsgFormat = "DamageData*";

inline void RegisterDamageMsg() { CEventHandler::RegisterMsg(iMsgDamage, "iMsgDamage", kDamageMsgFormat); }
inline void UnregisterDamageMsg() { CEventHandler::UnRegisterMsg(iMsgDamage); }

// Damage type words with a fixed meaning; every other value comes from level
// data and is carried through unchanged.
enum : uint32_t {
    DAMAGE_TYPE_GENERIC = 1,
    DAMAGE_TYPE_HANDTOHAND = 2,  // the whole word equals 2; 6 is not hand-to-hand
    DAMAGE_TYPE_BULLET = 4,      // bit: an instant-hit bullet
    DAMAGE_TYPE_SHOWHIT = 64,    // bit: a struck character plays its hit effect
    DAMAGE_TYPE_KILL = 128,      // bit: a character's order to kill itself
    DAMAGE_TYPE_HIT_EFFECT_MASK = DAMAGE_TYPE_BULLET | DAMAGE_TYPE_SHOWHIT,
};

class DamageData : public OwnedMsgData {
public:
    DamageData() = default;
    // A null vector pointer gives the zero vector.
    DamageData(Entity* pInstigator, Base* pDamager, float damage, uint32_t damageType, const QvV3d* pPosition,
               const QvV3d* pDirection, const QvV3d* pRight, const QvV3d* pUp, uint32_t hitPart)
        : m_pInstigator(pInstigator),
          m_pDamager(pDamager),
          m_hitPosition(OrZero(pPosition)),
          m_hitDirection(OrZero(pDirection)),
          m_hitRight(OrZero(pRight)),
          m_hitUp(OrZero(pUp)),
          m_fDamage(damage),
          m_damageType(damageType),
          m_hitPart(hitPart) {}
    DamageData(const DamageData&) = default;
    DamageData& operator=(const DamageData&) = default;

    bool IsHandToHand() const { return m_damageType == DAMAGE_TYPE_HANDTOHAND; }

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

private:
    static QvV3d OrZero(const QvV3d* p) { return p != nullptr ? *p : QvV3d{0.0f, 0.0f, 0.0f}; }
};
