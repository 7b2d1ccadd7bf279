#pragma once

// The cover fight's level: the gun fight fixture with a cover node manager,
// the cover tables and the ground, and active cover nodes made from their
// packets.

#include <memory>
#include <vector>

#include "modules/cover/coverhintnode.h"
#include "modules/cover/coverhintnodemanager.h"
#include "modules/npc/statemachines/npccoversm.h"
#include "modules/npc/statemachines/npcpainsm.h"
#include "modules/sentient/tracktopositionanddirectionsm.h"
#include "tests/modules/npc/gunfightfixture.h"

namespace test {

class CoverFightTest : public GunFightTest {
protected:
    void SetUp() override {
        GunFightTest::SetUp();
        if (HasFatalFailure()) return;
        using namespace TOVU::StateMachineSys;
        CoverHintNode::RegisterClass();
        cover = std::make_unique<CoverHintNodeManager>(16);
        ASSERT_TRUE(BuildCoverStateTables(&smHeap));
        ASSERT_TRUE(TrackToPositionAndDirectionSM::BuildStateTable(&smHeap));
        ASSERT_TRUE(NPCShotPainSM::BuildStateTable(&smHeap));
        Wall({0, -0.5f, 0}, {40, 0.5f, 40});  // the ground
    }
    void TearDown() override {
        for (TestCharacter* c : made) c->GetStateMachineTree().RemoveRoot();
        made.clear();
        sim.reset();
        cover.reset();
        GunFightTest::TearDown();
    }
    // An active node of the type (instance {0xCC, 0, 0, n}) at the position
    // facing +z, with the flags.
    CoverHintNode* Node(uint32_t n, const QvV3d& pos, uint32_t typeIndex, uint32_t flags = 0) {
        AttributePacketBuilder b;
        const std::vector<uint8_t> m = LoadMatrix(pos);
        b.Create("CoverHintNode").Instance(Guid(0xCC, 0, 0, n)).CreationFlags(1);
        b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        b.Section("CoverHintNode").U32(CoverHintNode::CMD_COVER_TYPE, typeIndex).U32(CoverHintNode::CMD_FLAGS, flags);
        Create(b);
        return Find<CoverHintNode>(Guid(0xCC, 0, 0, n));
    }

    std::unique_ptr<CoverHintNodeManager> cover;
};

}  // namespace test
