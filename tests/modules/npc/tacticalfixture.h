#pragma once

// Combat NPCs where they choose their place: armed NPCs, cover and abseil
// hint nodes with their managers, and a navigation graph of the caller's
// nodes (with its R-tree and visibility list) under a path searcher.

#include <memory>
#include <utility>
#include <vector>

#include "framework/core/attributehandler/classfactory.h"
#include "graph/pathsearcher.h"
#include "modules/cover/coverhintnode.h"
#include "modules/cover/coverhintnodemanager.h"
#include "modules/gun/gun.h"
#include "modules/npc/abseilhintnode.h"
#include "modules/npc/abseilhintnodemanager.h"
#include "tests/modules/npc/sensesfixture.h"

namespace test {

class TacticalTest : public SensesTest {
protected:
    void SetUp() override {
        SensesTest::SetUp();
        if (HasFatalFailure()) return;
        CClassFactory::Register("AbseilHintNode", CreateFromPacket<AbseilHintNode>, sizeof(AbseilHintNode));
        CoverHintNode::RegisterClass();
    }
    void TearDown() override {
        // The nodes leave their managers, then the managers go while the
        // messages they link are still there.
        for (TestCharacter* c : made) c->GetStateMachineTree().RemoveRoot();
        made.clear();
        sim.reset();
        searcher.reset();
        abseil.reset();
        cover.reset();
        SensesTest::TearDown();
    }
    // An NPC holding a rifle of the range, with infinite ammunition.
    CombatNPC* ArmedNPC(uint32_t n, const QvV3d& pos, float range = 50.0f) {
        if (!modelled) {
            Model();
            modelled = true;
        }
        const Guid rifle(0x61, 0, 0, n);
        AttributePacketBuilder g;
        g.Create("Gun").Instance(rifle).CreationFlags(0);
        g.Section("PickupItem").Text(0, "rifle");
        g.Section("Gun").F32(Gun::CMD_Range, range).U32(Gun::CMD_ClipSize, 5).U32(Gun::CMD_Rounds, 20);
        Create(g);
        return MakeNPC(n, [&](AttributePacketBuilder& b) {
            b.Command(CombatNPC::CMD_Weapon, G(rifle).data(), 16).U32(CombatNPC::CMD_Flags, CombatNPC::FLAG_INFINITE_AMMO);
        }, pos);
    }
    static Gun* GunOf(CombatNPC* npc) { return static_cast<Gun*>(npc->GetActiveGun()); }
    // An abseil node (instance {0xAB, 0, 0, n}) at the position facing +z.
    AbseilHintNode* AbseilNode(uint32_t n, const QvV3d& pos) {
        if (!abseil) abseil = std::make_unique<AbseilHintNodeManager>(128);
        AttributePacketBuilder b;
        const std::vector<uint8_t> m = LoadMatrix(pos);
        b.Create("AbseilHintNode").Instance(Guid(0xAB, 0, 0, n)).CreationFlags(1);
        b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        Create(b);
        return Find<AbseilHintNode>(Guid(0xAB, 0, 0, n));
    }
    // An active crouch cover node (instance {0xCC, 0, 0, n}) facing +z.
    CoverHintNode* CoverNode(uint32_t n, const QvV3d& pos) {
        if (!cover) cover = std::make_unique<CoverHintNodeManager>(16);
        AttributePacketBuilder b;
        const std::vector<uint8_t> m = LoadMatrix(pos);
        b.Create("CoverHintNode").Instance(Guid(0xCC, 0, 0, n)).CreationFlags(1);
        b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        b.Section("CoverHintNode").U32(CoverHintNode::CMD_FLAGS, 0);
        Create(b);
        return Find<CoverHintNode>(Guid(0xCC, 0, 0, n));
    }
    // The nodes, joined both ways as listed, seeing each other as listed,
    // loaded under a path searcher.
    NavGraph* Nodes(const std::vector<QvV3d>& at, const std::vector<std::pair<uint16_t, uint16_t>>& joined,
                    const std::vector<std::pair<uint32_t, uint32_t>>& seen) {
        GraphImageBuilder g;
        g.guid = Guid(0x7, 0, 0, 1);
        for (const QvV3d& p : at) g.nodes.emplace_back(p.x, p.y, p.z);
        g.ConnectBothWays(joined);
        g.RTreeOver(4);
        g.visibility = GraphImageBuilder::VisibilityBytes(uint32_t(at.size()), seen);
        return Load(g);
    }
    NavGraph* Load(const GraphImageBuilder& g) {
        graphs = std::make_unique<GraphManager>(&graphHeap, 100);
        NavGraph* graph = LoadGraph(*graphs, g);
        searcher = std::make_unique<PathSearcher>(&graphHeap, 10, 10, 1, 1000, 50);
        return graph;
    }
    static GraphNodeHandle Node(NavGraph* g, uint32_t i) { return GraphNodeHandle(g, g->GetNode(i)); }
    static uint32_t IndexOf(const GraphNodeHandle& h) {
        return h.IsValid() ? h.GetGraph()->GetNodeIndex(h.GetNode()) : 0xFFFFFFFFu;
    }

    bool modelled = false;
    std::unique_ptr<AbseilHintNodeManager> abseil;
    std::unique_ptr<CoverHintNodeManager> cover;
    std::unique_ptr<PathSearcher> searcher;
};

}  // namespace test
