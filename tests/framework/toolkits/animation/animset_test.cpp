// The animation set over a started engine: a one-bone skinned cube, and
// one-node animations registered as resources.
#include "framework/toolkits/animation/animset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/resourcemanager/resourcemanager.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/support/skinnedcube.h"
#include "tests/vandre/qvstartedengine.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "tools/streamwriter/lebytes.h"
#include "vandre/plugin/hanim/stdkey.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/world/qpworld.h"

namespace {

// Keyframes at 0 and the duration for each of `nodes` nodes; a one-node
// hierarchy only takes one with a single node.
QzAnimAnimation* NodeAnimation(float duration, int32_t nodes = 1) {
    // The array holds two rows of `nodes` keyframes: the start keys at time 0, then the end keys
    // at `duration`.
    QzAnimAnimation* anim = QzAnimAnimationCreate(qpHANIMSTDKEYFRAMETYPEID, 2 * nodes, 0, duration);
    if (anim == nullptr) return nullptr;
    auto* keys = static_cast<QpHAnimKeyFrame*>(anim->pFrames);
    for (int32_t i = 0; i < 2 * nodes; ++i) {
        // An end key links back to the start key of its own node: with two nodes, key 3 points at
        // key 1. Start keys have no predecessor.
        keys[i].prevFrame = i < nodes ? nullptr : &keys[i - nodes];
        keys[i].time = i < nodes ? 0.0f : duration;
        keys[i].rotation = {0, 0, 0, 1};
        // The y translation runs from 0 to `duration` over that same span of time, so a node's y
        // equals its animation's current time. The blend test relies on this to read times back
        // from a position.
        keys[i].translation = {0, i < nodes ? 0.0f : duration, 0};
    }
    return anim;
}

float TimeOf(const QpHAnimHierarchy* h) { return h->currentAnim->currentTime; }

class AnimSetTest : public test::StartedEngineTest {
protected:
    void RegisterExtensions() override {
        ASSERT_TRUE(QpWorldPluginAttach());
        ASSERT_TRUE(QzAnimInitialize());
        ASSERT_TRUE(QpHAnimPluginAttach());
        ASSERT_TRUE(QpSkinPluginAttach());
    }
    void SetUp() override {
        test::StartedEngineTest::SetUp();
        cube = new test::SkinnedCube;
    }
    // The set goes before the cube whose hierarchy it is bound to, and the resource records before
    // the animations they point at. The base class comes last, once the engine objects are gone.
    // `set` may still be null here, which delete accepts.
    void TearDown() override {
        delete set;
        cube->Release();
        delete cube;
        for (CResource* r : records) delete r;
        for (QzAnimAnimation* a : anims) QzAnimAnimationDestroy(a);
        test::StartedEngineTest::TearDown();
    }
    // Registers the animation under the name and answers its id.
    Guid Resource(const char* name, QzAnimAnimation* anim, const char* type = "qvID_HANIMANIMATION") {
        // The last word counts the records from 1, so ids differ within a test and stay clear of
        // the unregistered 99 used below.
        const Guid id(0xA5, 0, 0, uint32_t(records.size() + 1));
        if (anim != nullptr) anims.push_back(anim);
        // Without an animation the entry still gets a non-null data pointer, the address of
        // `records`, so a set that passes over it cannot be doing so because the data is missing.
        records.push_back(CResourceManager::Add(name, &id, type, anim != nullptr ? static_cast<void*>(anim) : static_cast<void*>(&records), 0));
        return id;
    }
    // The ids travel as an attribute packet: one section holding a command 0 per id, with the 16
    // GUID bytes as payload. The order of `ids` decides the indexes the accepted animations get in
    // the set.
    void Add(const std::vector<Guid>& ids) {
        test::AttributePacketBuilder b;
        b.Section("CSystemCommands");
        for (const Guid& id : ids) {
            const std::vector<uint8_t> guid = test::GuidBytes(id);
            b.Command(0, guid.data(), 16);
        }
        const std::vector<uint8_t> bytes = b.Build();
        set->AddAnimations(test::AsPacket(bytes));
    }
    // A bound set with "walk" (1 s) and "run" (2 s).
    void Bound() {
        set = new CAnimSet;
        ASSERT_TRUE(set->SetTarget(cube->clump));
        // A braced list is evaluated from left to right, so "walk" is registered first and gets
        // index 0, "run" index 1.
        Add({Resource("walk", NodeAnimation(1.0f)), Resource("run", NodeAnimation(2.0f))});
        ASSERT_EQ(set->GetAnimationCount(), 2u);
    }
    QpHAnimHierarchy* Target() const { return set->GetTarget(); }

    test::SkinnedCube* cube = nullptr;
    // Created by the test itself, or through Bound(), and deleted by TearDown.
    CAnimSet* set = nullptr;
    std::vector<CResource*> records;
    std::vector<QzAnimAnimation*> anims;
};

TEST_F(AnimSetTest, BindingDrivesTheFramesAndGivesTheSkinnedAtomicTheHierarchy) {
    set = new CAnimSet;
    QpClump* plain = models::UnitCubeClump();
    EXPECT_FALSE(set->SetTarget(plain));
    EXPECT_FALSE(set->HasTarget());
    QpClumpDestroy(plain);
    // The id is given before binding; the last check expects node 0 to be attached to this very
    // frame.
    QpHAnimFrameSetID(QpClumpGetFrame(cube->clump), 7);
    ASSERT_TRUE(set->SetTarget(cube->clump));
    EXPECT_EQ(set->GetTarget(), cube->hierarchy);
    // Comparing with the whole mask requires both bits; the other flags may have any value.
    EXPECT_EQ(QpHAnimHierarchyGetFlags(cube->hierarchy) & 0x3000u, 0x3000u);
    EXPECT_EQ(QpSkinAtomicGetHAnimHierarchy(cube->atomic), cube->hierarchy);
    EXPECT_EQ(cube->hierarchy->nodeInfo[0].frame, QpClumpGetFrame(cube->clump));
}

TEST_F(AnimSetTest, OnlyHierarchicalAnimationsAreAddedAndNamesFindTheFirstOfTwins) {
    set = new CAnimSet;
    ASSERT_TRUE(set->SetTarget(cube->clump));
    const Guid walk = Resource("walk", NodeAnimation(1.0f));
    const Guid dictionary = Resource("walk", nullptr, "qvID_TEXDICTIONARY");
    const Guid twin = Resource("walk", NodeAnimation(3.0f));
    // The dictionary has the wrong type and the id ending in 99 was not registered. Both are
    // passed over without using up an index, which leaves walk at 0 and its twin at 1.
    Add({dictionary, Guid(0xA5, 0, 0, 99), walk, twin});
    ASSERT_EQ(set->GetAnimationCount(), 2u);
    // Starts at a value that is no index of this set, so the 0 expected below proves that the
    // search wrote it.
    uint32_t index = 7;
    EXPECT_TRUE(set->FindAnimation("walk", &index));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(set->GetAnimation(1)->duration, 3.0f);
    EXPECT_FALSE(set->FindAnimation("Walk", &index));
    EXPECT_EQ(set->GetSpeed(1), 1.0f);
    EXPECT_EQ(set->GetEndBehaviour(1), uint32_t(CAnimSet::END_LOOP));
}

TEST_F(AnimSetTest, AnAnimationThatDoesNotFitIsReportedAndNeverPlayed) {
    set = new CAnimSet;
    test::RecordingAssertHandler asserts;
    Add({Resource("wide", NodeAnimation(1.0f, 2))});
    EXPECT_TRUE(asserts.reports.empty());  // no target yet
    // Binding succeeds although "wide" has two start keys for a one-node hierarchy. The check that
    // had no target to work with earlier happens now, and reports once.
    ASSERT_TRUE(set->SetTarget(cube->clump));
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    // The message is read under kReportsChecks because the list may be empty in a configuration
    // without reports.
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "Incompatible hierarchy");
    }
    // "walk" fits and becomes index 1 without a report. "wider" is made for three nodes and is
    // reported at once, since a target is now bound.
    Add({Resource("walk", NodeAnimation(1.0f)), Resource("wider", NodeAnimation(1.0f, 3))});
    ASSERT_EQ(asserts.reports.size(), test::Reported(2));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[1].message, "Incompatible anim data or no target for animation.");
    }
    set->Play(1);
    set->Play(0);
    // Play(0) came second and would normally start a blend. It is refused with the third report
    // instead, and animation 1 stays current.
    EXPECT_FALSE(set->IsBlending());
    EXPECT_EQ(set->GetCurrentAnimation(), 1u);
    EXPECT_EQ(QpHAnimHierarchyGetCurrentAnim(Target()), set->GetAnimation(1));
    ASSERT_EQ(asserts.reports.size(), test::Reported(3));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports.back().message, "AnimationIsCompatibleWithHierarchy(anim, hierarchy)");
    }
}

TEST_F(AnimSetTest, SpeedsAndEndBehavioursStepTheAnimationTime) {
    Bound();
    struct Case {
        const char* what;
        float speed;
        // In the table 0 loops and 1 clamps.
        uint32_t end;
        std::vector<float> deltas;
        float time;      // after the steps
        bool running;    // of the last step
    } cases[] = {
        {"loop wraps", 1.0f, 0, {0.5f, 0.75f}, 0.25f, true},
        {"clamp stops at the end, then reports", 1.0f, 1, {0.75f, 0.5f}, 1.0f, true},
        {"clamp at the end does not run", 1.0f, 1, {0.75f, 0.5f, 0.1f}, 1.0f, false},
        {"negative speed clamps at 0 at once", -1.0f, 1, {0.25f}, 0.0f, false},
        {"speed 0 with clamp does not run", 0.0f, 1, {0.25f}, 0.0f, false},
        {"negative speed loops backwards", -1.0f, 0, {0.25f}, 0.75f, true},
        {"double speed", 2.0f, 0, {0.125f}, 0.25f, true},
    };
    // All cases use walk, 1 s long. Looping, 0.5 + 0.75 = 1.25 wraps to 0.25, and a step of -0.25
    // from 0 wraps to 0.75. Clamping, 0.75 + 0.5 stops at 1.0 and still counts as running because
    // that step moved the time; a further 0.1 moves nothing and gives false.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set->SetSpeed(0, c.speed);
        set->SetEndBehaviour(0, c.end);
        set->Play(0);
        // Starts the case at time 0, whatever time the one before it left behind.
        QpHAnimHierarchySetCurrentAnimTime(Target(), 0.0f);
        bool running = false;
        for (float d : c.deltas) running = set->Update(d);
        EXPECT_FLOAT_EQ(TimeOf(Target()), c.time);
        EXPECT_EQ(running, c.running);
    }
}

TEST_F(AnimSetTest, ABlendRunsForItsDurationThenTheTargetCarriesOnWithTheNewAnimation) {
    Bound();
    EXPECT_FALSE(set->Update(0.1f));  // nothing before the first Play
    set->Play(0);
    set->Update(0.5f);
    set->SetBlendDuration(0.25f);
    set->Play(1);
    EXPECT_TRUE(set->IsBlending());
    EXPECT_EQ(set->GetPreviousAnimation(), 0u);
    EXPECT_EQ(set->GetCurrentAnimation(), 1u);
    EXPECT_TRUE(set->Update(0.125f));
    EXPECT_TRUE(set->IsBlending());
    // Half way: the target's node lies between walk at 0.625 and run at 0.125.
    const float y = QpHAnimHierarchyGetMatrixArray(Target())[0].pos.y;
    // Both animations advance during a blend: walk from 0.5 to 0.625, run from 0 to 0.125. With
    // 0.125 of 0.25 s elapsed the weights are equal, so y is 0.3125 + 0.0625 = 0.375.
    EXPECT_NEAR(y, 0.5f * 0.625f + 0.5f * 0.125f, 1e-4f);
    // The blend ends: run goes on from where the blend-to hierarchy had it.
    set->Update(0.125f);
    EXPECT_FALSE(set->IsBlending());
    EXPECT_EQ(QpHAnimHierarchyGetCurrentAnim(Target()), set->GetAnimation(1));
    EXPECT_FLOAT_EQ(TimeOf(Target()), 0.25f);
}

TEST_F(AnimSetTest, AZeroBlendEndsOnTheNextUpdateWhichAdvancesTheNewAnimationFully) {
    Bound();
    set->Play(0);
    set->Play(1);
    // Even with no duration set, Play leaves the set blending until an Update ends it.
    EXPECT_TRUE(set->IsBlending());
    set->Update(0.3f);
    EXPECT_FALSE(set->IsBlending());
    EXPECT_EQ(QpHAnimHierarchyGetCurrentAnim(Target()), set->GetAnimation(1));
    EXPECT_FLOAT_EQ(TimeOf(Target()), 0.3f);
}

TEST_F(AnimSetTest, PlayingDuringABlendBlendsOnFromWhereTheBlendWasHeading) {
    Bound();
    set->SetBlendDuration(1.0f);
    set->Play(0);
    set->Play(1);
    set->Update(0.5f);  // run is at 0.5 on the blend-to hierarchy
    set->Play(0);
    // The new blend starts from run, which the interrupted blend was heading for, and not from
    // walk, where that blend began.
    EXPECT_EQ(set->GetPreviousAnimation(), 1u);
    EXPECT_EQ(set->GetCurrentAnimation(), 0u);
    // The duration is changed while the blend is running and applies to it: the following Update
    // ends the blend although it advances by 0.
    set->SetBlendDuration(0.0f);
    set->Update(0.0f);
    EXPECT_FALSE(set->IsBlending());
    // Walk starts over at 0 instead of resuming its earlier time.
    EXPECT_FLOAT_EQ(TimeOf(Target()), 0.0f);
}

TEST_F(AnimSetTest, BadIndexesNegativeStepsAndDurationsAssertAndChangeNothing) {
    Bound();
    set->SetBlendDuration(0.5f);
    set->Play(0);
    set->Update(0.25f);
    // Installed after the valid calls, so the four reports counted below belong to the four bad
    // calls: index 2 of a set of two, a negative step, a negative duration and index 9.
    test::RecordingAssertHandler asserts;
    set->Play(2);
    EXPECT_FALSE(set->Update(-0.1f));
    set->SetBlendDuration(-1.0f);
    set->SetSpeed(9, 3.0f);
    EXPECT_EQ(asserts.reports.size(), test::Reported(4));
    EXPECT_EQ(set->GetCurrentAnimation(), 0u);
    EXPECT_FALSE(set->IsBlending());
    EXPECT_FLOAT_EQ(TimeOf(Target()), 0.25f);
    EXPECT_EQ(set->GetBlendDuration(), 0.5f);
}

}  // namespace
