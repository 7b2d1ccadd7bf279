// The animated entity over real entities and the character toolkit: the
// initial animation, update control, animation events, frame queries and
// the rebuilt views of a new model.
#include "framework/toolkits/animation/animated.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/hash.h"
#include "physics/collisionfilter.h"
#include "physics/havokresource.h"
#include "physics/physicsbinding.h"
#include "physics/physicsmanager.h"
#include "physics/physicsproperty.h"
#include "physics/rayquery.h"
#include "physics/zubinding.h"
#include "tests/support/configuration.h"
#include "tests/support/physicsdatabuilder.h"
#include "tests/framework/toolkits/animation/animatedfixture.h"
#include "framework/toolkits/world/clumphelper.h"
#include "pyra/src/vfxhandle.h"
#include "tests/pyra/src/pyrafixture.h"
#include "tests/support/skinnedcube.h"
#include "framework/core/graphics/objecthandle.h"
#include "framework/core/graphics/wrinklemap.h"
#include "vandre/src/qvcamera.h"
#include "vandre/world/qpclump.h"

namespace {

using test::AnimatedTest;
using test::TestAnimated;

TEST_F(AnimatedTest, InitialAnimationHookSeesTheNameThenNullOnceOrNullOnceWhenMissing) {
    test::RecordingAssertHandler asserts;
    TestAnimated* missing = MakeAnimated(1, "fly");
    EXPECT_EQ(asserts.Messages(), test::Reported({"Error: state fly doesn't exist in asset UNKNOWN.\n"}));
    TestAnimated* wave = MakeAnimated(2, "wave");
    ASSERT_NE(missing, nullptr);
    ASSERT_NE(wave->GetAnimViewInfo(), nullptr);
    EXPECT_EQ(missing->log, "null ");
    EXPECT_FALSE(missing->IsPlayingInitialAnim());
    EXPECT_EQ(wave->log, "wave ");
    EXPECT_TRUE(wave->IsPlayingInitialAnim());
    PostSpawn();
    EXPECT_TRUE(wave->IsLinkedToMsg(iMsgRunningTick));
    EXPECT_FALSE(wave->IsLinkedToMsg(iMsgPostSpawnInitialize));
    for (int i = 0; i < 8; ++i) Tick();
    EXPECT_EQ(wave->log, "wave ");
    for (int i = 0; i < 3; ++i) Tick();
    EXPECT_EQ(wave->log, "wave null ");
    EXPECT_EQ(missing->log, "null ");
}

TEST_F(AnimatedTest, UpdateControlHasOneOwnerAndRestoresRadiiAndTheTick) {
    TestAnimated* a = MakeAnimated(1);
    QpAtomic* shown = QpAtomicCreate();
    QpAtomic* hidden = QpAtomicCreate();
    QpAtomicSetFlags(shown, qpATOMICRENDER);
    QpAtomicSetFlags(hidden, 0);
    QpClumpAddAtomic(a->GetClump(), shown);
    QpClumpAddAtomic(a->GetClump(), hidden);
    QpAtomicGetBoundingSphere(shown)->radius = 1.5f;
    QpAtomicGetBoundingSphere(hidden)->radius = 2.0f;
    PostSpawn();
    int owner = 0, other = 0;
    EXPECT_TRUE(a->TakeUpdateControl(&owner));
    EXPECT_FALSE(a->TakeUpdateControl(&other));
    EXPECT_EQ(a->GetUpdateOwner(), &owner);
    EXPECT_FALSE(a->IsLinkedToMsg(iMsgRunningTick));
    EXPECT_EQ(QpAtomicGetBoundingSphere(shown)->radius, 96.0f);
    EXPECT_EQ(QpAtomicGetBoundingSphere(hidden)->radius, 2.0f);
    EXPECT_FALSE(a->ReleaseUpdateControl(&other));
    EXPECT_TRUE(a->ReleaseUpdateControl(&owner));
    EXPECT_EQ(QpAtomicGetBoundingSphere(shown)->radius, 1.5f);
    EXPECT_EQ(a->GetLinkPriority(iMsgRunningTick), uint32_t{Animated::kTickPriority});
}

// A post-spawn passed on again (derived entities and sequences do) keeps the
// one tick link, even while another owner drives the update, so going leaves
// no link behind.
TEST_F(AnimatedTest, ASecondPostSpawnKeepsOneTickLink) {
    TestAnimated* a = MakeAnimated(1);
    TestAnimated* driven = MakeAnimated(2);
    PostSpawn();
    int owner = 0;
    ASSERT_TRUE(driven->TakeUpdateControl(&owner));
    test::RecordingAssertHandler asserts;
    for (TestAnimated* e : {a, driven}) CEventHandler::SendMsgToEventHandler(CMsg(iMsgPostSpawnInitialize, 0), e);
    EXPECT_FALSE(driven->IsLinkedToMsg(iMsgRunningTick));
    ASSERT_TRUE(driven->ReleaseUpdateControl(&owner));
    for (TestAnimated* e : {a, driven}) {
        EXPECT_FALSE(e->IsLinkedToMsg(iMsgPostSpawnInitialize));
        e->UnLinkMsg(iMsgRunningTick);
        EXPECT_FALSE(e->IsLinkedToMsg(iMsgRunningTick));
    }
    // Linked again once, then gone: nothing is left for the handler to find.
    a->LinkMsg(iMsgRunningTick, nullptr, Animated::kTickPriority);
    delete static_cast<Base*>(a);
    EXPECT_TRUE(asserts.reports.empty()) << asserts.reports.front().message;
}

// The toolkit's event reaches only the playing entity; its attach point is
// resolved to a locator index.
TEST_F(AnimatedTest, AnimationEventsBecomeEffectsOnTheirOwnEntityOnly) {
    TestAnimated* a = MakeAnimated(1);
    TestAnimated* b = MakeAnimated(2);
    PostSpawn();
    ASSERT_TRUE(a->SetAnimation("wave", false, false));
    for (int i = 0; i < 12; ++i) Tick();
    const std::vector<Pyra::ByNameCall>& calls = Pyra::GetByNameCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_STREQ(calls[0].name, "spark");
    EXPECT_EQ(calls[0].owner, a);
    EXPECT_EQ(calls[0].attachIndex, 1);
    (void)b;
}

TEST_F(AnimatedTest, EventBlocksOfTheWrongShapeAssertAndDoNothing) {
    TestAnimated* a = MakeAnimated(1);
    CEventId vfxPlay, audioPlay, vfxStop;
    CEventHandler::RegisterMsg(vfxPlay, "vfx: play", "ChrCntl_EventParamBlock*");
    CEventHandler::RegisterMsg(vfxStop, "vfx: stop", "ChrCntl_EventParamBlock*");
    CEventHandler::RegisterMsg(audioPlay, "audio: play", "ChrCntl_EventParamBlock*");
    ChrCntl_EventParam params[2] = {};
    params[0].type = CHRCNTL_EVENT_PARAM_STRING;
    params[0].value.s = "spark";
    params[1].type = CHRCNTL_EVENT_PARAM_STRING;
    params[1].value.s = nullptr;
    ChrCntl_EventParamBlock block{2, -1, -1, params};
    CEventHandler::SendMsgToEventHandler(CMsg(vfxPlay, &block), a);
    ASSERT_EQ(Pyra::GetByNameCalls().size(), 1u);
    EXPECT_EQ(Pyra::GetByNameCalls()[0].attachIndex, -1);

    test::RecordingAssertHandler asserts;
    ChrCntl_EventParamBlock one{1, -1, -1, params};
    CEventHandler::SendMsgToEventHandler(CMsg(vfxPlay, &one), a);
    params[0].value.s = nullptr;
    CEventHandler::SendMsgToEventHandler(CMsg(vfxPlay, &block), a);
    CEventHandler::SendMsgToEventHandler(CMsg(audioPlay, &block), a);
    params[0].type = CHRCNTL_EVENT_PARAM_INT;
    CEventHandler::SendMsgToEventHandler(CMsg(audioPlay, &block), a);
    EXPECT_EQ(asserts.Expressions().size(), test::Reported(4));
    EXPECT_EQ(Pyra::GetByNameCalls().size(), 1u);
    // Stopping an effect the effect system does not know is a warning.
    params[0] = {CHRCNTL_EVENT_PARAM_STRING, {}};
    params[0].value.s = "spark";
    CEventHandler::SendMsgToEventHandler(CMsg(vfxStop, &block), a);
    ASSERT_EQ(asserts.reports.size(), test::Reported(5));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[4].message, "Stop_ByName cannot find init");
    }
    EXPECT_EQ(Pyra::GetByNameCalls().size(), 1u);
    for (CEventId* id : {&vfxPlay, &vfxStop, &audioPlay}) CEventHandler::UnRegisterMsg(*id);
}

// Bones before locators; unresolved references give identity, the entity's
// matrix, zero and "?".
TEST_F(AnimatedTest, FrameQueriesResolveBonesBeforeLocators) {
    TestAnimated* a = MakeAnimated(1);
    ASSERT_NE(a->GetAnimViewInfo(), nullptr);
    struct Case {
        const char* name;
        FrameQuery ref;
    };
    for (const Case& c : {Case{"head", Ref(1, true)}, Case{"root", Ref(0, true)}, Case{"muzzle", Ref(1, false)},
                          Case{"nope", kUnresolved}}) {
        FrameQuery ref = 0xFFFF;
        a->QueryFrame(ref, c.name);
        EXPECT_EQ(ref, c.ref) << c.name;
        EXPECT_EQ(a->HasFrame(c.name), c.ref != kUnresolved) << c.name;
        a->ResolveAttachPoint(ref, ChrCntl_NameHash(c.name));
        EXPECT_EQ(ref, c.ref) << c.name;
    }
    QvV3d placed = {5.0f, 0.0f, 0.0f};
    a->SetPosition(placed);
    QvMatrix m;
    a->GetFrameMatrix(m, kUnresolved);
    EXPECT_EQ(m.pos.x, 0.0f);
    EXPECT_EQ(m.right.x, 1.0f);
    a->GetFrameMatrixOrthoNormal(m, kUnresolved);
    EXPECT_EQ(m.pos.x, 5.0f);
    QvV3d p = {9.0f, 9.0f, 9.0f};
    a->GetFrameLocalPosition(p, kUnresolved);
    EXPECT_EQ(p.x, 0.0f);
    a->GetFrameLocalPosition(p, Ref(1, false));
    EXPECT_EQ(p.z, 2.0f);
    a->GetFramePosition(p, Ref(1, false));
    EXPECT_EQ(p.x, 5.0f);
    char name[16];
    a->GetLocatorName(name, kUnresolved);
    EXPECT_STREQ(name, "?");
    char expected[16];
    std::snprintf(expected, sizeof(expected), "%x", ChrCntl_NameHash("muzzle"));
    a->GetLocatorName(name, Ref(1, false));
    EXPECT_STREQ(name, expected);
    FrameQuery boneRef = 0;
    a->GetDefaultFrameQuery(boneRef, Ref(0, false));
    EXPECT_EQ(boneRef, Ref(1, false));  // the locator's bone as index

    test::RecordingAssertHandler asserts;
    a->GetFrameMatrix(m, Ref(7, true));
    EXPECT_EQ(m.right.x, 1.0f);
    a->GetFrameLocalPosition(p, Ref(9, false));
    EXPECT_EQ(p.z, 0.0f);
    EXPECT_EQ(asserts.Expressions().size(), test::Reported(2));
}

TEST_F(AnimatedTest, FramesEnumerateBonesThenLocators) {
    TestAnimated* a = MakeAnimated(1);
    uint32_t id = 0;
    FrameQuery ref = 0;
    std::vector<uint32_t> ids;
    for (bool more = a->LookupFrameName(id, ref); more; more = a->LookupNextFrameName(id, ref)) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{ChrCntl_NameHash("root"), ChrCntl_NameHash("head"), ChrCntl_NameHash("head"),
                                          ChrCntl_NameHash("muzzle")}));
    EXPECT_EQ(ref, kUnresolved);
    EXPECT_EQ(id, 0u);
    EXPECT_FALSE(a->LookupNextFrameName(id, ref));
}

// A name the character lacks plays nothing and is told once, by name; an
// empty name asks for nothing and is not a fault.
TEST_F(AnimatedTest, AMissingAnimationIsToldByName) {
    test::RecordingAssertHandler asserts;
    TestAnimated* a = MakeAnimated(1);
    PostSpawn();
    ASSERT_NE(a->GetAnimViewInfo(), nullptr);
    EXPECT_FALSE(a->SetAnimation("nosuchclip", true, false));
    EXPECT_EQ(asserts.Messages(),
              test::Reported({std::string("Error: state nosuchclip doesn't exist in asset ") +
                              ChrCntl_GetAssetName(a->GetAnimViewInfo()) + ".\n"}));
    asserts.reports.clear();
    EXPECT_FALSE(a->SetAnimation("", true, false));
    EXPECT_FALSE(a->SetAnimation(nullptr, true, false));
    EXPECT_TRUE(asserts.reports.empty());
    EXPECT_TRUE(a->SetAnimation("walk", true, false));
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(AnimatedTest, WithoutAViewOperationsAnswerNeutralValues) {
    ChrCntl_Character* keep = test::g_character;
    test::g_character = nullptr;
    TestAnimated* a = MakeAnimated(1);
    test::g_character = keep;
    ASSERT_EQ(a->GetAnimViewInfo(), nullptr);
    EXPECT_FALSE(a->SetAnimation("walk", true, false));
    EXPECT_FALSE(a->PlayAnimByIndex(1, false, false));
    EXPECT_FALSE(a->IsAnimDone());
    const ChrCntl_ModifierTransform turn{};
    EXPECT_FALSE(a->AddBoneModifier(&turn, 0, 0));
    EXPECT_FALSE(a->RemoveBoneModifier(&turn));
    EXPECT_EQ(a->GetAnimSpeed(), 1.0f);
    EXPECT_EQ(a->GetRootMotionScale(), 1.0f);
    EXPECT_EQ(a->GetAnimTimeInCycle(), 0.0f);
    EXPECT_STREQ(a->GetSecondaryAnimName(3), "none");
    FrameQuery ref = 0;
    a->ResolveAttachPoint(ref, ChrCntl_NameHash("head"));
    EXPECT_EQ(ref, kUnresolved);
    EXPECT_FALSE(a->HasAttachPoint(ChrCntl_NameHash("head")));
}

TEST_F(AnimatedTest, PlayingSecondarySlotsAndBoneModifiers) {
    TestAnimated* a = MakeAnimated(1);
    a->CreateSecondaryAnimViewInfo(2);
    PostSpawn();
    EXPECT_TRUE(a->PlaySecondaryAnim("wave", 1, 0, true, true));
    EXPECT_TRUE(a->IsSecondaryAnimPlaying("wave", 1));
    EXPECT_TRUE(a->IsSecondarySlotBusy(1));
    EXPECT_FALSE(a->IsSecondarySlotBusy(0));
    // Done after its ten frames, it fades out over 0.3 s and ends.
    for (int i = 0; i < 10; ++i) Tick();
    EXPECT_TRUE(a->IsSecondaryAnimDone(1));
    EXPECT_TRUE(a->IsSecondarySlotBusy(1));
    for (int i = 0; i < 30; ++i) Tick();
    EXPECT_FALSE(a->IsSecondarySlotBusy(1));
    // A stop while the slot fades out lets the fade go on to its end,
    // 0.3 s after the first stop, rather than begin it again.
    EXPECT_TRUE(a->PlaySecondaryAnim("walk", 0, 0, false, false));
    EXPECT_FALSE(a->IsSecondarySlotStopping(0));
    a->StopSecondaryAnim(0);
    for (int i = 0; i < 12; ++i) Tick();
    EXPECT_TRUE(a->IsSecondarySlotStopping(0));
    a->StopSecondaryAnim(0);
    for (int i = 0; i < 8; ++i) Tick();
    EXPECT_FALSE(a->IsSecondarySlotBusy(0));
    EXPECT_FALSE(a->IsSecondarySlotStopping(0));
    EXPECT_TRUE(a->SetAnimation("walk", true, false));
    EXPECT_TRUE(a->IsAnimPlaying("walk"));
    EXPECT_TRUE(a->IsAnimLooping());
    const ChrCntl_ModifierTransform turn{};
    EXPECT_TRUE(a->AddBoneModifier(&turn, 1, 5));
    EXPECT_EQ(ChrCntl_GetNumBoneModifiers(a->GetAnimViewInfo()), 1);
    EXPECT_TRUE(a->RemoveBoneModifier(&turn));
    EXPECT_EQ(ChrCntl_GetNumBoneModifiers(a->GetAnimViewInfo()), 0);
}

// A character's physics data binds capsules to its bones in mode 0. The
// binding callback makes the binding the entity's and initialises it, the
// tick updates it, and a ray at the character hits a capsule whose bone the
// binding names.
TEST_F(AnimatedTest, ABoundCharactersCapsulesAnswerRaysWithTheirBones) {
    PhysicsManager* manager = PhysicsManager::Create();
    ASSERT_NE(manager, nullptr);
    using PhysicsKit::Transform;
    auto entry = [](const char* shape, const char* bone, uint32_t flags, float x, float y) {
        BindingEntry e{CommonHash(shape), CommonHash(bone), flags, 0, Transform::Identity()};
        e.transform.translation = {x, y, 0, 1};
        return e;
    };
    std::vector<BindingEntry> entries = {entry("cull", "root", PhysicsBinding::kEntryCullingVolume, 0, 0),
                                         entry("torso", "root", 0, 0, 1.0f), entry("skull", "head", 0, 0.8f, 1.7f)};
    std::sort(entries.begin(), entries.end(),
              [](const BindingEntry& x, const BindingEntry& y) { return x.boundNameHash < y.boundNameHash; });
    std::vector<uint8_t> bytes;
    {
        test::PhysicsDataBuilder data(test::PhysicsDataBuilder::Format::kBinary, true);
        data.Object("torso", new PhysicsKit::CapsuleShape({0, -0.4f, 0, 0}, {0, 0.4f, 0, 0}, 0.3f));
        data.Object("skull", new PhysicsKit::CapsuleShape({0, -0.1f, 0, 0}, {0, 0.1f, 0, 0}, 0.15f));
        data.Box("cull", {2, 3, 2, 0});
        data.Binding("binding", entries);
        bytes = data.Build();
    }
    HavokResourceHeader* resource = test::LoadPhysicsResource(bytes, "HKO");
    ASSERT_NE(resource, nullptr);

    TestAnimated* a = MakeAnimated(1);
    a->SetPosition({5, 0, 0});
    PhysicsBinding* binding =
        PhysicsBinding::CreateFromResource(a, a->GetAnimViewInfo(), resource, PhysicsBinding::MODE_SUB_SHAPES, 14);
    ASSERT_NE(binding, nullptr);
    EXPECT_FALSE(a->IsPhysical());
    auto* callback = new AnimatedBindingCallback(a, binding);
    EXPECT_TRUE(a->IsPhysical());
    EXPECT_TRUE(binding->IsInitialized());
    EXPECT_EQ(binding->GetFilterInfo() >> 16, a->GetCollisionId() & 0xFFFu);
    PostSpawn();
    Tick();

    PhysicsKit::WorldRayCastOutput out;
    RayQuery ray(QvV3d{5.8f, 5, 0}, QvV3d{5.8f, -5, 0}, CollisionFilter::MakeFilterInfo(14, 0, 0));
    manager->GetWorld()->CastRay(ray, out);
    ASSERT_TRUE(out.HasHit());
    EXPECT_EQ(PhysicsProperty::GetEntityFromCollidable(out.rootCollidable), a);
    const PhysicsKit::Shape* hit = PhysicsBinding::GetBoundShape(out.rootCollidable, out.shapeKey);
    EXPECT_EQ(hit, resource->FindObject("skull"));
    EXPECT_NEAR(out.hitFraction, (5.0f - 1.95f) / 10.0f, 1e-3f);
    uint32_t bone = 0;
    binding->GetBoneInfoForObject(bone, hit);
    EXPECT_EQ(bone, Ref(1, true)) << "the head";
    delete callback;
    EXPECT_FALSE(a->IsPhysical());
    EXPECT_EQ(a->GetPhysicsBinding(), nullptr);
    EXPECT_TRUE(manager->GetWorld()->GetPhantoms().empty());
    EXPECT_TRUE(test::UnloadPhysicsResource("HKO", resource));
    PhysicsManager::Destroy();
}

TEST_F(AnimatedTest, ReplaceClumpClonesTheFrameAndRebuildsEverySecondaryView) {
    TestAnimated* a = MakeAnimated(1);
    a->CreateSecondaryAnimViewInfo(2);
    const AnimViewInfo* before = a->GetAnimViewInfo();
    EXPECT_FALSE(a->ReplaceClump(nullptr));
    QpClump* model = QpClumpCreate();
    ASSERT_TRUE(a->ReplaceClump(model));
    EXPECT_NE(QpClumpGetFrame(model), nullptr);
    EXPECT_EQ(a->GetClump(), model);
    ASSERT_NE(a->GetAnimViewInfo(), nullptr);
    EXPECT_EQ(a->GetAnimViewInfo()->clump, model);
    EXPECT_NE(SecondaryAnim_GetViewInfo(a->GetAnimViewInfo(), 1), nullptr);
    EXPECT_EQ(SecondaryAnim_GetViewInfo(a->GetAnimViewInfo(), 2), nullptr);
    (void)before;
    delete static_cast<Base*>(a);
    QpClumpDestroy(model);
}

// Played with its root taken, a clip's root motion moves the entity along
// its own axes; played without, applying it does nothing.
TEST_F(AnimatedTest, RootMotionMovesTheEntityAlongItsOwnAxes) {
    TestAnimated* a = MakeAnimated(1);
    PostSpawn();
    QvMatrix turned;
    QvMatrixSetIdentity(&turned);
    turned.right = {0, 0, -1};
    turned.at = {1, 0, 0};
    a->SetOrientation(turned);
    a->SetPosition({5, 0, 0});
    ASSERT_TRUE(a->SetAnimation("stride", false, false));
    Tick();
    a->ApplyRootMotion();
    EXPECT_EQ(a->GetPosition().x, 5.0f);

    ASSERT_TRUE(a->SetAnimation("stride", false, true));
    Tick();  // one frame at 59.94 frames a second
    a->ApplyRootMotion();
    const QvV3d at = a->GetPosition();
    EXPECT_NEAR(at.x, 5.0f, 1e-3f);
    EXPECT_NEAR(at.z, -1.0f, 1e-3f);
    EXPECT_NEAR(a->GetMatrix()->right.z, -1.0f, 1e-3f);  // the stored rotation is quantised
}

// The new model's skin hierarchy takes the skin's default pose, drives the
// frames and becomes the skinned atomic's hierarchy; its atomics' geometry
// holds the new view until the view goes.
TEST_F(AnimatedTest, ReplaceClumpSetsUpTheSkinHierarchyAndGivesTheAtomicsTheView) {
    TestAnimated* a = MakeAnimated(1);
    test::SkinnedCube cube;
    QpClump* model = cube.clump;
    QpHAnimHierarchy* hierarchy = cube.hierarchy;

    ASSERT_TRUE(a->ReplaceClump(model));
    EXPECT_NEAR(hierarchy->matrixArray[0].pos.y, -2.0f, 1e-6f);
    EXPECT_EQ(QpHAnimHierarchyGetFlags(hierarchy) & 0x3000u, 0x3000u);
    EXPECT_EQ(QpSkinAtomicGetHAnimHierarchy(cube.atomic), hierarchy);
    ASSERT_NE(a->GetAnimViewInfo(), nullptr);
    EXPECT_EQ(QpGeometryGetAnimViewInfoForClump(QpAtomicGetGeometry(cube.atomic), model), a->GetAnimViewInfo());

    delete static_cast<Base*>(a);
    EXPECT_EQ(QpGeometryGetAnimViewInfoForClump(QpAtomicGetGeometry(cube.atomic), model), nullptr);
    cube.Release();
}

// A bound character's view and its clump each take an id of the handle
// table; the character's end and the clump's give both back, so characters
// made and ended one after another leave the table as it was.
TEST_F(AnimatedTest, CharactersBoundAndEndedLeaveTheHandleTableAsItWas) {
    const uint32_t before = ObjectHandleCount();
    for (uint32_t n = 1; n <= 4; ++n) {
        TestAnimated* a = MakeAnimated(n);
        test::SkinnedCube cube;
        ASSERT_TRUE(a->ReplaceClump(cube.clump));
        ASSERT_NE(QpGeometryGetAnimViewInfoForClump(QpAtomicGetGeometry(cube.atomic), cube.clump), nullptr);
        EXPECT_EQ(ObjectHandleCount(), before + 2) << n;
        delete static_cast<Base*>(a);
        EXPECT_EQ(ObjectHandleCount(), before + 1) << n;
        cube.Release();
        EXPECT_EQ(ObjectHandleCount(), before) << n;
    }
}

// End to end: the character plays and blends into a new state, moves by its
// root, writes its model's hierarchy every tick, and a slot laid over it
// sends its events and leaves the movement as it was.
TEST_F(AnimatedTest, ACharacterPlaysMovesAndDrivesItsModelWithASlotOverIt) {
    TestAnimated* a = MakeAnimated(1);
    // Frames named after the bones "root" and "head", node identifiers 0, 1.
    test::SkinnedCube cube({"root", "head"});
    ASSERT_TRUE(a->ReplaceClump(cube.clump));
    a->CreateSecondaryAnimViewInfo(1);
    PostSpawn();
    AnimViewInfo* view = a->GetAnimViewInfo();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->boneNodeId[1], 1);
    QvMatrix* nodes = cube.hierarchy->matrixArray;
    EXPECT_NEAR(nodes[1].pos.y, -2.0f, 1e-5f);

    ASSERT_TRUE(a->SetAnimation("walk", false, false));
    Tick();
    ASSERT_TRUE(a->SetAnimation("stride", true, true));  // through a blend
    const ChrCntl_StateHistory& last = view->stateHistory[(view->historyIndex + 7) % 8];
    EXPECT_EQ(last.hasTransition, 1);
    EXPECT_TRUE(a->IsAnimPlaying("stride"));
    ASSERT_TRUE(a->PlaySecondaryAnim("wave", 0, 1, true, true));

    a->SetPosition({0, 0, 0});
    float walked = 0.0f;
    for (int i = 0; i < 12; ++i) {
        nodes[1].pos = {9, 9, 9};
        Tick();
        EXPECT_EQ(nodes[1].pos.y, 0.0f) << i;  // written again this tick
        a->ApplyRootMotion();
        walked += view->rootMotion.translation.x;
    }
    // Stride moves one unit a frame; with its root taken, the blend from
    // walk moves by it from the start.
    const float moved = a->GetPosition().x;
    EXPECT_GT(moved, 5.0f);
    EXPECT_LE(moved, 12.01f);
    const std::vector<Pyra::ByNameCall>& calls = Pyra::GetByNameCalls();
    ASSERT_EQ(calls.size(), 1u);  // the slot's wave
    EXPECT_EQ(calls[0].owner, a);

    // The same ticks without the slot move the character just as far.
    TestAnimated* b = MakeAnimated(2);
    PostSpawn();
    ASSERT_TRUE(b->SetAnimation("walk", false, false));
    Tick();
    ASSERT_TRUE(b->SetAnimation("stride", true, true));
    float alone = 0.0f;
    for (int i = 0; i < 12; ++i) {
        Tick();
        alone += b->GetAnimViewInfo()->rootMotion.translation.x;
    }
    EXPECT_EQ(alone, walked);

    delete static_cast<Base*>(a);
    cube.Release();
}

using AnimatedEffectsTest = test::PyraTestOn<test::AnimatedTest>;

// Going, an animated entity stops the effects attached to it, on any bone,
// and leaves other entities' effects running.
TEST_F(AnimatedEffectsTest, GoingTheEntityStopsEveryEffectAttachedToIt) {
    TestAnimated* a = MakeAnimated(1);
    TestAnimated* b = MakeAnimated(2);
    test::InitWriter w;
    w.Event(w.Effect(test::kTypeA, 0, 0, 4), 0, 0.0f);
    VFXInit* init = Patched(w.Flags(kVFXInitFlag_AlwaysUpdate));
    VFXHandle onA[2] = {VFXSpawn(init, nullptr, 0, a, 0), VFXSpawn(init, nullptr, 0, a, 1)};
    VFXHandle onB = VFXSpawn(init, nullptr, 0, b, 1);
    ASSERT_FALSE(onA[0].IsNull() || onA[1].IsNull() || onB.IsNull());
    delete static_cast<Base*>(a);
    for (VFXHandle& h : onA) EXPECT_NE(h.Get()->flags & kSeqFlag_Stopped, 0u);
    EXPECT_EQ(onB.Get()->flags & kSeqFlag_Stopped, 0u);
}

}  // namespace
