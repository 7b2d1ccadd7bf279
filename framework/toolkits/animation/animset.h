#pragma once

// An animation set: a small player of hierarchical keyframe animations for
// one model. It binds to the animation hierarchy of a clump (its target),
// collects the hierarchical animations that an entity's packet attaches,
// and plays them one at a time with a per-animation speed and end behaviour
// (0 loop, 1 clamp), blending from the previous animation into the next over
// a set duration. The target belongs to the clump; the two blend hierarchies
// are the set's own. Main thread only.
//
// An animation that does not fit the target is reported and never put on a
// hierarchy. A bad index, a negative time step or a negative blend duration
// asserts and changes nothing.

#include <cstdint>
#include <vector>

struct QpClump;
struct QpHAnimHierarchy;
struct QzAnimAnimation;
class AttributePacket;

class CAnimSet {
public:
    enum : uint32_t {
        END_LOOP = 0,
        END_CLAMP = 1,
    };

    CAnimSet();
    ~CAnimSet();
    CAnimSet(const CAnimSet&) = delete;
    CAnimSet& operator=(const CAnimSet&) = delete;

    // Binds to the clump's hierarchy (default pose, frame-driving flags,
    // attached, given to the skinned atomics); false when the clump has none.
    bool SetTarget(QpClump* pClump);
    bool HasTarget() const { return pMainHierarchy_ != nullptr; }
    QpHAnimHierarchy* GetTarget() const { return pMainHierarchy_; }
    // The "qvID_HANIMANIMATION" resources the packet's system commands name.
    void AddAnimations(const AttributePacket* pPacket);
    uint32_t GetAnimationCount() const { return static_cast<uint32_t>(m_animations.size()); }
    // The first entry with the name; false when none.
    bool FindAnimation(const char* animName, uint32_t* animIndex) const;

    void SetSpeed(uint32_t animIndex, float speed);
    float GetSpeed(uint32_t animIndex) const;
    void SetEndBehaviour(uint32_t animIndex, uint32_t behaviour);
    uint32_t GetEndBehaviour(uint32_t animIndex) const;
    QzAnimAnimation* GetAnimation(uint32_t animIndex) const;
    uint32_t GetCurrentAnimation() const;
    uint32_t GetPreviousAnimation() const;
    void SetBlendDuration(float seconds);
    float GetBlendDuration() const;

    void Play(uint32_t animIndex);
    // Advances by the time step (seconds); true while the last advanced
    // animation still moves.
    bool Update(float timeDelta);

    bool IsBlendIntoNext() const { return m_blendIntoNext; }
    bool IsBlending() const { return m_blending; }

private:
    struct Animation {
        QzAnimAnimation* pAnim;
        float speed;
        uint32_t endBehaviour;
        const char* pName;  // the resource manager's text, may be null
    };

    bool ValidIndex(uint32_t animIndex) const;
    bool IsCompatibleWithAllAnims(const QpHAnimHierarchy& hierarchy) const;
    // Puts the animation on the hierarchy at the time after checking it fits.
    bool SetAnimation(QpHAnimHierarchy* pHierarchy, QzAnimAnimation* pAnim, float time);
    void StartBlend(QpHAnimHierarchy* pFrom, uint32_t animIndex);
    bool Advance(QpHAnimHierarchy* pHierarchy, uint32_t animIndex, float timeDelta);

    std::vector<Animation> m_animations;
    QpHAnimHierarchy* pMainHierarchy_ = nullptr;
    QpHAnimHierarchy* m_pBlendFrom = nullptr;
    QpHAnimHierarchy* m_pBlendTo = nullptr;
    float blendDuration_ = 0.0f;
    float elapsedBlendTime_ = 0.0f;
    uint32_t m_current = 0;
    uint32_t m_previous = 0;
    bool m_blendIntoNext = false;
    bool m_blending = false;
    bool m_running = false;
};
