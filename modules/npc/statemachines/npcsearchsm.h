#pragma once

// The alerted NPC's searches of the knowledge's current disturbance.
//
// SearchSM ("SearchST"): the NPC draws a gun it carries holstered, walks or
// runs (by its distance to the disturbance) to the graph node nearest the
// place, then searches around it at random over the navigation graph,
// 6 s walking between idles. Its graph client then prefers nodes that lead
// away from both the disturbance and where the search began, and turns back
// only at a dead end. It ends when combat starts (alert 4), and gives up
// after 40 s unless the alert state is 3 (searching), setting the alert
// state back to calm. Without a search node (no disturbance, or no graph
// near it) it ends at once without an enemy.
//
// StationarySearchSM ("StationarySearchST"): the NPC searches on the spot,
// turning toward the disturbance, and ends the same two ways.
//
// Both remove themselves when done. The search machine gives the graph
// client and the disturbance back when it goes. Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "graph/navgraph.h"
#include "modules/npc/statemachines/combatnpcsm.h"
#include "modules/npc/statemachines/npcmachineclasses.h"
#include "vandre/src/qvvector.h"

class GraphClient;

namespace TOVU::StateMachineSys {

class SearchSM : public NPCMachine<SearchSM, NPCSM_Search> {
public:
    static constexpr const char* kTableName = "SearchST";
    static constexpr const char* kMachineName = "SearchSM";
    // Seconds of walking between the random search's idles.
    static constexpr float kWalkSeconds = 6.0f;
    // Seconds after which a search that is not at alert 3 gives up.
    static constexpr float kGiveUpSeconds = 40.0f;

    SearchSM(uint32_t tableID, const TypedPtrData* pSMParams);
    // Gives the graph client back (no owner, its default weights, turning
    // back off) and releases the knowledge's disturbance; the alert state
    // falls to calm unless in combat.
    ~SearchSM() override;
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    void OnChildCreated(StateMachine* pChild) override;

    // The random walk's weights, the client's owner being the search
    // (asserted "pSearchSM"; 0 without one): 0 for the node the client came
    // from; else 127 when the candidate leads away from both the
    // disturbance's nearest node and the search's start, 31 when from one
    // of them, 15 when from neither.
    static int32_t WeighSearchNode(GraphClient* pClient, const GraphNodeHandle& from,
                                   const GraphNodeHandle& candidate);

    const GraphNodeHandle& GetSearchNode() const { return m_searchNode; }
    const QvV3d& GetStartPosition() const { return m_startPosition; }

private:
    // Takes the graph client for the random walk at the next search node.
    void StartRandomWalk();
    bool GaveUp(uint32_t gameTimeMs) const;

    GraphNodeHandle m_searchNode;
    QvV3d m_startPosition{0, 0, 0};
    float m_startTime = 0.0f;
};

class StationarySearchSM : public NPCMachine<StationarySearchSM, NPCSM_StationarySearch> {
public:
    static constexpr const char* kTableName = "StationarySearchST";
    static constexpr const char* kMachineName = "StationarySearchSM";

    StationarySearchSM(uint32_t tableID, const TypedPtrData* pSMParams);
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

private:
    float m_startTime = 0.0f;
};

}  // namespace TOVU::StateMachineSys
