// Sensing takes no heap: once the enemies have records, the knowledge's
// update and thinking on every later frame ask nothing of the program's heap
// (the records and list cells come from the shared pools, and the proxy's
// node is found once). The program's global new is linked in, so that every
// heap request is counted.
#include "framework/core/memory/globalheapallocator.h"
#include "graph/graphmanager.h"
#include "tests/modules/vehicleai/brainfixture.h"
#include "tests/support/graphfixtures.h"

namespace {

using test::BrainVehicle;

class VehicleKnowledgeHeapTest : public test::BrainTest {
protected:
    void TearDown() override {
        BrainTest::TearDown();
        graphs.reset();
    }
    DefaultIAllocator allocator;
    std::unique_ptr<GraphManager> graphs;
};

TEST_F(VehicleKnowledgeHeapTest, SensingMakesNoHeapRequests) {
    // A graph under the car, so that the proxy's node is found and kept.
    graphs = std::make_unique<GraphManager>(&allocator, 100);
    test::GraphImageBuilder grid = test::GridGraph(Guid(0x6A, 0, 0, 1), 2, 2);
    grid.RTreeOver(4);
    ASSERT_NE(test::LoadGraph(*graphs, grid), nullptr);
    CarBrain* brain = MakeBoundBrain(1, {0, 0, 0});
    VehicleKnowledge& k = *brain->GetVehicleKnowledge();
    for (uint32_t n = 2; n < 10; ++n) {
        BrainVehicle* v = MakeVehicle(n, {float(n) * 5.0f, 0, 10});
        v->SetDriver(MakeCharacter(100 + n, {float(n) * 5.0f, 0, 10}));
    }
    k.Update(1.0f);
    k.Think();
    ASSERT_EQ(k.GetEnemies().size(), 8u);
    ASSERT_TRUE(k.GetEnemies().front()->m_ownNode.IsValid());
    const uint64_t start = GlobalHeapAllocator::RequestCount();
    for (int frame = 1; frame <= 30; ++frame) {
        k.Update(1.0f + float(frame) / 30.0f);
        k.Think();
    }
    EXPECT_EQ(GlobalHeapAllocator::RequestCount() - start, 0u);
    EXPECT_NE(k.GetTargetRecord(), nullptr);
}

}  // namespace
