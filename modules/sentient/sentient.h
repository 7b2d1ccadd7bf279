#pragma once

// Sentient: the base of every character, the player and the NPCs. An
// animated entity that so far carries what the cameras read of a character:
// the point it aims at, the entity it is locked on to and the state flags its
// state machines set. The characters' own code writes them. Main thread only.

#include <cstdint>

#include "common/safeptr.h"
#include "framework/toolkits/animation/animated.h"
#include "vandre/src/qvvector.h"

class Sentient : public Animated {
public:
    static const ClassID s_classId;  // "Sentient"

    // Flags of the player's state machines that the cameras read.
    enum : uint32_t {
        STATE_FLAG_COVER_PEEK = 11,    // the wall-cover machine wants a peek
        STATE_FLAG_COVER_SIDE_1 = 12,  // the wall-cover side flags
        STATE_FLAG_COVER_SIDE_2 = 13,
        STATE_FLAG_TARGETING = 14,     // the targeting machine has a target
        NUM_STATE_FLAGS = 32,
    };

    explicit Sentient(const AttributePacket* pPacket);
    ~Sentient() override = default;

    bool QueryInterface(ClassID classId, void** ppInterface) override;

    void GetAimPoint(QvV3d& out) const { out = m_aimPoint; }
    // The entity the character is locked on to, or null.
    Entity* GetLinkedEntity() const { return m_linkedEntity.Get(); }
    // Bit n of the state flags; false for n of 32 or more.
    bool IsStateFlagSet(uint32_t n) const { return n < NUM_STATE_FLAGS && ((m_stateFlags >> n) & 1u) != 0; }

protected:
    QvV3d m_aimPoint{0.0f, 0.0f, 0.0f};
    SafePtr<Entity> m_linkedEntity;
    uint32_t m_stateFlags = 0;
};
