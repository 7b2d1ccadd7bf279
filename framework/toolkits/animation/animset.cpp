// The animation set: binding, collecting, playing, blending and advancing.
#include "framework/toolkits/animation/animset.h"

#include <cstring>

#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/attributehandler/systemcommands.h"
#include "framework/core/graphics/renderhelpers.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/toolkits/animation/skinpose.h"
#include "framework/toolkits/world/clumphelper.h"
#include "vandre/plugin/hanim/qphanim.h"

namespace {

// Plays keyframe animations on one bound hierarchy and cross-fades between them with the help of
// two copies of it. SetTarget has to succeed before Play or Update has any effect, while
// AddAnimations may run before or after it. The first Play puts its animation straight on the
// target; a later one starts a blend, with the old animation running on one copy and the new one
// on the other. Update advances whichever hierarchies are active, mixes the copies into the target
// while the blend lasts, and then hands the new animation back to the target.
const char* const kAnimationType = "qvID_HANIMANIMATION";

// Every animation put on a hierarchy is checked first.
bool Fits(QzAnimAnimation* pAnim, const QpHAnimHierarchy* pHierarchy) {
    const bool fits = AnimationIsCompatibleWithHierarchy(pAnim, pHierarchy);
    ZU_ASSERT_MSG(fits, "AnimationIsCompatibleWithHierarchy(anim, hierarchy)");
    return fits;
}

// A hierarchy with no animation on it counts as being at time zero.
float CurrentTime(const QpHAnimHierarchy* pHierarchy) {
    return pHierarchy->currentAnim != nullptr ? pHierarchy->currentAnim->currentTime : 0.0f;
}

}  // namespace

CAnimSet::CAnimSet() {
    ZU_ASSERT(!HasTarget());
    ZU_ASSERT(blendDuration_ == 0.0f);
}

CAnimSet::~CAnimSet() {
    // Either copy is null when SetTarget was not called or did not succeed.
    if (m_pBlendFrom != nullptr) QpHAnimHierarchyDestroy(m_pBlendFrom);
    if (m_pBlendTo != nullptr) QpHAnimHierarchyDestroy(m_pBlendTo);
}

// --- Binding and collecting ----------------------------------------------------

bool CAnimSet::SetTarget(QpClump* pClump) {
    ZU_ASSERT(!HasTarget());
    // A second call changes nothing and answers true for the existing binding, whatever clump is
    // passed; an unbound set given null answers false.
    if (HasTarget() || pClump == nullptr) return HasTarget();
    QpHAnimHierarchy* pHierarchy = GetClumpHAnimHierarchy(pClump);
    if (pHierarchy == nullptr) return false;
    if (QpSkin* pSkin = QVS::SkinHelper::GetClumpSkin(pClump)) SkinSafeSetDefaultPose(pHierarchy, pSkin);
    // The flags already set are kept. The two added ones make the matrix update in Update write
    // through to the frames' modeling matrices and LTMs.
    QpHAnimHierarchySetFlags(pHierarchy, QpHAnimHierarchyGetFlags(pHierarchy) | qpHANIMHIERARCHYSETFRAMEMATRICES |
                                             qpHANIMHIERARCHYSETFRAMELTMS);
    QpHAnimHierarchyAttach(pHierarchy);
    // Animations collected before binding had no target to be compared with, so they are compared
    // here. Binding goes on either way, and Play repeats the check for its own entry.
    ZU_ASSERT_MSG(IsCompatibleWithAllAnims(*pHierarchy), "Incompatible hierarchy");
    SetClumpSkinHierarchy(pClump, pHierarchy);
    m_pBlendFrom = CopyHAnimHierarchy(pHierarchy);
    m_pBlendTo = CopyHAnimHierarchy(pHierarchy);
    // Without both copies no blend could run: the set stays unbound.
    if (m_pBlendFrom == nullptr || m_pBlendTo == nullptr) {
        if (m_pBlendFrom != nullptr) QpHAnimHierarchyDestroy(m_pBlendFrom);
        if (m_pBlendTo != nullptr) QpHAnimHierarchyDestroy(m_pBlendTo);
        // Cleared so that the destructor does not destroy the same copies again.
        m_pBlendFrom = m_pBlendTo = nullptr;
        return false;
    }
    // Set last, because HasTarget tests this pointer: a bind that fails earlier leaves the set
    // unbound and SetTarget can be called again.
    pMainHierarchy_ = pHierarchy;
    return true;
}

bool CAnimSet::IsCompatibleWithAllAnims(const QpHAnimHierarchy& hierarchy) const {
    for (const Animation& entry : m_animations)
        if (!AnimationIsCompatibleWithHierarchy(entry.pAnim, &hierarchy)) return false;
    return true;
}

void CAnimSet::AddAnimations(const AttributePacket* pPacket) {
    if (pPacket == nullptr) return;
    for (AttributeCommandIterator it(pPacket, CSystemCommands::ClassName); !it.IsFinished(); ++it) {
        if (it->GetCommandId() != CSystemCommands::CMD_ResourceId) continue;
        const Guid id = it->GetAs_QVSGUID();
        const char* pType = nullptr;
        const char* pName = nullptr;
        void* pObject = CResourceManager::Find(&id, &pType, nullptr, &pName);
        // An id that finds nothing, or a resource of another type, is passed over without a
        // report.
        if (pObject == nullptr || pType == nullptr || std::strcmp(pType, kAnimationType) != 0) continue;
        auto* pAnim = static_cast<QzAnimAnimation*>(pObject);
        ZU_ASSERT_MSG(!HasTarget() || AnimationIsCompatibleWithHierarchy(pAnim, pMainHierarchy_),
                      "Incompatible anim data or no target for animation.");
        // New entries start at normal speed and looping. They are only ever appended, so indexes
        // already handed out stay valid; an id named twice gives two entries with separate
        // settings.
        m_animations.push_back({pAnim, 1.0f, END_LOOP, pName});
    }
}

bool CAnimSet::FindAnimation(const char* animName, uint32_t* animIndex) const {
    ZU_ASSERT(animName);
    ZU_ASSERT(animIndex);
    ZU_ASSERT(HasTarget());
    if (animName == nullptr || animIndex == nullptr) return false;
    // When no name matches, *animIndex keeps its old value, so the caller has to test the result.
    for (uint32_t i = 0; i < m_animations.size(); ++i) {
        if (m_animations[i].pName != nullptr && std::strcmp(m_animations[i].pName, animName) == 0) {
            *animIndex = i;
            return true;
        }
    }
    return false;
}

// --- Entry settings ----------------------------------------------------------------

bool CAnimSet::ValidIndex(uint32_t animIndex) const {
    // Asserts and also answers, so that callers can fall back: setters do nothing, GetSpeed gives
    // 0 and GetAnimation gives null.
    ZU_ASSERT(animIndex < GetAnimationCount());
    return animIndex < GetAnimationCount();
}

// A negative speed plays the animation backwards; Advance turns it into a backward step.
void CAnimSet::SetSpeed(uint32_t animIndex, float speed) {
    if (ValidIndex(animIndex)) m_animations[animIndex].speed = speed;
}

float CAnimSet::GetSpeed(uint32_t animIndex) const {
    return ValidIndex(animIndex) ? m_animations[animIndex].speed : 0.0f;
}

void CAnimSet::SetEndBehaviour(uint32_t animIndex, uint32_t behaviour) {
    if (ValidIndex(animIndex)) m_animations[animIndex].endBehaviour = behaviour;
}

uint32_t CAnimSet::GetEndBehaviour(uint32_t animIndex) const {
    return ValidIndex(animIndex) ? m_animations[animIndex].endBehaviour : END_LOOP;
}

QzAnimAnimation* CAnimSet::GetAnimation(uint32_t animIndex) const {
    return ValidIndex(animIndex) ? m_animations[animIndex].pAnim : nullptr;
}

uint32_t CAnimSet::GetCurrentAnimation() const {
    const uint32_t result = m_current;
    ZU_ASSERT(result < GetAnimationCount());
    return result;
}

uint32_t CAnimSet::GetPreviousAnimation() const {
    const uint32_t result = m_previous;
    ZU_ASSERT(result < GetAnimationCount());
    return result;
}

void CAnimSet::SetBlendDuration(float seconds) {
    ZU_ASSERT(seconds >= 0.0f);
    // Written as >= so that a NaN is turned away along with negative values.
    if (seconds >= 0.0f) blendDuration_ = seconds;
}

float CAnimSet::GetBlendDuration() const {
    ZU_ASSERT(blendDuration_ >= 0.0f);
    return blendDuration_;
}

// --- Playing -----------------------------------------------------------------------

bool CAnimSet::SetAnimation(QpHAnimHierarchy* pHierarchy, QzAnimAnimation* pAnim, float time) {
    if (!Fits(pAnim, pHierarchy)) return false;
    QpHAnimHierarchySetCurrentAnim(pHierarchy, pAnim);
    QpHAnimHierarchySetCurrentAnimTime(pHierarchy, time);
    return true;
}

void CAnimSet::Play(uint32_t animIndex) {
    ZU_ASSERT(HasTarget());
    if (!HasTarget() || !ValidIndex(animIndex)) return;
    QzAnimAnimation* pAnim = m_animations[animIndex].pAnim;
    // The blend copies have the target's nodes: one check covers all three,
    // before anything changes.
    if (!Fits(pAnim, pMainHierarchy_)) return;
    // False until the first animation is on the target, when there is nothing to fade from. It is
    // not cleared again, so Update also reads it as "something is playing".
    if (!m_blendIntoNext) {
        SetAnimation(pMainHierarchy_, pAnim, 0.0f);
        m_current = animIndex;
        m_blendIntoNext = true;
        return;
    }
    // The outgoing animation is picked up where it really runs. If A is fading into B when C is
    // played, B's clock is on m_pBlendTo, so the new blend goes from B to C and A is dropped.
    StartBlend(m_blending ? m_pBlendTo : pMainHierarchy_, animIndex);
}

void CAnimSet::StartBlend(QpHAnimHierarchy* pFrom, uint32_t animIndex) {
    // Read first, because pFrom may be m_pBlendTo, which is restarted at time zero below.
    const float time = CurrentTime(pFrom);
    if (!SetAnimation(m_pBlendFrom, m_animations[m_current].pAnim, time)) return;
    m_previous = m_current;
    m_blending = true;
    elapsedBlendTime_ = 0.0f;
    SetAnimation(m_pBlendTo, m_animations[animIndex].pAnim, 0.0f);
    m_current = animIndex;
    ZU_ASSERT(IsBlendIntoNext());
    ZU_ASSERT(IsBlending());
}

bool CAnimSet::Update(float timeDelta) {
    ZU_ASSERT(timeDelta >= 0.0f);
    if (!(timeDelta >= 0.0f) || !m_blendIntoNext || !HasTarget()) return false;
    if (m_blending) {
        elapsedBlendTime_ += timeDelta;
        // With a duration of 0.5 and steps of 0.2, the elapsed time goes 0.2, 0.4, 0.6 and the
        // third update ends the blend. A duration of zero ends it in the first update, which also
        // keeps zero out of the division below.
        if (!(elapsedBlendTime_ < blendDuration_)) {
            // The target takes over at the time m_pBlendTo had reached before this update; the
            // Advance below then adds this step, so it is counted once.
            SetAnimation(pMainHierarchy_, m_animations[m_current].pAnim, CurrentTime(m_pBlendTo));
            m_blending = false;
        }
    }
    if (!m_blending) {
        ZU_ASSERT(!IsBlending());
        m_running = Advance(pMainHierarchy_, m_current, timeDelta);
    } else {
        ZU_ASSERT(IsBlending() && elapsedBlendTime_ < blendDuration_);
        Advance(m_pBlendFrom, m_previous, timeDelta);
        // Only the incoming animation decides the result; a clamped outgoing one may already have
        // stopped.
        m_running = Advance(m_pBlendTo, m_current, timeDelta);
        // The weight grows with the elapsed time and stays below 1: 0.2 s into a 0.5 s blend gives
        // 0.4.
        QpHAnimHierarchyBlend(pMainHierarchy_, m_pBlendFrom, m_pBlendTo, elapsedBlendTime_ / blendDuration_);
    }
    QpHAnimHierarchyUpdateMatrices(pMainHierarchy_);
    return m_running;
}

bool CAnimSet::Advance(QpHAnimHierarchy* pHierarchy, uint32_t animIndex, float timeDelta) {
    ZU_ASSERT(timeDelta >= 0.0f);
    bool running = true;
    const Animation& entry = m_animations[animIndex];
    float step = entry.speed * timeDelta;
    if (entry.endBehaviour == END_CLAMP) {
        const float t = CurrentTime(pHierarchy);
        const float duration = entry.pAnim->duration;
        // The step is cut so that the time stays within 0 and the duration. At 1.9 of 2.0, a step
        // of 0.25 aims at 2.15, is held at 2.0 and becomes 0.1; the next call gets a step of 0 and
        // reports that the animation has stopped.
        float target = t + step;
        if (target < 0.0f) target = 0.0f;
        if (target > duration) target = duration;
        step = target - t;
        // Zero speed or a zero timeDelta also gives a zero step, so false means no movement in
        // this call, not necessarily that an end was reached.
        if (step == 0.0f) running = false;
    } else if (entry.endBehaviour != END_LOOP) {
        ZU_ASSERT_MSG(false, "Unknown behaviour for animation index [%d]. Need to add support for new end behavior",
                      int(animIndex));
    }
    // The sign picks the direction, and the amount passed on is not negative in either call.
    if (step < 0.0f) QpHAnimHierarchySubAnimTime(pHierarchy, -step);
    else QpHAnimHierarchyAddAnimTime(pHierarchy, step);
    return running;
}
