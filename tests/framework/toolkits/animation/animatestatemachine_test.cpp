// The animation state machine on a real animated entity: the animation
// messages and conditions, the play decisions and children bound to the
// same entity.
#include "framework/toolkits/animation/animatestatemachine.h"

#include <gtest/gtest.h>

#include <deque>

#include "statemachine/statemachinebuilder.h"
#include "statemachine/statemachinemanager.h"
#include "statemachine/statemachinetree.h"
#include "tests/framework/toolkits/animation/animatedfixture.h"
#include "tests/support/configuration.h"

namespace {

using namespace TOVU::StateMachineSys;

// Drives AnimateStateMachine by hand against one spawned TestAnimated, so that each answer can be
// checked against the entity's clip, frame and speed. SetUp registers a one-state table, AnimBare,
// and Machine() builds machines on it directly through Create; the last test alone goes through
// the manager and the tree. Animation time passes only in Run(), so a check made right after a
// message sees that message's immediate effect.
class AnimateSMTest : public test::AnimatedTest {
protected:
    void SetUp() override {
        test::AnimatedTest::SetUp();
        // A fatal assertion in the base SetUp returns only from the function it stands in, so the
        // half-made fixture has to be left here by hand.
        if (HasFatalFailure()) return;
        manager = std::make_unique<StateMachineManager>(StateMachineManager::kGameCapacity,
                                                        StateMachineManager::kGameCapacity, &smHeap);
        StateMachineBuilder bare("AnimBare", &smHeap);
        bare.AddState(names.emplace_back("s").c_str(), -1);
        ASSERT_TRUE(bare.RegisterStateMachine(AnimateStateMachine::kStateMachine_AnimateStateMachine,
                                              &AnimateStateMachine::Create, "AnimBare"));
        bareTable = bare.GetTableID();
        entity = MakeAnimated(1);
        ASSERT_NE(entity, nullptr);
        // Post-spawn links the entity to the running tick; without it Run() would advance no
        // animation.
        PostSpawn();
    }
    void TearDown() override {
        // The tree lets go of its root and the loose machines are deleted while the manager still
        // exists; the base teardown, which resets the simulation and drops the character, comes
        // last.
        tree.RemoveRoot();
        machines.clear();
        manager.reset();
        test::AnimatedTest::TearDown();
    }
    // A machine on the entity, outside any tree.
    AnimateStateMachine* Machine(Animated* pAnimated) {
        TypedPtrData params = {AnimateStateMachine::kStateMachine_AnimateStateMachine, pAnimated};
        // The fixture owns the machine until TearDown. Growth of the vector moves only the owning
        // pointers, so a machine returned earlier keeps its address.
        machines.emplace_back(
            static_cast<AnimateStateMachine*>(AnimateStateMachine::Create(bareTable, &params)));
        return machines.back().get();
    }
    static MessageData Anim(const AnimateSMAnimData* pData) {
        MessageData d;
        d.m_typeID = AnimateSMAnimData::c_AnimateSMAnimDataID;
        // Only the pointer is stored here, so the animation data must outlive the message; the
        // tests keep both as locals.
        d.m_pPayload = pData;
        return d;
    }
    // Needs an entity with a view, as there is no null check.
    float Frame() const { return entity->GetAnimViewInfo()->frame; }
    void Run(int ticks) {
        for (int i = 0; i < ticks; ++i) Tick();
    }

    struct Deleter {
        void operator()(StateMachine* p) const { delete p; }
    };
    test::RecordingAllocator smHeap;
    std::unique_ptr<StateMachineManager> manager;
    std::vector<std::unique_ptr<AnimateStateMachine, Deleter>> machines;
    StateMachineTree tree;
    // Adding to a deque's end leaves its strings where they are, so the c_str() pointers given to
    // the builders stay valid. A vector could move a short string together with its characters.
    std::deque<std::string> names;
    // Not owned here: a test that deletes the entity sets this to null.
    test::TestAnimated* entity = nullptr;
    uint32_t bareTable = 0;
};

// 8 keeps a playing loop and restarts a finished clip; 7 always restarts;
// both set the speed back to 1.
TEST_F(AnimateSMTest, AnimationMessagesKeepOrRestart) {
    AnimateStateMachine* sm = Machine(entity);
    const AnimateSMAnimData walk{"walk"}, wave{"wave"};
    const MessageData walkMsg = Anim(&walk), waveMsg = Anim(&wave);
    MessageData speed;
    speed.m_typeID = c_SMFloatDataID;
    speed.m_float = 2.0f;
    EXPECT_TRUE(sm->HandleMessage(0, 0.0f, 0, SM_MSG_PLAY_ANIM, &walkMsg));
    EXPECT_TRUE(sm->HandleMessage(0, 0.0f, 0, SM_MSG_SET_ANIM_SPEED, &speed));
    EXPECT_EQ(entity->GetAnimSpeed(), 2.0f);
    Run(4);  // a new view skips its first advance
    // Four ticks less the skipped one, at speed 2, give 3 * 2 = 6 frames.
    EXPECT_NEAR(Frame(), 6.0f, 1e-3f);
    sm->HandleMessage(0, 0.0f, 0, SM_MSG_PLAY_ANIM, &walkMsg);
    // The loop keeps its frame though the speed is reset: a restart would show 0 here.
    EXPECT_NEAR(Frame(), 6.0f, 1e-3f);
    EXPECT_EQ(entity->GetAnimSpeed(), 1.0f);
    sm->HandleMessage(0, 0.0f, 0, SM_MSG_PLAY_ANIM_RESTART, &walkMsg);
    EXPECT_EQ(Frame(), 0.0f);

    sm->HandleMessage(0, 0.0f, 0, SM_MSG_PLAY_ANIM, &waveMsg);
    // The view is no longer new, so no tick is skipped: four ticks at speed 1 reach frame 4.
    Run(4);
    sm->HandleMessage(0, 0.0f, 0, SM_MSG_PLAY_ANIM, &waveMsg);
    EXPECT_NEAR(Frame(), 4.0f, 1e-3f);  // playing on
    // Ten more ticks from frame 4 run past the last frame, 9, of this clip that does not loop.
    Run(10);
    EXPECT_TRUE(sm->EvaluateTransition(0, 0.0f, SM_COND_ANIM_DONE, nullptr));
    sm->HandleMessage(0, 0.0f, 0, SM_MSG_PLAY_ANIM, &waveMsg);
    EXPECT_EQ(Frame(), 0.0f);  // finished: started again
    EXPECT_FALSE(sm->EvaluateTransition(0, 0.0f, SM_COND_ANIM_DONE, nullptr));
    EXPECT_FALSE(sm->HandleMessage(0, 0.0f, 0, SM_MSG_APPLY_ROOT_MOTION, nullptr));
}

TEST_F(AnimateSMTest, PlayAnimAnswersTrueAndPlayAnimIndexFalseWhenNothingStarts) {
    AnimateStateMachine* sm = Machine(entity);
    int32_t walk = -1;
    ASSERT_TRUE(entity->GetAnimIndex("walk", walk));
    EXPECT_TRUE(sm->PlayAnim("walk", false, false, false, 1.0f));
    EXPECT_TRUE(sm->PlayAnim("walk", false, false, false, 1.0f));
    // The same request by index: walk is already playing and no restart is asked for, so nothing
    // starts. By name that counts as success, by index it does not.
    EXPECT_FALSE(sm->PlayAnimIndex(walk, false, false, false, 1.0f));
    // The second flag forces a restart, so the index call now starts the clip and answers true.
    EXPECT_TRUE(sm->PlayAnimIndex(walk, false, true, false, 1.0f));
    test::RecordingAssertHandler asserts;
    EXPECT_FALSE(sm->PlayAnim("fly", false, true, false, 1.0f));
    EXPECT_EQ(asserts.Messages(), test::Reported({"Error: state fly doesn't exist in asset UNKNOWN.\n"}));
}

TEST_F(AnimateSMTest, SecondaryConditionReadsTheSlotOfItsInteger) {
    entity->CreateSecondaryAnimViewInfo(1);
    AnimateStateMachine* sm = Machine(entity);
    TransitionData slot0;
    slot0.m_typeID = c_SMIntDataID;
    slot0.m_int = 0;
    EXPECT_TRUE(sm->PlaySecondaryAnim("wave", 0, 0, false, false, false));
    EXPECT_FALSE(sm->EvaluateTransition(0, 0.0f, SM_COND_SECONDARY_ANIM_DONE, &slot0));
    EXPECT_TRUE(sm->PlaySecondaryAnim("wave", 0, 0, false, false, false));  // already playing
    int32_t wave = -1;
    entity->GetAnimIndex("wave", wave);
    EXPECT_FALSE(sm->PlaySecondaryAnimIndex(wave, 0, 0, false, false, false));
    // Eleven ticks less the skipped one make ten advances, enough to finish the ten-frame wave.
    Run(11);  // a new slot skips its first advance
    EXPECT_TRUE(sm->EvaluateTransition(0, 0.0f, SM_COND_SECONDARY_ANIM_DONE, &slot0));

    test::RecordingAssertHandler asserts;
    TransitionData wrong;
    wrong.m_typeID = c_SMFloatDataID;
    wrong.m_float = 0.0f;
    // Slot 0 was done a moment ago and no tick has passed, so false comes from the type check and
    // not from an unfinished slot.
    EXPECT_FALSE(sm->EvaluateTransition(0, 0.0f, SM_COND_SECONDARY_ANIM_DONE, &wrong));
    MessageData notAnim;
    notAnim.m_typeID = c_SMIntDataID;
    notAnim.m_int = 3;
    // A play or speed message with the wrong data, or with none, still answers true; the fault
    // shows only in the asserts, which are compared in call order.
    EXPECT_TRUE(sm->HandleMessage(0, 0.0f, 0, SM_MSG_PLAY_ANIM, &notAnim));
    EXPECT_TRUE(sm->HandleMessage(0, 0.0f, 0, SM_MSG_SET_ANIM_SPEED, nullptr));
    EXPECT_EQ(asserts.Expressions(),
              test::Reported({"pTransData && pTransData->m_typeID == c_SMIntDataID",
                              "pMsgData && pMsgData->m_typeID == AnimateSMAnimData::c_AnimateSMAnimDataID",
                              "pMsgData && pMsgData->m_typeID == StateMachineSys::c_SMFloatDataID"}));
}

TEST_F(AnimateSMTest, AMachineWhoseEntityHasGoneAssertsAndDoesNothing) {
    AnimateStateMachine* sm = Machine(entity);
    // The machine outlives its entity here and must notice that by itself, since nothing tells it
    // directly.
    delete static_cast<Base*>(entity);
    entity = nullptr;
    test::RecordingAssertHandler asserts;
    EXPECT_EQ(sm->GetAnimated(), nullptr);
    EXPECT_FALSE(sm->PlayAnim("walk", false, true, false, 1.0f));
    EXPECT_FALSE(sm->IsAnimDone());
    EXPECT_FALSE(sm->EvaluateTransition(0, 0.0f, SM_COND_ANIM_DONE, nullptr));
    sm->HandleMessage(0, 0.0f, 0, SM_MSG_APPLY_ROOT_MOTION, nullptr);
    // Five calls were made on the machine, yet four reports are expected.
    EXPECT_EQ(asserts.Expressions().size(), test::Reported(4));
}

// A state's animation arrives after its enter messages; its child machine
// is bound to the same entity.
TEST_F(AnimateSMTest, TablesPlayTheirStateAnimationAndChildrenShareTheEntity) {
    // The manager makes machines by type, so it needs the Create function as well as the tables.
    ASSERT_TRUE(manager->RegisterStateMachineType(AnimateStateMachine::kStateMachine_AnimateStateMachine,
                                                  &AnimateStateMachine::Create));
    {
        // The child table is registered first because the parent's state refers to it by name.
        // Both builders end with this block, so the machines below run on the registered tables
        // alone.
        StateMachineBuilder child("AnimChild", &smHeap);
        child.AddState(names.emplace_back("s").c_str(), -1);
        ASSERT_TRUE(child.RegisterStateMachine(AnimateStateMachine::kStateMachine_AnimateStateMachine,
                                               &AnimateStateMachine::Create, "AnimChild"));
        StateMachineBuilder parent("AnimParent", &smHeap);
        StateBuilder* s = parent.AddState(names.emplace_back("s").c_str(), -1);
        s->AddUniqueEntry("walk", 0);
        s->AddChildStateMachine("AnimChild", false);
        ASSERT_TRUE(parent.RegisterStateMachine(AnimateStateMachine::kStateMachine_AnimateStateMachine,
                                                &AnimateStateMachine::Create, "AnimParent"));
    }
    TypedPtrData params = {AnimateStateMachine::kStateMachine_AnimateStateMachine, entity};
    StateMachine* root =
        manager->CreateStateMachineForTable(StateMachineManager::GetStateTableIDFromName("AnimParent"), &params);
    ASSERT_NE(root, nullptr);
    // Inserting the root enters its state at once: walk plays and the child exists without a tick.
    tree.Insert(0, 0.0f, root, nullptr, false);
    EXPECT_TRUE(entity->IsAnimPlaying("walk"));
    StateMachine* child = root->GetFirstChild();
    ASSERT_NE(child, nullptr);
    // The class is checked before the downcast below, which has no check of its own.
    ASSERT_EQ(child->GetClassID(), AnimateStateMachine::kStateMachine_AnimateStateMachine);
    EXPECT_EQ(static_cast<AnimateStateMachine*>(child)->GetAnimated(), entity);
}

}  // namespace
