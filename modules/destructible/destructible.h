#pragma once

// Destructible: a placed entity with health. Once spawned it is a target of
// type 0; the damage message takes health off, and at 0 it stops being a
// target, stops listening to damage and, unless its data says otherwise, is
// deleted at the end of the tick. When its model is a meta-model, the
// meta-model variable "health" holds the health as a percentage of the
// initial health, written at set-up and when the health reaches 0.
//
// Commands of "Destructible": 0 the initial health (float; a negative one
// is reported and taken as 0), 1 whether to delete on destruction (bool).
// A command without its data is reported and skipped. Main thread only.

#include <cstdint>

#include "framework/core/entity/entity.h"
#include "modules/targeting/targetingmanager.h"

class Destructible : public Entity {
public:
    static const ClassID s_classId;  // "Destructible"
    enum : uint32_t { CMD_InitialHealth = 0, CMD_DeleteWhenDestroyed = 1, TARGET_TYPE = 0 };

    explicit Destructible(const AttributePacket* pPacket);
    ~Destructible() override;
    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    void HandleEvents(const CMsg& msg) override;

    float GetHealth() override { return m_health; }
    float GetMaxHealth() override { return m_initialHealth; }
    // m_health * 100 / m_initialHealth, or 0 with no initial health.
    float GetHealthPercentage() const;

private:
    void WriteHealthVariable();
    void Destroyed();

    TargetingInfo m_targetInfo;
    bool m_deleteWhenDestroyed = true;
    float m_health = 100.0f;
    float m_initialHealth = 100.0f;
};
