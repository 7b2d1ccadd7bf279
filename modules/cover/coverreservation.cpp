// The NPC knowledge's cover reservations. They live with the cover nodes,
// whose module reads the knowledge: the knowledge cannot link to them.
#include "common/assert.h"
#include "modules/cover/coverhintnode.h"
#include "modules/npc/combatnpc.h"

void CombatKnowledge::SetCoverNode(CoverHintNode* pNode) {
    if (CoverHintNode* pHeld = m_pCoverNode.GetPtr()) pHeld->SetInUse(false, nullptr);
    m_pCoverNode = nullptr;
    if (pNode == nullptr) {
        ResetSituation(SIT_HAS_COVER_NODE);
        return;
    }
    // A node another NPC holds is left to it: the NPC then holds none.
    const bool free = !pNode->InUse() || pNode->InUseBy(m_pOwner);
    ZU_ASSERT_MSG(free, "!m_pCoverNode->InUse() || m_pCoverNode->InUseBy(m_pOwner)");
    if (!free) {
        ResetSituation(SIT_HAS_COVER_NODE);
        return;
    }
    m_pCoverNode = pNode;
    SetSituation(SIT_HAS_COVER_NODE);
    pNode->SetInUse(true, m_pOwner);
}

void CombatKnowledge::SetNextCoverNode(CoverHintNode* pNode) {
    if (CoverHintNode* pHeld = m_pNextCoverNode.GetPtr()) pHeld->SetInUse(false, nullptr);
    m_pNextCoverNode = nullptr;
    if (pNode == nullptr) {
        ResetSituation(SIT_HAS_COVER_NODE);
        return;
    }
    ZU_CHECK_MSG(pNode->CanUse(m_pOwner), , "pNode->CanUse(m_pOwner)");
    m_pNextCoverNode = pNode;
    pNode->SetInUse(true, m_pOwner);
}

CoverHintNode* CombatKnowledge::GetCoverNode() const { return m_pCoverNode.GetPtr(); }
CoverHintNode* CombatKnowledge::GetNextCoverNode() const { return m_pNextCoverNode.GetPtr(); }
