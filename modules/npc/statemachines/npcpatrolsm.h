#pragma once

// NPCPatrolSM ("NPCPatrolST"): the NPC walks the patrol graph its level
// gives it. It picks a start node (the first node near it that lies ahead,
// else the nearest), walks there by path finding, then follows the graph
// node to node through its graph client, never turning back unless a node
// offers no other way. A failed walk to the start waits 5 s before the
// next. Without a patrol graph the NPC idles; a patrol graph without a node
// asserts "m_startNodeHandle" and the NPC idles too.
//
// The patrol graph is the one loaded under the NPC's patrol-graph id that
// carries graph flag 0x2 (left out of the general nearest searches, as a
// patrol route is no walkable area). The machine owns the graph client's
// turn-back flag and score function while it runs and gives both back when
// it goes. Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "graph/navgraph.h"
#include "modules/npc/statemachines/combatnpcsm.h"
#include "modules/npc/statemachines/npcmachineclasses.h"

class GraphClient;

namespace TOVU::StateMachineSys {

class NPCPatrolSM : public NPCMachine<NPCPatrolSM, NPCSM_NPCPatrol> {
public:
    static constexpr const char* kTableName = "NPCPatrolST";
    static constexpr const char* kMachineName = "NPCPatrolSM";
    static constexpr const char* kWalkAnim = "unarmed_s_walk";
    // Seconds between walks to the start node.
    static constexpr float kRetrySeconds = 5.0f;
    // Raised by the path child when no route exists.
    static constexpr uint32_t kInterruptNoPath = 8;

    using BoundMachine::BoundMachine;
    ~NPCPatrolSM() override;
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    void OnChildCreated(StateMachine* pChild) override;

    // 0 for the node the client came from, else 127: the patrol turns back
    // only at a dead end.
    static int32_t WeighPatrolNode(GraphClient* pClient, const GraphNodeHandle& from,
                                   const GraphNodeHandle& candidate);
    // The turn toward a point: half round when it lies behind within 45
    // degrees of straight back, else a quarter turn to its side.
    const char* GetTurnAnim(const QvV3d& point) const;

    const GraphNodeHandle& GetStartNode() const { return m_startNodeHandle; }
    float GetRetryTime() const { return m_retryTime; }

private:
    NavGraph* FindPatrolGraph() const;
    void FindStartNode();
    void PlaceOnGraph();

    GraphNodeHandle m_startNodeHandle;
    float m_retryTime = -1.0f;
};

}  // namespace TOVU::StateMachineSys
