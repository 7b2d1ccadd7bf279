#pragma once

// Characters that walk: a floor, walls, a navigation graph, the path
// searcher and the follow-path and scripted-sequence tables over a live
// state-machine manager, for the follow-path and scripted-sequence tests.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "graph/graphmanager.h"
#include "graph/pathsearcher.h"
#include "modules/sentient/followpathstatemachine.h"
#include "modules/sentient/scriptedsequencesm.h"
#include "physics/collisionfilter.h"
#include "platform/physics/kitworld.h"
#include "tests/modules/sentient/sentientfixture.h"
#include "tests/platform/physics/kitscene.h"
#include "tests/support/graphfixtures.h"

namespace test {

using TOVU::StateMachineSys::AnimateStateMachine;
using TOVU::StateMachineSys::FollowPathStateMachine;
using TOVU::StateMachineSys::ScriptedSequenceSM;
using TOVU::StateMachineSys::TypedPtrData;

class PathWorldTest : public SentientTest {
protected:
    static constexpr float kFrame = 1.0f / 30.0f;
    // The walk's stride along the character's at axis, each frame: 3 m/s.
    static constexpr float kStride = 0.1f;

    void SetUp() override {
        SentientTest::SetUp();
        if (HasFatalFailure()) return;
        UseToolkitCharacter(kStride, false, {}, 2, true);
        if (HasFatalFailure()) return;
        UseMachines();
        ASSERT_TRUE(FollowPathStateMachine::BuildStateTable(&smHeap));
        ASSERT_TRUE(ScriptedSequenceSM::BuildStateTable(&smHeap));
        AddGround(*world, CollisionFilter::MakeFilterInfo(1, 0, 0));
        graphs = std::make_unique<GraphManager>(&graphHeap, 100);
        g_gameTime.gameDeltaSeconds = kFrame;
    }
    void TearDown() override {
        for (TestCharacter* c : made) c->GetStateMachineTree().RemoveRoot();
        searcher.reset();
        graphs.reset();
        SentientTest::TearDown();
    }
    // The searcher, with a first slice of `firstSlice` expansions.
    void UseSearcher(uint32_t firstSlice = 50) {
        searcher = std::make_unique<PathSearcher>(&graphHeap, 10, 10, 1, 1000, firstSlice);
    }
    // A wall from `min` to `max` on the world's layer.
    void AddWall(const QvV3d& min, const QvV3d& max) {
        auto* box = new PhysicsKit::BoxShape(
            {(max.x - min.x) * 0.5f, (max.y - min.y) * 0.5f, (max.z - min.z) * 0.5f, 0.0f}, 0.0f);
        AddBody(*world, box, Point((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f),
                PhysicsKit::MOTION_FIXED, CollisionFilter::MakeFilterInfo(1, 0, 0));
        box->RemoveReference();
    }
    // Nodes joined in a chain, each of radius `radius`.
    NavGraph* ChainGraph(const std::vector<QvV3d>& at, float radius = 1.0f) {
        GraphImageBuilder g;
        g.guid = Guid(0x6, 0, 0, 1);
        for (const QvV3d& p : at) {
            g.nodes.emplace_back(p.x, p.y, p.z);
            g.nodes.back().radius = radius;
        }
        g.RTreeOver(2);
        std::vector<std::pair<uint16_t, uint16_t>> pairs;
        for (size_t i = 0; i + 1 < at.size(); ++i) pairs.emplace_back(uint16_t(i), uint16_t(i + 1));
        g.ConnectBothWays(pairs);
        return LoadGraph(*graphs, g);
    }
    // A frame of the game: its time, then the character's tick.
    void Frame(TestCharacter* c, float dt = kFrame) {
        g_gameTime.gameDeltaSeconds = dt;
        g_gameTime.gameMs += static_cast<uint32_t>(dt * 1000.0f + 0.5f);
        Tick(c);
    }
    // Ends a character of one case of a table, with its machines, at once.
    void Discard(TestCharacter* c) {
        c->GetStateMachineTree().RemoveRoot();
        std::erase(made, c);
        c->Delete();
        CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEntity);
    }
    TypedPtrData Params(TestCharacter* c) {
        return {AnimateStateMachine::kStateMachine_AnimateStateMachine, static_cast<Animated*>(c)};
    }

    DefaultIAllocator graphHeap;
    std::unique_ptr<GraphManager> graphs;
    std::unique_ptr<PathSearcher> searcher;
};

}  // namespace test
