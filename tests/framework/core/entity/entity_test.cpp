/*
 * Exercises Entity as the framework creates it: the fixture's Make sends an attribute packet and
 * finds the entity by its GUID. The tests then move, turn, bind or query it, or send it tick and
 * render messages, and compare the result with hand-computed positions and axes. The sim manager
 * owns the entities, so resetting it is how a test destroys them and sees what they leave behind.
 * ModelledEntityTest adds a small two-state model and checks that its memory is all returned.
 */
#include "framework/core/entity/entity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <deque>
#include <vector>

#include "framework/core/scenemanager/scenemanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/metamodel/entitycallback.h"
#include "framework/modules/metamodel/metamodelinstance.h"
#include "framework/modules/metamodel/metamodelmgr.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "tests/framework/core/entity/entityfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/metamodelwriter.h"
#include "vandre/plugin/userdata/qpuserdata.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpworld.h"

namespace {

// The engine ortho-normalises with its reciprocal square root estimate.
constexpr float kTolerance = 1e-3f;

// The axes are stored as given, so a caller can pass scaled ones such as {2, 0, 0}. QvMatrixUpdate
// follows the direct writes to the fields, as it does wherever a test here edits a matrix by hand.
QvMatrix Matrix(QvV3d right, QvV3d up, QvV3d at, QvV3d pos) {
    QvMatrix m;
    QvMatrixSetIdentity(&m);
    m.right = right;
    m.up = up;
    m.at = at;
    m.pos = pos;
    QvMatrixUpdate(&m);
    return m;
}

void ExpectNear(const QvV3d& actual, const QvV3d& expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, kTolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, kTolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, kTolerance) << what;
}

// A component that only records whether it is shown.
class Shown : public IEntityCallback {
public:
    uint32_t GetTypeId() const override { return 0; }
    IEntityCallback* Clone(QvFrame*) override { return nullptr; }
    void Update() override {}
    void Enable() override { enabled = true; }
    void Disable() override { enabled = false; }
    bool IsEnabled() const override { return enabled; }
    // Starts out true, so the test can see Disable change it.
    bool enabled = true;
};

using test::EntityTest;

// An entity given its model the way its packet will give it: the instance,
// and the render message when the model has a "distance" variable.
class ModelledEntity : public Entity {
public:
    using Entity::Entity;
    void Give(MetaModelInstance* pInstance) {
        m_pMetaModelInstance = pInstance;
        // The pointer is stored before this check. A model without the variable leaves the entity
        // unlinked, and the link test keeps a second call from linking the message twice.
        if (pInstance != nullptr && pInstance->HasVariable(MetaModelInstance::DISTANCE_HASH) &&
            !IsLinkedToMsg(iMsgDoRender))
            LinkMsg(iMsgDoRender, "QvCamera*", 0x8000);
    }
};

MetaModelState* PlainState(const MM_State& record, IMetaModelOwner* owner) {
    return new MetaModelState(record, owner);
}

class ModelledEntityTest : public EntityTest {
protected:
    void SetUp() override {
        EntityTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so the failure has to
        // be tested here before its managers are used.
        if (HasFatalFailure()) return;
        CClassFactory::Register("Modelled", CreateFromPacket<ModelledEntity>, sizeof(ModelledEntity));
        manager = std::make_unique<MetaModelMgr>(&modelHeap);
        // The states below name their class "Lamp"; the factory is registered under the hash of
        // that same name.
        manager->RegisterStateFactory(CommonHash("Lamp"), PlainState);
        test::MMDesc d;
        d.variables = {{"distance", MM_TYPE_FLOAT}};
        // Index 0 is the "distance" variable. Near needs less than 10 and Far needs 10 or more, so
        // the two conditions never hold together and exactly 10 gives Far.
        d.states = {{"Near", "Lamp", {}, {{0, MM_OP_LESS, test::FloatBits(10.0f)}}, {}},
                    {"Far", "Lamp", {}, {{0, MM_OP_GREATER_EQUAL, test::FloatBits(10.0f)}}, {}}};
        block = test::MetaModelBlock(d);
        // The model is built over the bytes in block, which is a member so that they stay alive
        // for as long as the model is used.
        model = MetaModel::FixupPointers(block.data(), static_cast<uint32_t>(block.size()));
        ASSERT_NE(model, nullptr);
    }
    void TearDown() override {
        sim.reset();  // entities first: their instances go back to the manager
        if (model != nullptr) MetaModel::Destroy(model);
        manager.reset();
        // The manager was handed this allocator, so a block that an instance or state failed to
        // give back shows up here. The check has to wait until the manager itself is gone.
        EXPECT_TRUE(modelHeap.live.empty());
        EntityTest::TearDown();
    }
    ModelledEntity* MakeModelled(uint32_t n) {
        test::AttributePacketBuilder b;
        b.Create("Modelled").Instance(Guid(0xD, 0, 0, n)).CreationFlags(1);
        Create(b);
        return Find<ModelledEntity>(Guid(0xD, 0, 0, n));
    }
    // Gives "-" when there is no instance or no current state, so a string comparison has text to
    // work on and a failure prints something readable.
    static const char* StateName(const Entity* e) {
        const MetaModelInstance* instance = e->GetMetaModelInstance();
        return instance != nullptr && instance->GetState() != nullptr ? instance->GetState()->record.GetName() : "-";
    }

    test::RecordingAllocator modelHeap;
    std::unique_ptr<MetaModelMgr> manager;
    std::vector<uint8_t> block;
    MetaModel* model = nullptr;
};

// The render camera's distance picks the model's state each frame.
TEST_F(ModelledEntityTest, TheStateFollowsTheRenderCamerasDistance) {
    ModelledEntity* e = MakeModelled(1);
    ASSERT_NE(e, nullptr);
    e->Give(MetaModelInstance::Create(e, model));
    ASSERT_NE(e->GetMetaModelInstance(), nullptr);
    EXPECT_EQ(e->GetLinkPriority(iMsgDoRender), 0x8000u);
    // From here on the entity answers with the frame of its instance, so the SetPosition below
    // moves the model.
    EXPECT_EQ(e->GetFrame(), e->GetMetaModelInstance()->GetFrame());
    e->SetPosition({0, 0, 5});

    QvCamera* camera = QvCameraCreate();
    QvFrame* cameraFrame = QvFrameCreate();
    QvCameraSetFrame(camera, cameraFrame);
    // The entity stands at (0, 0, 5), so the camera distances are 5, 25, 6 and 10. The last one
    // sits on the limit and must give Far. The expected state changes with every row, so a state
    // that stays stuck is noticed.
    const struct {
        QvV3d cameraAt;
        const char* state;
    } frames[] = {{{0, 0, 0}, "Near"}, {{0, 0, 30}, "Far"}, {{0, 6, 5}, "Near"}, {{0, 0, 15}, "Far"}};
    for (const auto& f : frames) {
        // Replacing rather than combining makes each row an absolute camera position.
        QvFrameTranslate(cameraFrame, &f.cameraAt, qvCOMBINE_REPLACE);
        CEventHandler::SendMsg(CMsg(iMsgDoRender, camera));
        EXPECT_STREQ(StateName(e), f.state) << f.cameraAt.z;
    }
    float distance = 0.0f;
    EXPECT_TRUE(e->GetMetaModelInstance()->GetFloat(MetaModelInstance::DISTANCE_HASH, distance));
    EXPECT_NEAR(distance, 10.0f, 1e-3f);

    // Destroyed with its instance, and unlinked from the render message.
    sim.reset();
    // False means that no handler took the message. The camera is still alive here because the
    // message carries a pointer to it.
    EXPECT_FALSE(CEventHandler::SendMsg(CMsg(iMsgDoRender, camera)));
    // The frame is taken off first, so the camera does not point at a destroyed frame.
    QvCameraSetFrame(camera, nullptr);
    QvFrameDestroy(cameraFrame);
    QvCameraDestroy(camera);
}

TEST_F(ModelledEntityTest, ComponentsFollowEnableAndDisable) {
    ModelledEntity* e = MakeModelled(1);
    ASSERT_NE(e, nullptr);
    // The test keeps this pointer only to watch the flag. The component is handed to the instance
    // and is not deleted here.
    auto* shown = new Shown;
    QvFrame* frame = QvFrameCreate();
    e->Give(MetaModelInstance::Create(e, shown, frame));
    ASSERT_NE(e->GetMetaModelInstance(), nullptr);
    EXPECT_FALSE(e->IsLinkedToMsg(iMsgDoRender)) << "no distance variable";

    e->Disable();
    // Disabling does two things: the entity stops receiving messages and its component is hidden.
    // Enable has to undo both.
    EXPECT_EQ(e->GetFlags() & EVENTHANDLER_FLAG_RECEIVES, 0u);
    EXPECT_FALSE(shown->enabled);
    EXPECT_FALSE(e->HasActiveComponent());
    e->Enable();
    EXPECT_NE(e->GetFlags() & EVENTHANDLER_FLAG_RECEIVES, 0u);
    EXPECT_TRUE(shown->enabled);
    EXPECT_TRUE(e->HasActiveComponent());
}

TEST_F(EntityTest, ConstructionPlacesAnIdentityFrameAndJoinsTheEntityGroup) {
    Entity* first = Make(1);
    Entity* second = Make(2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetUID(), sim->GetEntityUID(first));
    EXPECT_EQ(second->GetCollisionId(), second->GetUID());
    EXPECT_NE(first->GetUID(), second->GetUID());
    ASSERT_NE(first->GetFrame(), nullptr);
    EXPECT_EQ(first->GetFrame(), QpClumpGetFrame(first->GetClump()));
    ExpectNear(first->GetPosition(), {0, 0, 0}, "identity");
    ExpectNear(first->GetAt(), {0, 0, 1}, "identity");
    EXPECT_TRUE(groups->IsGroupMember(first, Entity::GROUP_ENTITY));
    const GroupMemberList& members = groups->GetGroupMembers(Entity::GROUP_ENTITY);
    // The newest member comes first in the list.
    EXPECT_EQ(std::vector<Entity*>(members.begin(), members.end()), (std::vector<Entity*>{second, first}));
    EXPECT_EQ(Base::QueryInterface(first, Entity::s_classId), first);

    groups->AddToGroup(first, 63);
    // Group n is bit n of a 64-bit mask, and GROUP_ENTITY is bit 4. The one is widened to 64 bits
    // before the shift, since bit 63 does not fit in an int.
    EXPECT_EQ(first->GetGroupMask(), (uint64_t{1} << 63) | (uint64_t{1} << 4));
    sim.reset();  // destroys both entities: they leave every group
    EXPECT_TRUE(groups->GetGroupMembers(Entity::GROUP_ENTITY).empty());
    EXPECT_TRUE(groups->GetGroupMembers(63).empty());
}

TEST_F(EntityTest, PlacementKeepsTheScaleAcrossRenormalising) {
    Entity* e = Make(1);
    ASSERT_NE(e, nullptr);
    e->SetMatrix(Matrix({2, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}));
    ExpectNear(e->GetScale(), {2, 1, 1}, "scale");

    // Skew the frame, then renormalise: the axes are square again, the right
    // axis keeps its length 2 and the position stays.
    QvMatrix* local = QvFrameGetMatrix(e->GetFrame());
    // Against a right axis of (2, 0, 0) this up axis gives a dot product of 0.4, so the two are no
    // longer square.
    local->up = {0.2f, 1.0f, 0.0f};
    QvMatrixUpdate(local);
    // The matrix was edited behind the frame's back, so the frame has to be told before anything
    // reads its world placement.
    QvFrameUpdateObjects(e->GetFrame());
    e->Renormalise();
    ExpectNear(e->GetPosition(), {1, 2, 3}, "position");
    // Both edited axes lie in the xy plane, so z adds nothing to this length.
    EXPECT_NEAR(std::sqrt(e->GetRight().x * e->GetRight().x + e->GetRight().y * e->GetRight().y), 2.0f, kTolerance);
    QvV3d up = e->GetUp();
    QvV3d right = e->GetRight();
    EXPECT_NEAR(up.x * right.x + up.y * right.y + up.z * right.z, 0.0f, kTolerance);

    e->Translate({1, 0, 0});
    ExpectNear(e->GetPosition(), {2, 2, 3}, "translated");
    // Translate added to the old position, 1 + 1 = 2 in x; SetPosition replaces it.
    e->SetPosition({5, 0, 0});
    ExpectNear(e->GetPosition(), {5, 0, 0}, "set");
    // From (5, 0, 0) the offset is (0, 3, 4), whose length is 5.
    EXPECT_NEAR(e->GetDistanceToPoint({5, 3, 4}), 5.0f, kTolerance);
}

TEST_F(EntityTest, RenormalisingRunsOnTheTicksThatTheIdSelects) {
    Entity* e = Make(1);
    ASSERT_NE(e, nullptr);
    const uint32_t uid = e->GetUID();
    // The work recurs every 128 ticks, counted from the entity's own id: offsets 0, 128 and 256
    // run it, 1 and 127 do not. Entities with neighbouring ids therefore do it on different ticks.
    const struct {
        uint32_t tick;
        bool renormalises;
    } cases[] = {{uid, true}, {uid + 128, true}, {uid + 256, true}, {uid + 1, false}, {uid + 127, false}};
    for (const auto& c : cases) {
        // Each case starts from square axes again, because the one before may have left them
        // skewed.
        e->SetMatrix(Matrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}));
        QvMatrix* local = QvFrameGetMatrix(e->GetFrame());
        local->up = {0.5f, 1.0f, 0.0f};
        QvMatrixUpdate(local);
        QvFrameUpdateObjects(e->GetFrame());
        CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{c.tick}), e);
        // Renormalising keeps the right axis and squares up against it, so the x of up falls from
        // 0.5 to 0. On other ticks the skew stays.
        EXPECT_EQ(std::fabs(e->GetUp().x) < kTolerance, c.renormalises) << c.tick;
    }
}

TEST_F(EntityTest, TurningIsLimitedAndSignedByTheRightAxis) {
    Entity* e = Make(1);
    ASSERT_NE(e, nullptr);
    // The first direction is about 0.01 radians off and must still cause no turn, while 0.05 is
    // turned in full, so very small offsets count as facing already. Directions along x are a
    // quarter turn away and are cut to the 0.1 limit, with the sign giving the side.
    const struct {
        const char* name;
        QvV3d direction;
        float maxAngle;
        float expectedYaw;  // the angle of at about up, from +z toward +x
    } cases[] = {
        {"facing already", {0.01f, 0, 1}, 0.1f, 0.0f},
        {"right side, limited", {1, 0, 0}, 0.1f, 0.1f},
        {"left side, limited", {-1, 0, 0}, 0.1f, -0.1f},
        {"within the limit", {std::sin(0.05f), 0, std::cos(0.05f)}, 0.1f, 0.05f},
        {"straight up: no horizontal offset", {0, 1, 0}, 0.1f, 0.0f},
        {"no offset at all", {0, 0, 0}, 0.1f, 0.0f},
    };
    for (const auto& c : cases) {
        e->SetMatrix(Matrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}));
        e->TurnTowards(c.direction, c.maxAngle);
        const QvV3d at = e->GetAt();
        EXPECT_NEAR(std::atan2(at.x, at.z), c.expectedYaw, 1e-4f) << c.name;
        EXPECT_NEAR(at.y, 0.0f, kTolerance) << c.name;
    }
}

TEST_F(EntityTest, FacingKeepsThePositionAndIgnoresADirectionAlongUp) {
    Entity* e = Make(1);
    ASSERT_NE(e, nullptr);
    e->SetMatrix(Matrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}));
    // Nothing is left of this direction once its part along up is removed, so there is no heading
    // to turn to.
    e->AlignToVector({0, 3, 0});
    ExpectNear(e->GetAt(), {0, 0, 1}, "parallel to up: unchanged");
    // Seen from (1, 0, 0) the point lies at (0, 5, -4). Dropping the part along up leaves (0, 0,
    // -4), which normalises to the expected axis.
    e->FaceTowardsPoint({1, 5, -4});
    ExpectNear(e->GetAt(), {0, 0, -1}, "flattened onto the ground");
    ExpectNear(e->GetUp(), {0, 1, 0}, "up kept");
    ExpectNear(e->GetPosition(), {1, 0, 0}, "position kept");
}

TEST_F(EntityTest, FramesAreFoundByASingleStringOnly) {
    Entity* e = Make(1);
    ASSERT_NE(e, nullptr);
    QvFrame* root = e->GetFrame();
    QvFrame* arm = AddNamedFrame(root, {{"arm"}}, {1, 0, 0});
    AddNamedFrame(arm, {{"hand"}}, {0, 2, 0});
    // Two arrays on one frame: the one with two strings can't be used to find it, even though both
    // are equal, while the one holding just "x" can.
    AddNamedFrame(root, {{"twin", "twin"}, {"x"}});
    e->SetMatrix(Matrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 0, 0}));

    FrameQuery query = 0;
    e->QueryFrame(query, "hand");
    // A new child goes first in its parent's list: root, the twin frame, arm, hand.
    EXPECT_EQ(query, 3u << Entity::FRAMEQUERY_INDEX_SHIFT);
    QvV3d pos;
    e->GetFramePosition(pos, query);
    // The offsets add up along the chain: 10 from the root, 1 from the arm and 2 upward from the
    // hand.
    ExpectNear(pos, {11, 2, 0}, "world position of hand");
    e->GetFrameLocalPosition(pos, query);
    ExpectNear(pos, {1, 2, 0}, "relative to the root");
    QvMatrix m;
    e->GetFrameMatrix(m, query);
    ExpectNear(m.pos, {1, 2, 0}, "frame matrix relative to the root");

    const struct {
        const char* name;
        bool found;
    } names[] = {{"arm", true}, {"hand", true}, {"twin", false}, {"x", true}, {"nobody", false}};
    for (const auto& n : names) EXPECT_EQ(e->HasFrame(n.name), n.found) << n.name;

    // The query still holds index 3 from the earlier lookup. A failed lookup must overwrite it, or
    // the old frame would be used.
    e->QueryFrame(query, "nobody");
    EXPECT_EQ(query, Entity::FRAMEQUERY_OWN);
    e->GetFrameMatrix(m, query);
    ExpectNear(m.pos, {0, 0, 0}, "own-frame query gives the identity");
    ExpectNear(m.right, {1, 0, 0}, "own-frame query gives the identity");

    test::RecordingAssertHandler asserts;
    // The hierarchy has four frames, so index 40 names none. The two getters then differ: the
    // matrix becomes the identity, the position becomes the entity's own.
    e->GetFrameMatrix(m, 40u << Entity::FRAMEQUERY_INDEX_SHIFT);
    ExpectNear(m.pos, {0, 0, 0}, "past the hierarchy: identity");
    e->GetFramePosition(pos, 40u << Entity::FRAMEQUERY_INDEX_SHIFT);
    ExpectNear(pos, {10, 0, 0}, "past the hierarchy: the entity's position");
    EXPECT_EQ(asserts.Expressions(), test::Reported({"query.m_pFrame", "query.m_pFrame"}));
}

TEST_F(EntityTest, BindingPutsTheOwnFrameOnTheParentsFrame) {
    Entity* parent = Make(1);
    Entity* child = Make(2);
    ASSERT_NE(child, nullptr);
    AddNamedFrame(parent->GetFrame(), {{"socket"}}, {0, 0, 3});
    AddNamedFrame(child->GetFrame(), {{"grip"}}, {1, 0, 0});
    parent->SetMatrix(Matrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 0, 0}));
    child->SetMatrix(Matrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}));

    child->BindTo(parent, "socket", "grip");
    ASSERT_TRUE(child->HasBindParent());
    // A tick one past the id is not one that renormalises, so only the binding moves the child
    // here.
    CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{child->GetUID() + 1}), child);
    QvV3d grip;
    child->GetFramePosition(grip, 1u << Entity::FRAMEQUERY_INDEX_SHIFT);  // grip
    ExpectNear(grip, {5, 0, 3}, "grip on the socket");
    // The socket is at (5, 0, 3) and the grip sits 1 along x from the child's root, so the root
    // has to be at 5 - 1 = 4.
    ExpectNear(child->GetPosition(), {4, 0, 3}, "entity offset by the grip");

    child->Unbind();
    EXPECT_FALSE(child->HasBindParent());
    test::RecordingAssertHandler asserts;
    CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{child->GetUID() + 1}), child);
    EXPECT_TRUE(asserts.Expressions().empty()) << "unbound: no binding update";
}

// Without the group or scene manager an entity still lives, moves and dies:
// each missing manager is asserted where it would have been used.
TEST_F(EntityTest, MissingManagersAreAssertedNeverFollowed) {
    groups.reset();
    scene.reset();
    // Declared before the entity is made and still alive at sim.reset(), so it hears the
    // assertions of both creation and destruction.
    test::RecordingAssertHandler asserts;
    Entity* e = Make(1);
    ASSERT_NE(e, nullptr);
    e->SetPosition({1, 0, 0});
    ExpectNear(e->GetPosition(), {1, 0, 0}, "placed");
    sim.reset();
    // In order: joining the entity group, moving the clump, and leaving the groups on destruction.
    EXPECT_EQ(asserts.Expressions(), test::Reported({"groups", "scene", "groups"}));
}

// Without a frame (a clump taken away) every answer is the identity's, after
// the assertion, and placement changes nothing.
TEST_F(EntityTest, AnEntityWithoutAFrameAnswersTheIdentity) {
    Entity* e = Make(1);
    ASSERT_NE(e, nullptr);
    // Kept aside because the entity no longer refers to it after SetClump(nullptr); the last line
    // hands it back.
    QpClump* own = e->GetClump();
    test::RecordingAssertHandler asserts;
    e->SetClump(nullptr);
    EXPECT_EQ(e->GetFrame(), nullptr);
    e->SetPosition({1, 2, 3});
    e->TurnTowards({1, 0, 0}, 0.1f);
    ExpectNear(e->GetPosition(), {0, 0, 0}, "no frame");
    ExpectNear(e->GetAt(), {0, 0, 1}, "no frame");
    EXPECT_EQ(asserts.Expressions().empty(), !test::kReportsChecks);
    // The number of assertions is left open, only their expression is fixed, so an extra matrix
    // access does not break the test.
    for (const std::string& text : asserts.Expressions()) EXPECT_EQ(text, "pMat");
    EXPECT_EQ(e->PlaySound(nullptr), 0u);
    EXPECT_EQ(e->PlaySound("door.emx"), 0u) << "no audio system: nothing plays";
    e->SetClump(own);  // its default clump goes back for destruction
}

}  // namespace
