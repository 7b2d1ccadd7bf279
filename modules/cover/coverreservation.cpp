// The NPC knowledge's cover reservations and its cover evaluation. They
// live with the cover nodes, whose module reads the knowledge: the
// knowledge cannot link to them.
#include "common/assert.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/cover/coverhintnode.h"
#include "modules/cover/coverhintnodemanager.h"
#include "modules/npc/combatnpc.h"
#include "modules/npc/knowledgehelpers.h"

namespace {
constexpr float kCoverRangeSq = 3600.0f;  // 60 m
constexpr float kCoverNearSq = 13.69f;    // 3.7 m
constexpr uint32_t kCoverTypeMask = 31;

// A reservation whose node the level took away (its pointer emptied) is
// given up; `lost` keeps that for the NPC's next tick to tell.
void GiveUpHeld(bool& held, const SafePtr<CoverHintNode>& node, bool& lost) {
    if (held && node.GetPtr() == nullptr) lost = true;
    held = false;
}
}  // namespace

void CombatKnowledge::EvaluateCoverNodes() {
    if (m_pOwner == nullptr) return;
    CoverHintNodeManager* pManager = CoverHintNodeManager::GetSingletonPtr();
    // The search does not move the search time: until a machine schedules
    // the next one, it runs on every update.
    if ((m_evalFlags & COVER_SEARCH) != 0 && npcknowledge::Now() > m_nextCoverSearchTime && pManager != nullptr) {
        m_pCandidateCoverNode = pManager->FindCoverNode(m_pOwner, this, kCoverRangeSq, 0.0f, 0.0f, kCoverTypeMask);
        if (CoverHintNode* pFound = m_pCandidateCoverNode.GetPtr()) {
            SetSituation(SIT_COVER_AVAILABLE);
            if (npcknowledge::DistanceSq(m_pOwner->GetPosition(), pFound->GetPosition()) < kCoverNearSq)
                SetSituation(SIT_COVER_NEAR);
        }
    } else {
        m_pCandidateCoverNode = nullptr;
    }
    if (CoverHintNode* pHeld = m_pCoverNode.GetPtr(); pHeld != nullptr && pHeld->IsCompromised(m_pOwner, this))
        SetSituation(SIT_COVER_NODE_UNSAFE);
    if (CoverHintNode* pNext = m_pNextCoverNode.GetPtr(); pNext != nullptr && pNext->IsCompromised(m_pOwner, this))
        SetSituation(SIT_NEXT_COVER_NODE_UNSAFE);
}

CoverHintNode* CombatKnowledge::GetCandidateCoverNode() const { return m_pCandidateCoverNode.GetPtr(); }

void CombatKnowledge::SetCoverNode(CoverHintNode* pNode) {
    GiveUpHeld(m_coverNodeHeld, m_pCoverNode, m_coverNodeLost);
    if (CoverHintNode* pHeld = m_pCoverNode.GetPtr()) pHeld->SetInUse(false, nullptr);
    m_pCoverNode = nullptr;
    if (pNode == nullptr) {
        ResetSituation(SIT_COVER_AVAILABLE);
        return;
    }
    // A node another NPC holds is left to it: the NPC then holds none.
    const bool free = !pNode->InUse() || pNode->InUseBy(m_pOwner);
    ZU_ASSERT_MSG(free, "!m_pCoverNode->InUse() || m_pCoverNode->InUseBy(m_pOwner)");
    if (!free) {
        ResetSituation(SIT_COVER_AVAILABLE);
        return;
    }
    m_pCoverNode = pNode;
    m_coverNodeHeld = true;
    SetSituation(SIT_COVER_AVAILABLE);
    pNode->SetInUse(true, m_pOwner);
}

void CombatKnowledge::SetNextCoverNode(CoverHintNode* pNode) {
    GiveUpHeld(m_nextCoverNodeHeld, m_pNextCoverNode, m_coverNodeLost);
    if (CoverHintNode* pHeld = m_pNextCoverNode.GetPtr()) pHeld->SetInUse(false, nullptr);
    m_pNextCoverNode = nullptr;
    if (pNode == nullptr) {
        ResetSituation(SIT_COVER_AVAILABLE);
        return;
    }
    ZU_CHECK_MSG(pNode->CanUse(m_pOwner), , "pNode->CanUse(m_pOwner)");
    m_pNextCoverNode = pNode;
    m_nextCoverNodeHeld = true;
    pNode->SetInUse(true, m_pOwner);
}

CoverHintNode* CombatKnowledge::GetCoverNode() const { return m_pCoverNode.GetPtr(); }
CoverHintNode* CombatKnowledge::GetNextCoverNode() const { return m_pNextCoverNode.GetPtr(); }
