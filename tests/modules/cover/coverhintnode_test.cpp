#include "modules/cover/coverhintnode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "framework/toolkits/debugtools/debugdraw.h"
#include "modules/cover/coverhintnodemanager.h"
#include "modules/npc/combatnpc.h"
#include "graph/graphmanager.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "tests/support/configuration.h"
#include "tests/support/fixedbody.h"
#include "tests/support/graphfixtures.h"
#include "physics/collisionfilter.h"
#include "physics/physicsproperty.h"
#include "platform/physics/kitbase.h"
#include "platform/physics/kitshape.h"
#include "platform/physics/kitworld.h"
#include "tests/modules/sentient/sentientfixture.h"
#include "tests/support/debugdrawrecorder.h"
#include "tests/sequa/countingnew.h"

namespace {

// A node at the position, facing +z, built through its packet.
class CoverTest : public test::SentientTest {
protected:
    void SetUp() override {
        test::SentientTest::SetUp();
        if (HasFatalFailure()) return;
        CoverHintNode::RegisterClass();
        cover = std::make_unique<CoverHintNodeManager>(512);
        RegisterDefaultGroups();
        Sentient::RegisterTeamGroups();
        CClassFactory::Register("CombatNPC", CreateFromPacket<CombatNPC>, sizeof(CombatNPC));
    }
    void TearDown() override {
        graphs.reset();
        for (PhysicsKit::RigidBody* body : bodies) {
            world->RemoveEntity(body);
            body->RemoveReference();
        }
        sim.reset();  // nodes leave the list before the manager goes
        cover.reset();
        test::SentientTest::TearDown();
    }
    CoverHintNode* Node(uint32_t n, const QvV3d& pos, std::function<void(test::AttributePacketBuilder&)> more = {}) {
        test::AttributePacketBuilder b;
        const std::vector<uint8_t> m = test::LoadMatrix(pos);
        b.Create("CoverHintNode").Instance(Guid(0xC, 0, 0, n)).CreationFlags(1);
        b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        b.Section("CoverHintNode");
        if (more) more(b);
        Create(b);
        return Find<CoverHintNode>(Guid(0xC, 0, 0, n));
    }
    CoverHintNode* ActiveNode(uint32_t n, const QvV3d& pos) {
        return Node(n, pos, [](test::AttributePacketBuilder& b) { b.U32(6, 0); });
    }
    // A combat NPC whose knowledge the cover code reads.
    CombatNPC* MakeNPC(uint32_t n, const QvV3d& pos) {
        test::AttributePacketBuilder b;
        const std::vector<uint8_t> m = test::LoadMatrix(pos);
        b.Create("CombatNPC").Instance(Guid(0xD, 0, 0, n)).CreationFlags(1);
        b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        Create(b);
        return Find<CombatNPC>(Guid(0xD, 0, 0, n));
    }
    // A record of the enemy, placed where it stands and never sensed.
    static KnowledgeRecord* Record(CombatKnowledge* k, Entity* enemy) {
        KnowledgeRecord* r = k->AddRecord();
        if (r == nullptr) return nullptr;
        r->m_pEnemy = enemy;
        r->m_lastKnownPosition = r->m_position = enemy->GetPosition();
        return r;
    }
    // A graph under the characters, so that a record can hold a usable node.
    void Graph() {
        graphs = std::make_unique<GraphManager>(&graphHeap, 100);
        test::GraphImageBuilder grid = test::GridGraph(Guid(0x6, 0, 0, 1), 3, 3);
        grid.RTreeOver(2);
        ASSERT_NE(test::LoadGraph(*graphs, grid), nullptr);
    }

    DefaultIAllocator graphHeap;
    std::unique_ptr<GraphManager> graphs;
    void Body(Entity* owner, const QvV3d& at) { Body(owner, at, new PhysicsKit::SphereShape(0.3f)); }
    // Takes the shape's reference.
    void Body(Entity* owner, const QvV3d& at, PhysicsKit::Shape* shape) {
        PhysicsKit::RigidBody* body =
            test::AddFixedBody(world, shape, at, CollisionFilter::MakeFilterInfo(1, 0, owner->GetCollisionId()), owner);
        shape->RemoveReference();
        ASSERT_NE(body, nullptr);
        bodies.push_back(body);
    }

    std::unique_ptr<CoverHintNodeManager> cover;
    std::vector<PhysicsKit::RigidBody*> bodies;
};

TEST_F(CoverTest, DefaultsAndCommands) {
    CoverHintNode* d = Node(1, {1, 0, 2});
    ASSERT_NE(d, nullptr);
    EXPECT_FLOAT_EQ(d->GetCoverYawAngleCos(), 0.8660254f);
    EXPECT_FLOAT_EQ(d->GetCoverPitchAngleCos(), 0.9848077f);
    EXPECT_EQ(d->GetMinCoverDistanceSq(), 36.0f);
    EXPECT_EQ(d->GetMaxCoverDistanceSq(), 576.0f);
    EXPECT_EQ(d->GetCoverType(), 1u);
    EXPECT_EQ(d->GetState(), 2u);
    EXPECT_EQ(d->m_fLastKillTime, -1.0f);
    EXPECT_TRUE(cover->Contains(d));  // flags 0 and no toggle message: active
    EXPECT_FLOAT_EQ(d->GetBoundsMin().x, 1 - 0.6096f);
    EXPECT_FLOAT_EQ(d->GetBoundsMax().y, 1.8288f);
    EXPECT_FLOAT_EQ(d->GetBoundsMax().z, 2 + 0.6096f);

    CoverHintNode* c = Node(2, {0, 0, 0}, [](test::AttributePacketBuilder& b) {
        b.F32(1, 90.0f).F32(2, 40.0f).F32(3, 2.0f).F32(4, 10.0f).U32(5, 33).U32(6, 0).U32(7, 9).U32(8, 1);
    });
    ASSERT_NE(c, nullptr);
    EXPECT_NEAR(c->GetCoverYawAngleCos(), std::cos(0.7853982f), 1e-6);
    EXPECT_NEAR(c->GetCoverPitchAngleCos(), std::cos(0.3490659f), 1e-6);
    EXPECT_EQ(c->GetMinCoverDistanceSq(), 4.0f);
    EXPECT_EQ(c->GetMaxCoverDistanceSq(), 100.0f);
    EXPECT_EQ(c->GetCoverType(), 2u);  // index 33 wraps to 1
    EXPECT_EQ(c->GetExtra(), 9u);
    EXPECT_TRUE(cover->Contains(c));
}

TEST_F(CoverTest, PeekPositionsByType) {
    const struct {
        uint32_t type;
        float peek, left;  // x of each, the node at x = 10, right = +x
    } cases[] = {{1, 10, 10}, {2, 7.75f, 0}, {4, 12.25f, 0}, {8, 7.75f, 12.25f}, {16, 7.75f, 0}};
    uint32_t n = 0;
    for (const auto& c : cases) {
        CoverHintNode* node = Node(++n, {10, 0, 0});
        ASSERT_NE(node, nullptr);
        QvMatrix m;
        QvMatrixSetIdentity(&m);
        m.pos = {10, 0, 0};
        node->Setup(m, 60.0f, 20.0f, c.type);
        if (c.type == 8) {
            EXPECT_NEAR(node->GetPeekPos(1).x, c.peek, 1e-3);
            EXPECT_NEAR(node->GetPeekPos(0).x, c.left, 1e-3);
        } else {
            EXPECT_NEAR(node->GetPeekPos().x, c.peek, 1e-3) << c.type;
        }
    }
    EXPECT_EQ(cover->GetNumActive(), 5u);  // Setup activates, each node once
    CoverHintNode* loaded = Node(++n, {10, 0, 0});  // active from its packet
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(cover->GetNumActive(), 6u);
    QvMatrix m;
    QvMatrixSetIdentity(&m);
    loaded->Setup(m, 60.0f, 20.0f, 1);
    EXPECT_EQ(cover->GetNumActive(), 6u);
}

TEST_F(CoverTest, ProvidesCoverFromBandConeSideAndElevation) {
    CoverHintNode* crouch = Node(1, {0, 0, 0});
    CoverHintNode* right = Node(2, {0, 0, 0}, [](test::AttributePacketBuilder& b) { b.U32(5, 1); });
    CoverHintNode* left = Node(3, {0, 0, 0}, [](test::AttributePacketBuilder& b) { b.U32(5, 2); });
    ASSERT_TRUE(crouch && right && left);
    const float off = std::tan(0.5f) * 10;  // about 28.6 degrees off at
    const struct {
        CoverHintNode* node;
        QvV3d enemy;
        bool allowFar, expected;
    } cases[] = {
        {crouch, {0, 0, 10}, false, true},
        {crouch, {0, 0, 6}, false, false},   // exactly the minimum: too close
        {crouch, {0, 0, 24}, false, false},  // exactly the maximum: far
        {crouch, {0, 0, 24}, true, true},
        {crouch, {0, 0, 100}, true, true},
        {crouch, {0, 0, -10}, false, false},  // behind the cover
        {crouch, {off, 0, 10}, false, true},
        {crouch, {10 * std::tan(0.55f), 0, 10}, false, false},  // outside 30 degrees
        {crouch, {0, 1.5f, 10}, false, true},                   // 8.5 degrees up
        {crouch, {0, 2.0f, 10}, false, false},                  // 11.3 degrees up
        {right, {off, 0, 10}, false, true},
        {right, {-off, 0, 10}, false, false},
        {left, {-off, 0, 10}, false, true},
        {left, {off, 0, 10}, false, false},
        {left, {0, 0, 10}, false, true},  // on the line: both sides pass
        {right, {0, 0, 10}, false, true},
    };
    int i = 0;
    for (const auto& c : cases) EXPECT_EQ(c.node->ProvidesCoverFrom(c.enemy, c.allowFar), c.expected) << "case " << i++;
}

TEST_F(CoverTest, KnownEnemiesAndCompromise) {
    Graph();
    CoverHintNode* node = ActiveNode(1, {0, 0, 0});
    CombatNPC* owner = MakeNPC(1, {0, 0, -1});
    test::TestCharacter* foe = MakeCharacter(2, {0, 0, 30}, 1);
    test::TestCharacter* other = MakeCharacter(3, {0, 0, 40}, 1);
    ASSERT_TRUE(node && owner && foe && other);
    CombatKnowledge* k = owner->GetCombatKnowledge();
    EXPECT_TRUE(node->ProvidesCoverFromKnownEnemies(k, owner));  // no records
    KnowledgeRecord* r = Record(k, foe);
    ASSERT_TRUE(r && Record(k, other));
    EXPECT_TRUE(node->ProvidesCoverFromKnownEnemies(k, owner));  // neither is a current target: far counts
    k->SetTargetEntity(foe);
    ASSERT_EQ(k->GetTargetRecord(), r);
    foe->GetCurrentNavNode(r->m_enemyNode);
    ASSERT_TRUE(r->IsNodeUsable());
    EXPECT_FALSE(node->ProvidesCoverFromKnownEnemies(k, owner));  // the current target must be within 24
    r->m_nodeRetryTime = 100.0f;  // its node waits: no longer current
    EXPECT_TRUE(node->ProvidesCoverFromKnownEnemies(k, owner));
    r->m_nodeRetryTime = -1.0f;
    foe->dead = true;
    EXPECT_TRUE(node->ProvidesCoverFromKnownEnemies(k, owner));  // the dead are not asked

    // The target seen long ago and since moved far from where it was seen.
    foe->dead = false;
    r->m_enemyNode.Reset();
    g_gameTime.gameMs = 20000;
    r->m_firstTime = r->m_time = 15.0f;
    r->m_sensedPosition = {0, 0, 30};
    EXPECT_FALSE(node->IsCompromised(owner, k));
    r->m_time = 5.0f;                          // stale
    r->m_sensedPosition = {0, 0, 30 - 4.6f};  // and moved
    EXPECT_TRUE(node->IsCompromised(owner, k));
    r->m_sensedPosition = {0, 0, 30 - 4.5f};  // stale but not moved
    EXPECT_FALSE(node->IsCompromised(owner, k));
    r->m_firstTime = r->m_time = -1.0f;  // never sensed: the placed position counts
    r->m_position = {0, 0, 30 - 4.6f};
    EXPECT_TRUE(node->IsCompromised(owner, k));
    r->m_position = {0, 0, 30};
    EXPECT_FALSE(node->IsCompromised(owner, k));
    ASSERT_NE(Record(k, MakeCharacter(4, {0, 0, 3}, 1)), nullptr);  // an enemy inside the minimum
    EXPECT_TRUE(node->IsCompromised(owner, k));
    EXPECT_FALSE(node->ProvidesCoverFromRecord(r, owner));  // beyond the maximum
    r->m_lastKnownPosition = {0, 0, 10};
    EXPECT_TRUE(node->ProvidesCoverFromRecord(r, owner));
}

TEST_F(CoverTest, CanUseAgainstADistantReserver) {
    CoverHintNode* node = ActiveNode(1, {0, 0, 0});
    test::TestCharacter* far = MakeCharacter(1, {20, 0, 0});
    test::TestCharacter* near = MakeCharacter(2, {0, 0, 3.9f});
    test::TestCharacter* mid = MakeCharacter(3, {0, 0, 4.1f});
    test::TestCharacter* close = MakeCharacter(4, {16, 0, 0});
    ASSERT_TRUE(node && far && near && mid && close);
    EXPECT_TRUE(node->CanUse(near));
    node->SetInUse(true, far);
    EXPECT_TRUE(node->InUseBy(far));
    EXPECT_TRUE(node->CanUse(far));
    EXPECT_TRUE(node->CanUse(near));
    EXPECT_FALSE(node->CanUse(mid));
    node->SetInUse(true, close);  // a reserver 16 away: nobody else
    EXPECT_FALSE(node->CanUse(near));
    EXPECT_FALSE(node->CanUse(far));
    node->SetInUse(true, nullptr);  // reserved by a box: nobody
    EXPECT_FALSE(node->CanUse(near));
    node->SetInUse(false, nullptr);
    EXPECT_TRUE(node->CanUse(mid));
    EXPECT_EQ(node->GetUser(), nullptr);
}

TEST_F(CoverTest, FindCoverNodePicksTheNearestQualifyingNodeEarlierOnTies) {
    CombatNPC* user = MakeNPC(1, {0, 0, 0});
    test::TestCharacter* foe = MakeCharacter(2, {0, 0, 20}, 1);
    ASSERT_TRUE(user && foe);
    CombatKnowledge* k = user->GetCombatKnowledge();
    ASSERT_NE(Record(k, foe), nullptr);
    CoverHintNode* a = ActiveNode(1, {3, 0, 0});
    CoverHintNode* b = ActiveNode(2, {-3, 0, 0});  // the same distance, later
    CoverHintNode* c = ActiveNode(3, {0, 0, 1.5f});  // nearest; the user beside it does not crowd it
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(cover->FindCoverNode(user, k, 3600.0f, 0.0f, 0.0f, 0x1F), c);
    EXPECT_EQ(cover->FindCoverNode(user, k, 3600.0f, 4.0f, 0.0f, 0x1F), a);   // c is inside the minimum
    EXPECT_EQ(cover->FindCoverNode(user, k, 3600.0f, 4.0f, 0.0f, 0x2), nullptr);  // the mask
    test::TestCharacter* crowd = MakeCharacter(3, {4.5f, 0, 0});
    ASSERT_NE(crowd, nullptr);
    EXPECT_EQ(cover->FindCoverNode(user, k, 3600.0f, 4.0f, 0.0f, 0x1F), b);  // within 2 of a
    b->SetInUse(true, nullptr);
    EXPECT_EQ(cover->FindCoverNode(user, k, 3600.0f, 4.0f, 0.0f, 0x1F), nullptr);
    EXPECT_EQ(cover->FindCoverNode(user, k, 2.25f, 0.0f, 0.0f, 0x1F), nullptr);  // the maximum is exclusive
    EXPECT_EQ(cover->FindNearestNode({-2.9f, 0, 0}), b);
}

TEST_F(CoverTest, BlockingBodiesAndTheExcludedEntities) {
    CombatNPC* user = MakeNPC(1, {0, 0, 0});
    test::TestCharacter* foe = MakeCharacter(2, {0, 0, 20}, 1);
    Entity* prop = MakeNonZero();
    ASSERT_TRUE(user && foe && prop);
    CombatKnowledge* k = user->GetCombatKnowledge();
    ASSERT_NE(Record(k, foe), nullptr);
    CoverHintNode* a = ActiveNode(1, {3, 0, 0});
    CoverHintNode* b = ActiveNode(2, {5, 0, 0});
    ASSERT_TRUE(a && b);
    Entity* excluded[] = {user};
    EXPECT_FALSE(cover->IsNodeBlocked(a, excluded, 1));
    Body(user, {3, 1, 0});  // the user's own body on the node
    EXPECT_FALSE(cover->IsNodeBlocked(a, excluded, 1));
    EXPECT_EQ(cover->FindCoverNode(user, k, 3600.0f, 0.0f, 0.0f, 0x1F), a);
    Body(prop, {3, 1.5f, 0.3f});
    EXPECT_TRUE(cover->IsNodeBlocked(a, excluded, 1));
    EXPECT_EQ(cover->FindCoverNode(user, k, 3600.0f, 0.0f, 0.0f, 0x1F), b);
    a->SetAssociatedEntity(prop);  // the node's own prop never blocks it
    EXPECT_EQ(cover->FindCoverNode(user, k, 3600.0f, 0.0f, 0.0f, 0x1F), a);
}

// A character's box has the faces a body's box meets mesh triangles with;
// the blocking test only asks for an overlap, so a search beside one clips
// no faces and takes no physics block once the query is built.
TEST_F(CoverTest, BlockingTestsAgainstABoxTakeNoPhysicsBlock) {
    Entity* prop = MakeNonZero();
    ASSERT_NE(prop, nullptr);
    CoverHintNode* a = ActiveNode(1, {3, 0, 0});
    CoverHintNode* b = ActiveNode(2, {6, 0, 0});
    ASSERT_TRUE(a && b);
    Body(prop, {3, 1, 0.2f}, new PhysicsKit::BoxShape({0.3f, 0.9f, 0.3f}));
    Entity* excluded[] = {prop};
    EXPECT_TRUE(cover->IsNodeBlocked(a, nullptr, 0));
    const uint64_t before = PhysicsKit::BulletBlocksTaken();
    for (int search = 0; search < 4; ++search) {
        EXPECT_TRUE(cover->IsNodeBlocked(a, nullptr, 0));
        EXPECT_FALSE(cover->IsNodeBlocked(a, excluded, 1));
        EXPECT_FALSE(cover->IsNodeBlocked(b, nullptr, 0));
    }
    EXPECT_EQ(PhysicsKit::BulletBlocksTaken() - before, 0u);
}

// The user's own body made of parts (a ragdoll's, say) stands in the
// node's box: every part touching it is reported and passed over. Even the
// first search takes no heap block; once it has made its pairs' room,
// searching again, and against the other part of the world, takes no block,
// whether from the physics layer or the heap.
TEST_F(CoverTest, BlockingTestsAgainstAManyPartBodyTakeNoBlock) {
    CombatNPC* user = MakeNPC(1, {0, 0, 0});
    Entity* prop = MakeNonZero();
    ASSERT_TRUE(user && prop);
    CoverHintNode* a = ActiveNode(1, {3, 0, 0});
    CoverHintNode* b = ActiveNode(2, {8, 0, 0});
    ASSERT_TRUE(a && b);
    constexpr int kParts = 12;  // a dozen parts touch the node's box
    std::vector<const PhysicsKit::Shape*> parts;
    for (int i = 0; i < kParts; ++i) {
        auto* sphere = new PhysicsKit::SphereShape(0.1f);
        PhysicsKit::Transform at;
        at.translation = {0.0f, 0.15f * float(i), 0.0f, 1.0f};
        parts.push_back(new PhysicsKit::TransformShape(sphere, at));
        sphere->RemoveReference();
    }
    Body(user, {3, 0.1f, 0}, new PhysicsKit::ListShape(parts.data(), kParts));
    for (const PhysicsKit::Shape* part : parts) const_cast<PhysicsKit::Shape*>(part)->RemoveReference();
    Body(prop, {8, 1, 0}, new PhysicsKit::BoxShape({0.3f, 0.9f, 0.3f}));
    Entity* excluded[] = {user};
    // The first search makes its pairs' room in the physics layer; the lists
    // the queries keep were made with the world, so it takes none from the heap.
    const unsigned long firstNews = test::CountedAllocations();
    EXPECT_FALSE(cover->IsNodeBlocked(a, excluded, 1));
    EXPECT_TRUE(cover->IsNodeBlocked(b, excluded, 1));
    EXPECT_TRUE(cover->IsNodeBlocked(a, nullptr, 0));  // the parts do block another user
    EXPECT_EQ(test::CountedAllocations() - firstNews, 0u);
    const uint64_t blocks = PhysicsKit::BulletBlocksTaken();
    const unsigned long news = test::CountedAllocations();
    for (int search = 0; search < 4; ++search) {
        EXPECT_FALSE(cover->IsNodeBlocked(a, excluded, 1));
        EXPECT_TRUE(cover->IsNodeBlocked(b, excluded, 1));
        EXPECT_TRUE(cover->IsNodeBlocked(a, nullptr, 0));
    }
    EXPECT_EQ(PhysicsKit::BulletBlocksTaken() - blocks, 0u);
    EXPECT_EQ(test::CountedAllocations() - news, 0u);
}

TEST_F(CoverTest, ToggleBoxesAndAFullPool) {
    CoverHintNode* node = Node(1, {0, 0, 0}, [](test::AttributePacketBuilder& b) { b.Text(0, "cover_toggle").U32(6, 1); });
    // A node with a toggle message and no flags waits for its toggle too.
    CoverHintNode* waiting = Node(2, {9, 0, 9}, [](test::AttributePacketBuilder& b) { b.Text(0, "cover_toggle"); });
    ASSERT_TRUE(node && waiting);
    EXPECT_FALSE(cover->Contains(node));
    EXPECT_FALSE(cover->Contains(waiting));
    CEventId id;
    CEventHandler::RegisterMsg(id, "cover_toggle", nullptr);
    CEventHandler::SendMsg(CMsg(id));
    EXPECT_TRUE(cover->Contains(node));
    EXPECT_TRUE(cover->Contains(waiting));
    CEventHandler::SendMsg(CMsg(id));
    EXPECT_FALSE(cover->Contains(node));
    CEventHandler::SendMsg(CMsg(id));
    CEventHandler::UnRegisterMsg(id);
    cover->Remove(waiting);  // the pool count below is the first node's

    cover->ReserveNodesInBox({0.5f, 0, 0.5f}, {2, 2, 2});  // touches the bounds' corner
    EXPECT_TRUE(node->InUse());
    EXPECT_EQ(node->GetUser(), nullptr);
    cover->FreeNodesInBox({0.7f, 0, 0}, {2, 2, 2});  // misses them
    EXPECT_TRUE(node->InUse());
    cover->FreeNodesInBox({-2, -2, -2}, {0, 0, 0});
    EXPECT_FALSE(node->InUse());

    // The list keeps one entry: 511 of 512 are usable; a full pool adds nothing.
    for (uint32_t i = 1; i < 511; ++i) cover->Add(node);
    EXPECT_EQ(cover->GetNumActive(), 511u);
    reports.writes.clear();
    cover->Add(node);
    EXPECT_EQ(cover->GetNumActive(), 511u);
    EXPECT_TRUE(Reported("the pool of 512 entries is full"));
    cover->Remove(node);  // every entry
    EXPECT_EQ(cover->GetNumActive(), 0u);
}

TEST_F(CoverTest, DebugDrawingsFromTheViewer) {
    CoverHintNode* on = ActiveNode(1, {0, 0, 0});
    CoverHintNode* used = ActiveNode(2, {3, 0, 20});
    CoverHintNode* away = ActiveNode(3, {200, 0, 0});
    ASSERT_TRUE(on && used && away);
    used->SetInUse(true, nullptr);
    ClearDebugDraw();
    SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 1);  // debug drawing on
    cover->DrawDebug({0.5f, 0, 10});  // on is green, used red, away skipped; the viewer is 10 from on
    int spheres = 0, lines = 0, black = 0;
    for (const DebugDrawRecord& r : GetDebugDrawRecords()) {
        if (r.shape == DebugDrawKind::Sphere) {
            ++spheres;
            EXPECT_TRUE((r.red == 0x80 && r.green == 0) || (r.red == 0 && r.green == 0x80));
            EXPECT_FLOAT_EQ(r.matrix.up.y, 1.8288f);
        }
        if (r.shape == DebugDrawKind::Line && r.red == 0x40) ++lines;
    }
    // Final draws nothing.
    EXPECT_EQ(spheres, test::kDevelopmentTools ? 2 : 0);
    EXPECT_EQ(lines, test::kDevelopmentTools ? 1 : 0);
    EXPECT_EQ(GetDebugScreenText().find("Number of Valid Cover Nodes: 1") != std::string::npos,
              test::kDevelopmentTools);
    ClearDebugDraw();
    cover->DrawDebug({0.5f, 0, 0.5f});  // standing on the node: its fan of 61 lines from 6 to 24
    for (const DebugDrawRecord& r : GetDebugDrawRecords())
        if (r.shape == DebugDrawKind::Line && r.red == 0 && r.green == 0 && r.blue == 0) {
            ++black;
            EXPECT_NEAR(std::hypot(r.from.x, r.from.z), 6.0f, 1e-3);
            EXPECT_NEAR(std::hypot(r.to.x, r.to.z), 24.0f, 1e-3);
            EXPECT_FLOAT_EQ(r.from.y, 0.2f);
        }
    EXPECT_EQ(black, test::kDevelopmentTools ? 61 : 0);
    ClearDebugDraw();
    SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 0);
}

}  // namespace
