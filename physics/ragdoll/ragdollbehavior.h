#pragma once

// Two test entities for ragdoll characters, driven from the first pad:
// RagdollBehavior owns a ragdoll, steps it every tick and writes its pose on
// the model, switching modes and pushing it from buttons; RagdollBehavior2
// switches its character between animations, one of which plays the
// ragdoll the character was given.
//
// Threads: main thread (logic tick).

#include <vector>

#include "framework/toolkits/animation/animated.h"
#include "physics/ragdoll/ragdollsource.h"

struct QpHAnimHierarchy;

class RagdollBehavior : public Animated {
public:
    enum : uint16_t {
        BUTTON_INACTIVE = 0x10,
        BUTTON_FREE = 0x20,
        BUTTON_POWERED = 0x40,
        BUTTON_BLENDED = 0x80,
        BUTTON_PUSH = 0x100,
        BUTTON_BIND_POSE = 0x400,
    };
    explicit RagdollBehavior(const AttributePacket* pPacket);
    ~RagdollBehavior() override;
    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;

    Ragdoll* GetRagdoll() const { return m_Ragdoll; }
    // A hit on the right shoulder, 0.5 x the push strength straight down.
    void PushTest();

private:
    void BuildRagdoll(const AttributePacket* pPacket);
    void HandleButtons();
    void ApplyRagdollPose();

    RagdollCctAnimationSource* m_AnimationSource = nullptr;
    Ragdoll* m_Ragdoll = nullptr;
    float m_PushStrength = 10000.0f;
    uint8_t m_ShowBindPose = 0;
    QpHAnimHierarchy* m_Hierarchy = nullptr;
    std::vector<PhysicsKit::QsTransform> m_Pose;
};

class RagdollBehavior2 : public Animated {
public:
    explicit RagdollBehavior2(const AttributePacket* pPacket) : Animated(pPacket, kTickPriority) {}
    void HandleEvents(const CMsg& msg) override;
};
