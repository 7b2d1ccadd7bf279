#pragma once

// Combat NPCs with what their senses and memory meet in a level: the
// disturbance manager, walls in the physics world, a navigation graph under
// the characters, AI sounds and the texts of asserted misuse.

#include <memory>
#include <string>
#include <vector>

#include "graph/graphmanager.h"
#include "modules/npc/disturbance.h"
#include "physics/collisionfilter.h"
#include "physics/physicsproperty.h"
#include "platform/physics/kitshape.h"
#include "platform/physics/kitworld.h"
#include "tests/modules/npc/combatnpcfixture.h"
#include "tests/support/fixedbody.h"
#include "tests/support/graphfixtures.h"
#include "tests/support/recording.h"

namespace test {

class SensesTest : public CombatNPCTest {
protected:
    void SetUp() override {
        CombatNPCTest::SetUp();
        if (HasFatalFailure()) return;
        disturbances = std::make_unique<DisturbanceManager>();
    }
    void TearDown() override {
        // The NPCs give their disturbances back while the manager lives.
        for (TestCharacter* c : made) c->GetStateMachineTree().RemoveRoot();
        made.clear();
        sim.reset();
        disturbances.reset();
        for (PhysicsKit::RigidBody* body : walls) {
            world->RemoveEntity(body);
            body->RemoveReference();
        }
        graphs.reset();
        CombatNPCTest::TearDown();
    }
    // A fixed box of world geometry (layer 1, which sight rays hit); with
    // an owner, a body of that entity (a crate).
    void Wall(const QvV3d& centre, const QvV3d& half, Entity* owner = nullptr) {
        auto* box = new PhysicsKit::BoxShape({half.x, half.y, half.z, 0.0f});
        PhysicsKit::RigidBody* body = test::AddFixedBody(
            world, box, centre, CollisionFilter::MakeFilterInfo(1, 0, owner != nullptr ? owner->GetCollisionId() : 0), owner);
        box->RemoveReference();
        ASSERT_NE(body, nullptr);
        walls.push_back(body);
    }
    // A 3 x 3 grid of nodes 1 m apart from the origin along +x and +z.
    void Graph() {
        graphs = std::make_unique<GraphManager>(&graphHeap, 100);
        GraphImageBuilder grid = GridGraph(Guid(0x6, 0, 0, 1), 3, 3);
        grid.RTreeOver(2);
        ASSERT_NE(LoadGraph(*graphs, grid), nullptr);
    }
    // An AI sound of the type from the source at the point, sent to every
    // listener as a gun or an effect sends it.
    static void Sound(uint32_t type, Base* source, const QvV3d& at, float radius = -1.0f) {
        AISoundData sound;
        sound.m_pSource = source;
        sound.m_info[0] = type;
        sound.m_position = at;
        sound.m_fRadius = radius;
        CEventHandler::SendMsg(CMsg(iMsgAISound, sound.AsMsgData()));
    }
    // The AI clock as the knowledge reads it.
    static float Now() { return static_cast<float>(g_gameTime.gameMs) * 0.001f; }
    static void SetSeconds(float seconds) { g_gameTime.gameMs = static_cast<uint32_t>(seconds * 1000.0f + 0.5f); }
    static std::vector<std::string> Messages(const RecordingAssertHandler& asserts) { return asserts.Messages(); }

    std::unique_ptr<DisturbanceManager> disturbances;
    std::vector<PhysicsKit::RigidBody*> walls;
    DefaultIAllocator graphHeap;
    std::unique_ptr<GraphManager> graphs;
};

}  // namespace test
