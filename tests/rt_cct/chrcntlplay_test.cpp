// The least playing of views: looping and finishing, events, secondary
// slots with auto-stop, and the bone-modifier table.
#include "rt_cct/highlevel/chrcntlplay.h"

#include "rt_cct/highlevel/eventsout.h"
#include "tests/rt_cct/cctfixture.h"
#include "tests/support/cctstride.h"

namespace test {
namespace {

// Kept at file scope because the event callback is a plain function that cannot carry a test
// object. The constructor of PlayTest empties it for each test.
std::vector<std::string> g_events;
void Record(AnimViewInfo*, const ChrCntl_EventInfo* eventInfo) { g_events.push_back(eventInfo->name); }

// The length of one key frame in seconds, so an update by this much moves the playhead one frame.
constexpr float kFrame = 1.0f / 59.94f;

// Keeps Record registered for the life of one test. The destructor unregisters it, so events of
// later tests do not land in g_events.
class PlayTest : public CctFixture {
protected:
    PlayTest() {
        g_events.clear();
        ChrCntl_SetEventCallback(Record);
    }
    ~PlayTest() override { ChrCntl_SetEventCallback(nullptr); }

    // "walk" loops over 30 frames; "wave" plays 10 frames once, with an
    // event on its last frame.
    AnimViewInfo* Playable(int slots = 0) {
        CctCharacterDesc desc;
        desc.skeletons.push_back(CctChainSkeleton(2));
        ChrCntl_Character* c = Character(desc);
        CctAnimDesc walk{"walk"};
        CctAnimDesc wave{"wave"};
        wave.looping = 0;
        wave.numFrames = 10;
        // Event frames count from 1 while view->frame counts from 0: an event at 10 fires when the
        // playhead reaches 9, the last of the ten frames.
        wave.events = {{10.0f, "end"}};
        ChrCntl_BindMotionBank(Bank({{"walk", "wave"}, {walk, wave}}), c);
        AnimViewInfo* main = View(c);
        main->eventReceiver = this;
        AnimViewInfo* tail = main;
        for (int i = 0; i < slots; ++i) {
            AnimViewInfo* slot = View(c);
            SecondaryAnim_InitSlot(slot);
            // Appends at the tail, so the slots follow the main view in the order they were made.
            // With two of them, slot indices 0 and 1 are valid and 2 is the first one outside.
            tail->nextViewInfo = slot;
            tail = slot;
        }
        return main;
    }
    void TearDown() override {
        // The views point at one another through raw pointers. The links are cut first so that no
        // view still refers to another while the base class tears them down.
        for (auto& v : views) v->nextViewInfo = nullptr;
        CctFixture::TearDown();
    }
};

TEST_F(PlayTest, LoopingPlaysOnAndAClipFinishesOnItsLastFrameWithItsEvent) {
    AnimViewInfo* view = Playable();
    // A state that no bound bank defines is refused.
    EXPECT_FALSE(ChrCntl_RequestState(view, ChrCntl_NameHash("fly"), false, false));
    ASSERT_TRUE(ChrCntl_RequestState(view, ChrCntl_NameHash("walk"), false, true));
    // The last argument of the request asks for root motion and shows up as this flag.
    EXPECT_NE(view->flags & CHRCNTL_VIEW_TAKE_ROOT, 0u);
    EXPECT_TRUE(ChrCntl_AnimViewHasLoopingAnim(view));
    // 40 frames over a cycle of 30 leave the playhead at 10. A looping state never counts as done,
    // however often it comes round.
    for (int i = 0; i < 40; ++i) ChrCntl_Update(view, kFrame);
    EXPECT_FALSE(ChrCntl_IsStateDone(view));
    EXPECT_NEAR(view->frame, 10.0f, 1e-3f);

    ASSERT_TRUE(ChrCntl_RequestState(view, ChrCntl_NameHash("wave"), false, false));
    EXPECT_FALSE(ChrCntl_AnimViewHasLoopingAnim(view));
    // Eight updates bring the clip to frame 8, one short of its last, so it is neither done nor
    // has it sent its event.
    for (int i = 0; i < 8; ++i) ChrCntl_Update(view, kFrame);
    EXPECT_FALSE(ChrCntl_IsStateDone(view));
    EXPECT_TRUE(g_events.empty());
    ChrCntl_Update(view, kFrame);
    EXPECT_TRUE(ChrCntl_IsStateDone(view));
    EXPECT_EQ(g_events, std::vector<std::string>{"end"});
    // A further update holds the finished clip at frame 9 and must not send the event a second
    // time.
    ChrCntl_Update(view, kFrame);
    EXPECT_EQ(g_events.size(), 1u);
    EXPECT_EQ(view->frame, 9.0f);
}

TEST_F(PlayTest, SecondarySlotsPlayStopAndStopThemselves) {
    AnimViewInfo* view = Playable(2);
    const uint32_t wave = ChrCntl_NameHash("wave");
    EXPECT_EQ(SecondaryAnim_GetAnim(view, 0), -1);
    EXPECT_EQ(SecondaryAnim_GetAnim(view, 2), -1);
    // Index 2 is past the two slots: the calls answer false or -1 and, as the empty record further
    // down shows, report nothing.
    EXPECT_FALSE(SecondaryAnim_Play(view, wave, 2, 0, false));
    EXPECT_FALSE(SecondaryAnim_SetAutoStop(view, 2));
    ASSERT_TRUE(SecondaryAnim_Play(view, wave, 1, 0, false));
    // A slot answers with the state's hash as a signed number, with -1 standing for an empty slot.
    EXPECT_EQ(SecondaryAnim_GetAnim(view, 1), static_cast<int32_t>(wave));
    // Only slot 1 stops itself. Slot 0 plays the same clip without auto-stop, for contrast.
    EXPECT_TRUE(SecondaryAnim_SetAutoStop(view, 1));
    ASSERT_TRUE(SecondaryAnim_Play(view, wave, 0, 0, false));
    // Only the main view is updated; the update carries on to its slots. Nine frames bring both
    // clips to their last frame.
    for (int i = 0; i < 9; ++i) ChrCntl_Update(view, kFrame);
    EXPECT_TRUE(SecondaryAnim_IsDone(view, 0));
    EXPECT_EQ(SecondaryAnim_GetAnim(view, 0), static_cast<int32_t>(wave));  // stays on its last frame
    EXPECT_EQ(SecondaryAnim_GetAnim(view, 1), -1);                          // stopped itself
    SecondaryAnim_Stop(view, 0);
    EXPECT_EQ(SecondaryAnim_GetAnim(view, 0), -1);
    // An empty slot counts as done, and so does an index past the slots, but the latter also
    // leaves a report.
    EXPECT_TRUE(SecondaryAnim_IsDone(view, 0));
    EXPECT_TRUE(asserts.reports.empty());
    EXPECT_TRUE(SecondaryAnim_IsDone(view, 5));
    EXPECT_EQ(asserts.reports.size(), 1u);
}

// Nine entries at most; removal fills the hole with the last entry.
TEST_F(PlayTest, BoneModifierTableHoldsNine) {
    AnimViewInfo* view = Playable();
    // Ids 1 to 9 fill the table. The tenth is dropped with a report, and the entries already there
    // stay.
    for (uint32_t id = 1; id <= 10; ++id) ChrCntl_AddBoneModifier(view, id, int32_t(id), 0);
    EXPECT_EQ(ChrCntl_GetNumBoneModifiers(view), 9);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "ERROR: Too many bone modifications registered, ignoring request");
    // Removing 3 moves the last entry, 9, into index 2, so indices are not stable across removals.
    // 42 is not in the table and changes nothing.
    ChrCntl_RemoveBoneModifier(view, 3);
    ChrCntl_RemoveBoneModifier(view, 42);
    EXPECT_EQ(ChrCntl_GetNumBoneModifiers(view), 8);
    EXPECT_EQ(ChrCntl_GetBoneModifier(view, 2)->transform, 9u);
    // Eight entries remain at indices 0 to 7, so 8 is the first index to give null.
    EXPECT_EQ(ChrCntl_GetBoneModifier(view, 8), nullptr);
}

// The root moves one unit in x per key frame: a view that takes its root
// gets the share of the key frames it played, scaled, across a loop too;
// a view that does not, or a clip without a root track, gets none.
TEST_F(PlayTest, RootMotionIntegratesTheKeyFramesPlayedSinceTheLastUpdate) {
    CctCharacterDesc desc;
    desc.skeletons.push_back(CctChainSkeleton(2));
    ChrCntl_Character* c = Character(desc);
    CctAnimDesc stride = CctStrideAnim("stride");
    // Has no root track, unlike the stride clip.
    CctAnimDesc walk{"walk"};
    ChrCntl_BindMotionBank(Bank({{"stride", "walk"}, {stride, walk}}), c);
    AnimViewInfo* view = View(c);
    vec4flt t, q;

    ASSERT_TRUE(ChrCntl_RequestState(view, ChrCntl_NameHash("stride"), false, true));
    const float fps = ChrCntl_GetFramesPerSecond(view);
    ChrCntl_Update(view, 1.5f / fps);
    ASSERT_TRUE(ChrCntl_GetRootMotion(view, &t, &q));
    EXPECT_NEAR(t.x, 1.5f, 1e-4f);
    EXPECT_NEAR(q.w, 1.0f, 1e-6f);
    // Set after the first update, so only later motion is scaled: two key frames times 2 give 4.
    view->rootScale = {2.0f, 2.0f, 2.0f};
    ChrCntl_Update(view, 2.0f / fps);  // 1.5 -> 3.5, still inside the clip
    ASSERT_TRUE(ChrCntl_GetRootMotion(view, &t, &q));
    EXPECT_NEAR(t.x, 4.0f, 1e-4f);
    // The clip's cycle is 4 frames. Subtracting the positions at 3.5 and 0.5 would give a step
    // backwards; the motion has to be summed over the wrap, one key frame times 2.
    ChrCntl_Update(view, 1.0f / fps);  // 3.5 -> 4.5 comes round to 0.5
    ASSERT_TRUE(ChrCntl_GetRootMotion(view, &t, &q));
    EXPECT_NEAR(view->frame, 0.5f, 1e-4f);
    EXPECT_NEAR(t.x, 2.0f, 1e-4f);

    // The same clip requested without root motion: the view plays it but has none to give.
    ASSERT_TRUE(ChrCntl_RequestState(view, ChrCntl_NameHash("stride"), false, false));
    ChrCntl_Update(view, 1.0f / fps);
    EXPECT_FALSE(ChrCntl_GetRootMotion(view, &t, &q));
    // Here root motion is requested, but the clip has no root track to take it from.
    ASSERT_TRUE(ChrCntl_RequestState(view, ChrCntl_NameHash("walk"), false, true));
    ChrCntl_Update(view, 1.0f / fps);
    EXPECT_FALSE(ChrCntl_GetRootMotion(view, &t, &q));
    EXPECT_FALSE(ChrCntl_GetRootMotion(nullptr, &t, &q));
}

}  // namespace
}  // namespace test
