// The tippable block: its commands, nearer side, targeting and one use.
#include "modules/tippable/tippableblock.h"

#include <cstring>

#include "common/assert.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "modules/sentient/sentient.h"
#include "modules/utils/guidcommand.h"

// Runs the block from level data to its single use. Attributes fill a use point, an approach point
// and two animation names for each side, plus one radius. While the block is a target, the static
// callbacks work out the side afresh from whoever asks. When a use begins, OnUseEnter settles the
// side in m_side, and the animation, approach and use point queries read it from there. SetUser
// has to come before OnUseEnter, because the side is measured from m_user.
const ClassID TippableBlock::s_classId = "TippableBlock";

namespace {

using usable::DistanceSquared;

}  // namespace

// The block registers as a target before its own attributes are read; the callbacks read the
// points and the radius when called, so values set later still count.
TippableBlock::TippableBlock(const AttributePacket* pPacket) : Animated(pPacket) { SetTargetable(true); }

TippableBlock::~TippableBlock() {
    // The target callbacks take this entity as their target, so the registration is ended while
    // the block still exists.
    SetTargetable(false);
    m_user = nullptr;
}

void TippableBlock::HandleAttributes(const AttributePacket* pPacket) {
    Animated::HandleAttributes(pPacket);
    usable::BindPhysics(*this, pPacket);
    // The base and the physics binding are given a null packet too; only the command loop needs a
    // real one.
    if (pPacket == nullptr) return;
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_UsePoint0: usable::ResolveFrame(*this, m_usePoint[0], it->GetAs_QvChar_ptr()); break;
            case CMD_UsePoint1: usable::ResolveFrame(*this, m_usePoint[1], it->GetAs_QvChar_ptr()); break;
            case CMD_ApproachPoint0: usable::ResolveFrame(*this, m_approachPoint[0], it->GetAs_QvChar_ptr()); break;
            case CMD_ApproachPoint1: usable::ResolveFrame(*this, m_approachPoint[1], it->GetAs_QvChar_ptr()); break;
            case CMD_UseRadius: ReadFloatCommand(*it, m_useRadius, "m_useRadius"); break;
            case CMD_BlockAnim0: ReadBlockAnim(0, it->GetAs_QvChar_ptr()); break;
            case CMD_BlockAnim1: ReadBlockAnim(1, it->GetAs_QvChar_ptr()); break;
            case CMD_UserAnim0: usable::CopyName(m_userAnimNames[0], it->GetAs_QvChar_ptr()); break;
            case CMD_UserAnim1: usable::CopyName(m_userAnimNames[1], it->GetAs_QvChar_ptr()); break;
            default: break;
        }
    }
}

void TippableBlock::ReadBlockAnim(uint32_t side, const char* name) {
    ZU_CHECK_MSG(side < NUM_TIPPABLE_SIDES, , "side < NUM_TIPPABLE_SIDES");
    int32_t key = 0;
    // A null or unknown name leaves the key as it was, which is 0 unless an earlier command set
    // it.
    if (name != nullptr && GetAnimIndex(name, key)) m_blockAnim[side] = static_cast<uint32_t>(key);
}

bool TippableBlock::QueryInterface(ClassID classId, void** ppInterface) {
    return usable::AnswerCast(classId, s_classId, this, ppInterface) ||
           usable::AnswerCast(classId, IUsable::s_classId, static_cast<IUsable*>(this), ppInterface) ||
           Animated::QueryInterface(classId, ppInterface);
}

void TippableBlock::GetSidePoint(QvV3d& position, uint32_t side) {
    ZU_CHECK_MSG(side < NUM_TIPPABLE_SIDES, , "side < NUM_TIPPABLE_SIDES");
    position = usable::FrameWorldPosition(*this, m_usePoint[side]);
}

uint32_t TippableBlock::ComputeSide(Entity* pCharacter) {
    if (pCharacter == nullptr) return 0;
    const QvV3d at = pCharacter->GetPosition();
    QvV3d p0, p1;
    GetSidePoint(p0, 0);
    GetSidePoint(p1, 1);
    // Squared distances order the same way as distances, so no root is needed. With 4 to point 0
    // and 1 to point 1, 1 < 4 picks side 1.
    return DistanceSquared(at, p1) < DistanceSquared(at, p0) ? 1 : 0;
}

bool TippableBlock::PlayUseAnim() {
    ZU_CHECK_MSG(m_side < NUM_TIPPABLE_SIDES, false, "side < NUM_TIPPABLE_SIDES");
    const uint32_t key = m_blockAnim[m_side];
    // Key 0 answers false without starting anything, so a side with no block animation reports
    // that none was played.
    return key != 0 && PlayAnimByIndex(static_cast<int32_t>(key), true, false);
}

void TippableBlock::OnUseEnter(uint32_t /*gameTimeMs*/) {
    m_side = ComputeSide(m_user.Get());
    SetTargetable(false);
}

bool TippableBlock::SetUser(Sentient* pUser) {
    return usable::TakeUser(m_user, pUser);
}

bool TippableBlock::GetApproachPoint(QvV3d& position, QvV3d& facing) {
    // On false neither output is written, so the caller must not read them.
    if (!HasApproachPoint()) return false;
    usable::FramePose(*this, m_approachPoint[m_side], position, facing);
    return true;
}

void TippableBlock::SetTargetable(bool on) {
    usable::SetUsableTarget(this, on, m_targetable, TargetAcceptCallback, TargetPointCallback);
}

void TippableBlock::TargetPointCallback(Entity* pTarget, Entity* pUser, uint32_t, QvV3d* pPoint) {
    auto* pBlock = pTarget != nullptr ? Base::QueryInterface<TippableBlock>(pTarget, s_classId) : nullptr;
    // The side comes from the asking user rather than m_side, which is not settled until a use
    // begins.
    if (pBlock != nullptr && pPoint != nullptr) pBlock->GetSidePoint(*pPoint, pBlock->ComputeSide(pUser));
}

bool TippableBlock::TargetAcceptCallback(Entity* pTarget, Entity* pUser, const TargetingModeParameters*,
                                         bool* pFlag) {
    // The flag is set before any test, so it is true even when the answer is a refusal.
    if (pFlag != nullptr) *pFlag = true;
    auto* pBlock = pTarget != nullptr ? Base::QueryInterface<TippableBlock>(pTarget, s_classId) : nullptr;
    if (pBlock == nullptr) return true;
    if (pUser == nullptr) return false;
    QvV3d point;
    pBlock->GetSidePoint(point, pBlock->ComputeSide(pUser));
    // Both sides are squared and the limit is inclusive: the default radius 1.5 gives 2.25, so a
    // user exactly 1.5 from the nearer use point is accepted.
    return DistanceSquared(pUser->GetPosition(), point) <= pBlock->m_useRadius * pBlock->m_useRadius;
}
