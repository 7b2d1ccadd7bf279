// The two ragdoll test entities over a toolkit character with the biped's
// twelve bones, a model whose hierarchy frames carry the bones' names, the
// biped's physics data and the first pad.
#include "physics/ragdoll/ragdollbehavior.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/input/inputdevicemanager.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "physics/havokresource.h"
#include "physics/physicsmanager.h"
#include "platform/input/pads.h"
#include "tests/framework/toolkits/animation/animatedfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/physicsdatabuilder.h"
#include "tests/support/ragdollbiped.h"
#include "tests/support/skinnedcube.h"
#include "tools/streamwriter/lebytes.h"
#include "vandre/src/qvstream.h"

namespace {

using namespace PhysicsKit;
using namespace test;

template <typename T>
class OverBiped : public T {
public:
    explicit OverBiped(const AttributePacket* pPacket) : T(pPacket) { this->m_pChrInfo = test::g_character; }
};
using TestRagdollBehavior = OverBiped<RagdollBehavior>;
using TestRagdollBehavior2 = OverBiped<RagdollBehavior2>;

const Guid kBipedData(0x4B, 0, 0, 1);

class RagdollBehaviorTest : public test::AnimatedTest {
protected:
    void SetUp() override {
        AnimatedTest::SetUp();
        if (HasFatalFailure()) return;
        ChrCntl_DestroyNameMaps(test::g_character, &cctHeap);
        test::g_character = BipedCharacter();
        CClassFactory::Register("RagdollBehavior", CreateFromPacket<TestRagdollBehavior>, sizeof(TestRagdollBehavior));
        CClassFactory::Register("RagdollBehavior2", CreateFromPacket<TestRagdollBehavior2>,
                                sizeof(TestRagdollBehavior2));
        ASSERT_NE(PhysicsManager::Create(), nullptr);
        platform::input::ResetPads();
        input = std::make_unique<InputDeviceManager>(true);
        platform::input::InsertPad(0);
        input->Update(0.0f);
        LoadBipedData();
    }
    void TearDown() override {
        for (auto& cube : cubes) delete static_cast<Base*>(cube.first);
        sim.reset();
        for (auto& cube : cubes) cube.second->Release();
        EXPECT_TRUE(CResourceManager::RemoveAll());
        input.reset();
        platform::input::ResetPads();
        PhysicsManager::Destroy();
        AnimatedTest::TearDown();
    }
    // The biped's bones in ragdoll order, parents as its bodies; still
    // clips for the behaviours' animations but "crouch".
    ChrCntl_Character* BipedCharacter() {
        CctCharacterDesc desc;
        CctSkeletonDesc skeleton;
        for (int i = 0; i < 12; ++i) skeleton.bones.push_back({Ragdoll::BoneAnimationName(i, true), test::kBiped[i].parent});
        desc.skeletons.push_back(skeleton);
        ChrCntl_Character* c = CctImageCharacter(&Load(BuildCctCharacter(desc))->image);
        ChrCntl_CreateNameMaps(c, &cctHeap);
        std::vector<CctAnimDesc> anims;
        std::vector<CctNodeDesc> trees;
        std::vector<std::string> states;
        for (const char* name : {"walk", "run", "ragdoll"}) {
            CctAnimDesc anim{name};
            anim.data = CctStillCurves(13)  /* the root motion and each bone */;
            anims.push_back(anim);
            CctNodeDesc clip{22, 0};
            clip.anim = int32_t(trees.size());
            clip.params = {CctF(0.0f), CctF(float(anim.numFrames - 1)), CctF(1.0f)};
            trees.push_back(clip);
            states.push_back(name);
        }
        ChrCntl_BindMotionBank(CctImageMotionBank(&Load(BuildCctMotionBank({states, anims, trees}))->image), c);
        return c;
    }
    void LoadBipedData() {
        std::vector<uint8_t> bytes;
        {
            test::PhysicsDataBuilder builder(test::PhysicsDataBuilder::Format::kBinary, true);
            int joint = 0;
            for (ReferencedObject* o : test::MakeBiped()) {
                if (!o->GetClass().IsA(RigidBody::s_class)) {
                    builder.Object("joint" + std::to_string(joint++), o);
                    continue;
                }
                RigidBody* rb = static_cast<RigidBody*>(o);
                Shape* shape = const_cast<Shape*>(rb->GetCollidable()->GetShape());
                shape->AddReference();
                builder.Object(std::string(rb->GetName()) + "_shape", shape);
                builder.Object(rb->GetName(), rb);
            }
            bytes = builder.Build();
        }
        QvMemoryBlock block = {bytes.data(), uint32_t(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        data = CResourceManager::OnLoadResource("biped", &kBipedData, "HKR", "biped.hkr", stream, uint32_t(bytes.size()));
        QvStreamClose(stream, nullptr);
        ASSERT_NE(data, nullptr);
    }
    // An entity over the biped; a RagdollBehavior gets its model and then
    // the packet that builds its ragdoll (command 1) when `build` is set.
    template <typename T>
    T* Make(const char* className, uint32_t n, bool build = true) {
        test::AttributePacketBuilder b;
        b.Create(className).Instance(Guid(0xB, 0, 0, n)).CreationFlags(1);
        Create(b);
        T* e = Find<T>(Guid(0xB, 0, 0, n));
        if (e == nullptr) return nullptr;
        std::vector<const char*> names;
        for (int i = 0; i < 12; ++i) names.push_back(Ragdoll::BoneAnimationName(i, true));
        auto cube = std::make_unique<test::SkinnedCube>(names);
        EXPECT_TRUE(e->ReplaceClump(cube->clump));
        hierarchy = cube->hierarchy;
        cubes.emplace_back(e, std::move(cube));
        if (build) {
            test::AttributePacketBuilder more;
            // A model that is not loaded first, so the entity keeps the cube.
            more.Section("CSystemCommands").Command(0, GuidBytes(Guid(0x3F, 0, 0, 9)).data(), 16);
            more.Command(0, GuidBytes(kBipedData).data(), 16);
            more.Section("Animated").Command(1, nullptr, 0);
            const std::vector<uint8_t> bytes = more.Build();
            e->HandleAttributes(test::AsPacket(bytes));
        }
        PostSpawn();
        return e;
    }
    // One tick with the buttons of the manager's word held (in its default
    // layout bits 4 to 8 and 10 are the pad's Y, A, X, B, left and right
    // trigger, pressed fully).
    void Frame(uint16_t buttons) {
        namespace pads = platform::input;
        const struct {
            uint16_t bit;
            uint32_t analog;
        } layout[] = {{0x10, pads::kAnalogY}, {0x20, pads::kAnalogA}, {0x40, pads::kAnalogX},
                      {0x80, pads::kAnalogB}, {0x100, pads::kAnalogLeftTrigger}, {0x400, pads::kAnalogRightTrigger}};
        pads::PadState state;
        for (const auto& l : layout)
            if ((buttons & l.bit) != 0) state.analog[l.analog] = 255;
        ASSERT_TRUE(platform::input::SetPadState(0, state));
        Tick();  // the manager reads the pad on the tick, ahead of the entities
        ASSERT_TRUE(input->TestButton(0, buttons, InputDeviceManager::kHeld) || buttons == 0);
    }
    size_t InWorld(const Ragdoll& r) const {
        size_t n = 0;
        for (const RigidBody* rb : r.GetRigidBodies()) n += rb->GetWorld() != nullptr;
        return n;
    }

    std::unique_ptr<InputDeviceManager> input;
    void* data = nullptr;
    std::vector<std::pair<Animated*, std::unique_ptr<test::SkinnedCube>>> cubes;
    QpHAnimHierarchy* hierarchy = nullptr;
    test::RecordingAssertHandler asserts;
};

TEST_F(RagdollBehaviorTest, CommandOneBuildsAnInactiveRagdollFromTheBindPose) {
    auto* plain = Make<TestRagdollBehavior>("RagdollBehavior", 1, false);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetRagdoll(), nullptr);
    Frame(RagdollBehavior::BUTTON_FREE);
    Frame(0);  // released: nothing to switch
    EXPECT_EQ(plain->GetRagdoll(), nullptr);

    auto* e = Make<TestRagdollBehavior>("RagdollBehavior", 2);
    ASSERT_NE(e->GetRagdoll(), nullptr);
    if constexpr (test::kReportsChecks) {
        EXPECT_TRUE(asserts.reports.empty()) << asserts.reports[0].message;
    }
    EXPECT_EQ(e->GetRagdoll()->GetMode(), Ragdoll::MODE_INACTIVE);
    ASSERT_EQ(e->GetRagdoll()->GetRigidBodies().size(), 12u);
    // Its own copies, not the resource's bodies.
    EXPECT_NE(e->GetRagdoll()->FindRigidBody("Biped_Head"), nullptr);
    EXPECT_NE(static_cast<const void*>(e->GetRagdoll()->FindRigidBody("Biped_Head")),
              static_cast<HavokResourceHeader*>(data)->FindObject("Biped_Head"));
}

// Released mode buttons apply in table order, the last one winning; out of
// MODE_INACTIVE the pose is written on the hierarchy's matrices every tick.
TEST_F(RagdollBehaviorTest, ReleasedButtonsSwitchModesInTableOrderAndThePoseFollows) {
    auto* e = Make<TestRagdollBehavior>("RagdollBehavior", 1);
    ASSERT_NE(e->GetRagdoll(), nullptr);
    Ragdoll& r = *e->GetRagdoll();
    QvMatrix* matrices = hierarchy->matrixArray;
    auto markPose = [&] {
        for (int i = 0; i < 12; ++i) matrices[i].pos = {99, 99, 99};
    };
    Frame(RagdollBehavior::BUTTON_FREE);
    EXPECT_EQ(r.GetMode(), Ragdoll::MODE_INACTIVE);  // held only
    markPose();
    Frame(0);
    EXPECT_EQ(r.GetMode(), Ragdoll::MODE_FREE);
    EXPECT_EQ(InWorld(r), 12u);
    std::vector<QsTransform> pose;
    r.GetAnimationPoseInModelSpace(pose);
    ASSERT_GE(pose.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        EXPECT_NEAR(matrices[i].pos.y, pose[size_t(i)].translation.y, 1e-4f) << i;
    }

    Frame(RagdollBehavior::BUTTON_INACTIVE | RagdollBehavior::BUTTON_POWERED | RagdollBehavior::BUTTON_BLENDED);
    Frame(0);
    EXPECT_EQ(r.GetMode(), Ragdoll::MODE_BLENDED);
    Frame(RagdollBehavior::BUTTON_FREE);
    Frame(0);
    ASSERT_EQ(r.GetMode(), Ragdoll::MODE_FREE);
    // Lifted high, the whole ragdoll shows on the model...
    for (RigidBody* rb : r.GetRigidBodies()) {
        Vector4 p = rb->GetPosition();
        p.y += 50.0f;
        rb->SetPositionAndRotation(p, rb->GetRotation());
    }
    auto highest = [&] {
        float y = -1e9f;
        for (int i = 0; i < 12; ++i) y = std::max(y, matrices[i].pos.y);
        return y;
    };
    Frame(0);
    EXPECT_GT(highest(), 40.0f);
    // ...and once it has left the world the model has the toolkit's pose again.
    Frame(RagdollBehavior::BUTTON_INACTIVE);
    Frame(0);
    EXPECT_EQ(r.GetMode(), Ragdoll::MODE_INACTIVE);
    EXPECT_EQ(InWorld(r), 0u);
    markPose();
    Frame(0);
    EXPECT_LT(highest(), 40.0f);
}

TEST_F(RagdollBehaviorTest, PushHitsTheShoulderAndChestAtTheirMidpointAndSkipsOneDrive) {
    auto* e = Make<TestRagdollBehavior>("RagdollBehavior", 1);
    ASSERT_NE(e->GetRagdoll(), nullptr);
    Ragdoll& r = *e->GetRagdoll();
    Frame(RagdollBehavior::BUTTON_BLENDED);
    Frame(0);
    ASSERT_EQ(r.GetMode(), Ragdoll::MODE_BLENDED);
    RigidBody* arm = r.FindRigidBody("Biped_R_UpperArm");
    RigidBody* chest = r.FindRigidBody("Biped_Spine1");
    const Vector4 armBefore = arm->GetLinearVelocity();
    const Vector4 chestBefore = chest->GetLinearVelocity();
    e->PushTest();
    // 5000 down on each: its mass (x 10) gives the change of velocity.
    EXPECT_NEAR(arm->GetLinearVelocity().y - armBefore.y, -5000.0f / arm->GetMass(), 1e-2f);
    EXPECT_NEAR(chest->GetLinearVelocity().y - chestBefore.y, -5000.0f / chest->GetMass(), 1e-2f);
    // Off the midpoint's line each turns about the other's side.
    EXPECT_NE(arm->GetAngularVelocity().z, 0.0f);
    const struct {
        const char* body;
        float gain;
    } gains[] = {{"Biped_R_UpperArm", 0.0f}, {"Biped_Spine1", 0.0f}, {"Biped_R_ForeArm", 0.75f},
                 {"Biped_Head", 0.5f}, {"Biped_L_UpperArm", 1.0f}};
    const auto& table = r.GetBlendedRagdoll()->GetGains();
    for (const auto& g : gains) {
        const int bone = r.GetRigidBodyBoneIndex(r.FindRigidBody(g.body));
        ASSERT_GE(bone, 0) << g.body;
        EXPECT_EQ(table[size_t(bone)].gains[0], g.gain) << g.body;
        EXPECT_EQ(table[size_t(bone)].gains[1], g.gain) << g.body;
    }
    // The push button presses it too, once per press.
    const float chestY = chest->GetLinearVelocity().y;
    Frame(RagdollBehavior::BUTTON_PUSH);
    EXPECT_LT(chest->GetLinearVelocity().y, chestY);
}

// The source answers from the view's bone matrices (translation in the
// fourth row, axes in the first three) and the model's skeleton.
TEST_F(RagdollBehaviorTest, TheSourceReadsTheViewsMatricesAndSkeleton) {
    auto* e = Make<TestRagdollBehavior2>("RagdollBehavior2", 1, false);
    ASSERT_NE(e, nullptr);
    AnimViewInfo* view = e->GetAnimViewInfo();
    ASSERT_NE(view->boneMatrices, nullptr);
    RagdollCctAnimationSource source(view);
    EXPECT_EQ(source.GetBoneCount(), 12);
    EXPECT_EQ(source.GetParentBone(0, -1), -1);
    EXPECT_EQ(source.GetParentBone(5, -1), 4);  // the head on the chest
    EXPECT_EQ(source.FindBone(Ragdoll::BoneAnimationName(7, true)), 7);
    EXPECT_EQ(source.FindBone("tail"), -1);
    // Bone 5 turned a quarter round z and placed at (1, 2, 3); the chest at (1, 0, 3).
    const float turned[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    std::copy(turned, turned + 16, view->boneMatrices[5].m);
    const float chest[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 3, 1};
    std::copy(chest, chest + 16, view->boneMatrices[4].m);
    Vector4 p, v;
    Rotation rot;
    source.GetBoneTransform(5, p, rot);
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.y, 2.0f);
    EXPECT_EQ(p.w, 0.0f);
    EXPECT_EQ(rot.col[0].y, 1.0f);  // x goes to y
    EXPECT_EQ(rot.col[1].x, -1.0f);
    source.GetBoneVector(5, v);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(source.GetBoneLength(5), 2.0f);
    EXPECT_EQ(source.GetBoneLength(0), 0.0f);
    source.Prepare();  // back to the bind pose
    source.GetBonePosition(5, p);
    EXPECT_EQ(p.y, 0.0f);
}

// An animated entity whose packet holds ragdoll data gets the view's ragdoll
// with the custom node's callbacks; outside that node it stays out of the
// world, and it goes with the entity.
TEST_F(RagdollBehaviorTest, ACharacterWithRagdollDataGetsTheViewsRagdoll) {
    test::AttributePacketBuilder b;
    b.Create("RagdollBehavior2").Instance(Guid(0xB, 0, 0, 7)).CreationFlags(1);
    b.Section("CSystemCommands").Command(0, GuidBytes(kBipedData).data(), 16);
    Create(b);
    auto* e = Find<TestRagdollBehavior2>(Guid(0xB, 0, 0, 7));
    ASSERT_NE(e, nullptr);
    AnimViewInfo* view = e->GetAnimViewInfo();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->m_Ragdoll, nullptr);
    EXPECT_EQ(view->customEvaluate, &RagdollPoseCallback);
    EXPECT_EQ(view->customLength, &RagdollLengthCallback);
    EXPECT_EQ(view->m_Ragdoll->GetRigidBodies().size(), 12u);
    PostSpawn();
    view->m_Ragdoll->SetMode(Ragdoll::MODE_FREE);
    Frame(0);  // no node played it
    EXPECT_EQ(view->m_Ragdoll->GetMode(), Ragdoll::MODE_INACTIVE);
    EXPECT_EQ(InWorld(*view->m_Ragdoll), 0u);
    delete static_cast<Base*>(e);  // the ragdoll with it (the leak check sees the rest)
}

// One animation at most per tick, first in chain order; a missing one only
// asserts and keeps what plays.
TEST_F(RagdollBehaviorTest, SecondBehaviourPlaysTheFirstPressedAnimationOfItsChain) {
    auto* e = Make<TestRagdollBehavior2>("RagdollBehavior2", 1, false);
    ASSERT_NE(e, nullptr);
    const struct {
        uint16_t buttons;
        const char* playing;
        const char* assertion;
    } cases[] = {
        {0x20 | 0x10 | 0x80, "ragdoll", nullptr},
        {0x10 | 0x80 | 0x40, "walk", nullptr},
        {0x80 | 0x40, "run", nullptr},
        {0x40, "run", "SetAnimation( \"crouch\" )"},
    };
    // The missing "crouch" is told by the play itself, then by the behaviour.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.playing);
        asserts.reports.clear();
        Frame(0);
        Frame(c.buttons);
        EXPECT_TRUE(e->IsAnimPlaying(c.playing));
        if constexpr (!test::kReportsChecks) continue;
        if (c.assertion == nullptr) {
            EXPECT_TRUE(asserts.reports.empty());
        } else {
            ASSERT_EQ(asserts.Expressions().size(), 2u);
            EXPECT_EQ(asserts.reports[0].message, std::string("Error: state crouch doesn't exist in asset ") +
                                                      ChrCntl_GetAssetName(e->GetAnimViewInfo()) + ".\n");
            EXPECT_EQ(asserts.Expressions()[1], c.assertion);
        }
    }
}

}  // namespace
