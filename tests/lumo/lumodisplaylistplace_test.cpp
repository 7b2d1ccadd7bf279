#include "lumo/lumodisplaylist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumo/lumomath.h"
#include "lumo/lumomovie.h"
#include "lumo/lumonativefunction.h"
#include "lumo/lumonativehash.h"
#include "lumo/lumoobject.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumoplayerstage.h"
#include "tests/support/lumo_host.h"
#include "tools/lumoasm/movieimagebuilder.h"

namespace {

using lumoasm::MovieControl;
using lumoasm::MovieImageBuilder;

class LumoPlacementTest : public ::testing::Test {
protected:
    // The draws of one rendered frame, as "unit" numbers of the served file.
    std::vector<std::string> Frame() {
        host.calls.clear();
        LumoUpdate(33);
        LumoRenderFrame();
        std::vector<std::string> draws;
        // "DrawRenderingUnit 1002 0": the unit's character part, "002".
        const size_t unit = std::string("DrawRenderingUnit 1").size();
        for (const std::string& call : host.CallsOf("DrawRenderingUnit "))
            draws.push_back(call.substr(unit, call.find(' ', unit) - unit));
        return draws;
    }
    std::string Depths() {
        std::string s;
        LumoAnimationInstData* data = LumoGetAnimationData(LumoGetLevel(0));
        for (LumoCIH* at = data ? data->displayList.First() : nullptr; at; at = at->mpNextSibling)
            s += (s.empty() ? "" : " ") + std::to_string(at->GetDepth());
        return s;
    }
    test::LumoHost host;
};

TEST_F(LumoPlacementTest, TheTimelinePlacesRemovesMasksAndStartsOver) {
    MovieImageBuilder b(320, 240, 33, 7);
    const int32_t s1 = b.Shape(), s2 = b.Shape(), s3 = b.Shape();
    MovieControl mask = MovieControl::Place(1, s1, "frame");
    mask.clipDepth = 2;
    MovieControl moved;
    moved.type = LumoMovieFormat::LumoControlType_PlaceObject2;
    moved.flags = LumoMovieFormat::PlaceObject2::kMove | LumoMovieFormat::PlaceObject2::kHasMatrix;
    moved.depth = 3;
    moved.matrix[4] = 25.0f;
    b.MainFrames({{mask, MovieControl::Place(2, s2), MovieControl::Place(3, s3)},
                  {MovieControl::Remove(2), moved},
                  {}});
    host.Serve("stage", b.Finish());
    LumoLoadMovie("stage", "_level0");
    LumoUpdate(0);  // attaches

    // Units are file * 1000 + character; the mask draws first and covers depth 2.
    EXPECT_EQ(Frame(), (std::vector<std::string>{"00" + std::to_string(s1), "00" + std::to_string(s2),
                                                 "00" + std::to_string(s1), "00" + std::to_string(s3)}));
    EXPECT_EQ(Depths(), "1 2 3");
    LumoCIH* clip3 = LumoGetAnimationData(LumoGetLevel(0))->displayList.First()->mpNextSibling->mpNextSibling;
    EXPECT_EQ(Frame().size(), 3u);  // frame 1: depth 2 removed
    EXPECT_EQ(Depths(), "1 3");
    EXPECT_EQ(clip3->mMatrix.m[4], 25.0f);  // moved in place, the same instance
    EXPECT_EQ(LumoGetAnimationData(LumoGetLevel(0))->displayList.First()->mpNextSibling, clip3);
    LumoCIH* clip1 = LumoGetAnimationData(LumoGetLevel(0))->displayList.First();
    Frame();  // frame 2
    EXPECT_EQ(Frame().size(), 4u);  // frame 0 again: depth 2 placed anew
    EXPECT_EQ(Depths(), "1 2 3");
    // Items that match frame 0's placements stay the same instances.
    EXPECT_EQ(LumoGetAnimationData(LumoGetLevel(0))->displayList.First(), clip1);
    EXPECT_EQ(clip1->mpNextSibling->mpNextSibling, clip3);
    EXPECT_TRUE(LumoMath::ClipStackIsEmpty());
    EXPECT_TRUE(gpLumoRenderingContext->IsBalanced());
    EXPECT_TRUE(host.asserts.empty());
}

TEST_F(LumoPlacementTest, AMissingCharacterIsSkippedWithAReportAndAMoveAtAnEmptyDepthCreates) {
    MovieImageBuilder b(320, 240, 33, 7);
    const int32_t none = b.Empty();
    const int32_t shape = b.Shape();
    MovieControl move = MovieControl::Place(4, shape);
    move.flags = LumoMovieFormat::PlaceObject2::kMove;  // no character flag: nothing at 4 yet
    b.MainFrames({{MovieControl::Place(1, none), move}});
    host.Serve("gaps", b.Finish());
    LumoLoadMovie("gaps", "_level0");
    LumoUpdate(0);
    EXPECT_EQ(Frame(), std::vector<std::string>{"00" + std::to_string(shape)});
    EXPECT_EQ(Depths(), "4");
    EXPECT_NE(host.Printed().find("gaps places character " + std::to_string(none) +
                                  " at depth 1, which the movie does not have; skipped"),
              std::string::npos)
        << host.Printed();
    EXPECT_TRUE(host.asserts.empty());
}

TEST_F(LumoPlacementTest, PlacedSpritesRunTheirOwnTimelines) {
    MovieImageBuilder b(320, 240, 33, 7);
    const int32_t a = b.Shape(), c = b.Shape();
    const int32_t sprite = b.Sprite({{MovieControl::Place(1, a)}, {MovieControl::Remove(1), MovieControl::Place(2, c)}});
    b.MainFrames({{MovieControl::Place(1, sprite, "clip")}});
    host.Serve("nested", b.Finish());
    LumoLoadMovie("nested", "_level0");
    LumoUpdate(0);
    const std::string unitA = "00" + std::to_string(a), unitC = "00" + std::to_string(c);
    EXPECT_EQ(Frame(), std::vector<std::string>{unitA});
    EXPECT_EQ(Frame(), std::vector<std::string>{unitC});
    EXPECT_EQ(Frame(), std::vector<std::string>{unitA});  // its frame 0 again
    EXPECT_TRUE(host.asserts.empty());
}

// A movie loaded into a clip plays its own main timeline with the stage's
// ticks, as a clip does (the game loads a screen's tabs so).
TEST_F(LumoPlacementTest, AMovieLoadedIntoAClipPlaysItsTimeline) {
    MovieImageBuilder menu(320, 240, 33, 7);
    const int32_t holder = menu.Sprite({{}});
    menu.MainFrames({{MovieControl::Place(1, holder, "sub")}});
    host.Serve("menu", menu.Finish());
    MovieImageBuilder tab(320, 240, 33, 7);
    const int32_t a = tab.Shape(), c = tab.Shape();
    tab.MainFrames({{MovieControl::Place(1, a)}, {MovieControl::Remove(1), MovieControl::Place(2, c)}});
    host.Serve("tab", tab.Finish());
    LumoLoadMovie("menu", "_level0");
    LumoUpdate(0);
    EXPECT_EQ(Frame(), std::vector<std::string>{}) << "the menu draws nothing of its own";
    LumoLoadMovie("tab", "_level0.sub");
    EXPECT_EQ(Frame(), std::vector<std::string>{}) << "attached in this tick";
    EXPECT_EQ(host.CallsOf("MovieLoaded tab"), std::vector<std::string>{"MovieLoaded tab sub"});
    const std::string unitA = "00" + std::to_string(a), unitC = "00" + std::to_string(c);
    EXPECT_EQ(Frame(), std::vector<std::string>{unitA});
    EXPECT_EQ(Frame(), std::vector<std::string>{unitC});
    EXPECT_EQ(Frame(), std::vector<std::string>{unitA});  // its frame 0 again
    EXPECT_TRUE(host.asserts.empty());
}

// A placement at a depth that holds a live instance of another kind
// replaces it: the clip's data never reads a shape's record as a timeline.
// A character that makes no instance (a sound) places nothing and leaves
// what its depth shows.
TEST_F(LumoPlacementTest, APlacementOfAnotherKindReplacesTheLiveInstance) {
    MovieImageBuilder b(320, 240, 33, 7);
    const int32_t shape = b.Shape(), inner = b.Shape(), sound = b.Sound();
    const int32_t sprite = b.Sprite({{MovieControl::Place(1, inner)}});
    b.MainFrames({{MovieControl::Place(1, sprite), MovieControl::Place(2, shape)},
                  {MovieControl::Place(1, shape), MovieControl::Place(2, sound)},
                  {}});
    host.Serve("swap", b.Finish());
    LumoLoadMovie("swap", "_level0");
    LumoUpdate(0);
    const std::string unitShape = "00" + std::to_string(shape), unitInner = "00" + std::to_string(inner);
    EXPECT_EQ(Frame(), (std::vector<std::string>{unitInner, unitShape}));
    LumoCIH* clip = LumoGetAnimationData(LumoGetLevel(0))->displayList.First();
    LumoCIH* kept = clip->mpNextSibling;
    clip->AddRef();
    EXPECT_EQ(Frame(), (std::vector<std::string>{unitShape, unitShape}));
    LumoCIH* placed = LumoGetAnimationData(LumoGetLevel(0))->displayList.First();
    EXPECT_EQ(placed->getVtblIndex(), static_cast<uint32_t>(LumoVFT_CharShapeInst));
    EXPECT_TRUE(clip->isUndefined()) << "the clip left the stage";
    clip->Release();
    EXPECT_EQ(placed->mpNextSibling, kept);
    EXPECT_EQ(host.AssertTexts(), test::Reported({"NOT_REACHED"}));
    host.ClearRecords();
}

// A character shown inside an instance of itself is refused where the cycle
// closes, however many characters it passes through, and reported with the
// movie and the character; what lies outside the cycle still plays.
TEST_F(LumoPlacementTest, ACharacterPlacedInsideItselfIsRefusedWithAReport) {
    struct Case {
        const char* movie;
        // Makes the characters after a shape; answers the one placed on the
        // main timeline and the one refused.
        std::pair<int32_t, int32_t> (*build)(MovieImageBuilder& b, int32_t shape);
    } cases[] = {
        {"clipself", [](MovieImageBuilder& b, int32_t shape) {
             const int32_t self = b.Sprite({{MovieControl::Place(1, shape + 1), MovieControl::Place(2, shape)}});
             return std::pair{self, self};
         }},
        {"buttonself", [](MovieImageBuilder& b, int32_t shape) {
             const int32_t self = b.Button({shape + 1, shape});
             return std::pair{self, self};
         }},
        {"clipcycle", [](MovieImageBuilder& b, int32_t shape) {  // a shows b shows a
             const int32_t inner = b.Sprite({{MovieControl::Place(1, shape + 2), MovieControl::Place(2, shape)}});
             const int32_t outer = b.Sprite({{MovieControl::Place(1, inner)}});
             return std::pair{outer, outer};
         }},
        {"buttoncycle", [](MovieImageBuilder& b, int32_t shape) {  // a button shows a clip that shows it
             const int32_t clip = b.Sprite({{MovieControl::Place(1, shape + 2), MovieControl::Place(2, shape)}});
             const int32_t button = b.Button({clip});
             return std::pair{button, button};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movie);
        MovieImageBuilder b(320, 240, 33, 7);
        const int32_t shape = b.Shape();
        const auto [placed, refused] = c.build(b, shape);
        b.MainFrames({{MovieControl::Place(1, placed)}});
        host.Serve(c.movie, b.Finish());
        LumoLoadMovie(c.movie, "_level0");
        LumoUpdate(0);
        EXPECT_EQ(Frame(), std::vector<std::string>{"00" + std::to_string(shape)});
        EXPECT_EQ(Frame(), std::vector<std::string>{"00" + std::to_string(shape)}) << "nothing grows later";
        const std::string report = std::string(c.movie) + " places character " + std::to_string(refused) +
                                   " inside an instance of itself; refused";
        const std::string printed = host.Printed();
        EXPECT_NE(printed.find(report), std::string::npos) << printed;
        EXPECT_EQ(printed.find(report), printed.rfind(report)) << "refused once";
        EXPECT_TRUE(host.asserts.empty());
        LumoLoadMovie("", "_level0");
        LumoUpdate(0);
        host.ClearRecords();
    }
}

// Buttons place what they show as they are made: a chain of distinct
// buttons nests as deep as the movie makes it unless it is cut.
TEST_F(LumoPlacementTest, PlacementsBelowTheNestingLimitAreRefusedWithAReport) {
    MovieImageBuilder b(320, 240, 33, 7);
    int32_t inner = b.Shape();
    for (int32_t i = 0; i < kMaxPlaceNesting + 4; ++i) inner = b.Button({inner});
    b.MainFrames({{MovieControl::Place(1, inner)}});
    host.Serve("tower", b.Finish());
    LumoLoadMovie("tower", "_level0");
    LumoUpdate(0);
    LumoUpdate(33);  // the first frame, not drawn: the context holds fewer levels
    int32_t nesting = 0;
    for (LumoCIH* at = LumoGetAnimationData(LumoGetLevel(0))->displayList.First(); at;
         at = LumoGetDisplayList(at) ? LumoGetDisplayList(at)->First() : nullptr)
        ++nesting;
    EXPECT_EQ(nesting, kMaxPlaceNesting) << "below the level's own list";
    // The outermost button is the last character made; each shows the one before.
    const std::string report = "tower places character " + std::to_string(inner - kMaxPlaceNesting) + " more than " +
                               std::to_string(kMaxPlaceNesting) + " instances deep; refused";
    EXPECT_NE(host.Printed().find(report), std::string::npos) << host.Printed();
    EXPECT_TRUE(host.asserts.empty());
    host.ClearRecords();
}

TEST_F(LumoPlacementTest, AButtonShowsTheRecordsOfItsState) {
    MovieImageBuilder b(320, 240, 33, 7);
    const int32_t up = b.Shape(), over = b.Shape();
    const int32_t button = b.Button({up, over});
    b.MainFrames({{MovieControl::Place(1, button, "go")}});
    lumoasm::MovieImage image = b.Finish();
    // The first record shows only in the up state, the second only over.
    const uint32_t records =
        MovieImageBuilder::Word(image.image, b.CharacterOffset(button) + LumoMovieFormat::Button::aButtonRecords);
    MovieImageBuilder::Patch(image.image, records, LumoMovieFormat::Button::kStateUp);
    MovieImageBuilder::Patch(image.image, records + LumoMovieFormat::Button::kRecordSize,
                             LumoMovieFormat::Button::kStateOver);
    host.Serve("buttons", image);
    LumoLoadMovie("buttons", "_level0");
    LumoUpdate(0);
    const std::string unitUp = "00" + std::to_string(up), unitOver = "00" + std::to_string(over);
    EXPECT_EQ(Frame(), std::vector<std::string>{unitUp});
    LumoCIH* item = LumoGetAnimationData(LumoGetLevel(0))->displayList.First();
    ASSERT_TRUE(item->isButtonInst());
    ASSERT_EQ(gpPool->nButtonInstances, 1);  // drawn, with its transform
    EXPECT_EQ(gpPool->aButtonInstanceList[0].pCIH, item);
    item->SetButtonState(LumoMovieFormat::Button::kStateOver);
    EXPECT_EQ(Frame(), (std::vector<std::string>{unitOver}));
    LumoCIH* shown = static_cast<LumoButtonInst*>(LumoGetCharacterInst(item))->displayList.First();
    EXPECT_EQ(shown->GetDepth(), 1);  // the record's index
    item->SetButtonState(LumoMovieFormat::Button::kStateOver);  // the same state: kept
    EXPECT_EQ(static_cast<LumoButtonInst*>(LumoGetCharacterInst(item))->displayList.First(), shown);
    EXPECT_TRUE(host.asserts.empty());
}

TEST_F(LumoPlacementTest, GoingBackToFrameZeroKeepsMatchesAndScriptDepths) {
    MovieImageBuilder b(320, 240, 33, 7);
    const int32_t a = b.Shape();
    // Depth 1 is placed in frame 0 and placed again in frame 1: at frame 0
    // it no longer matches and is made anew. Depth 2 stays from frame 0.
    b.MainFrames({{MovieControl::Place(1, a), MovieControl::Place(2, a)},
                  {MovieControl::Remove(1), MovieControl::Place(1, a)}});
    host.Serve("loop", b.Finish());
    LumoLoadMovie("loop", "_level0");
    LumoUpdate(0);
    Frame();
    LumoAnimationInstData* data = LumoGetAnimationData(LumoGetLevel(0));
    LumoCIH* two = data->displayList.First()->mpNextSibling;
    two->SetCachedProperty(LumoCIH::kCacheX, 40.0f, true);  // a script moved it
    // An instance a script placed, above the timeline's depths.
    auto* scripted = new LumoShapeInst;
    scripted->pCharacter = data->GetMovie()->apCharacters[a];
    LumoCIH* high = data->displayList.AddNew(16384 + 3, LumoVFT_CharShapeInst, scripted, LumoGetLevel(0));
    Frame();  // frame 1
    LumoCIH* one = data->displayList.First();
    one->AddRef();  // a script holds the frame-1 instance
    EXPECT_EQ(Depths(), "1 2 16387");
    Frame();  // frame 0 again
    EXPECT_EQ(Depths(), "1 2 16387");
    EXPECT_TRUE(one->isUndefined());  // placed in frame 1: made anew
    EXPECT_NE(data->displayList.First(), one);
    one->Release();
    EXPECT_EQ(data->displayList.First()->mpNextSibling, two);
    EXPECT_EQ(two->mMatrix.m[4], 40.0f);
    EXPECT_EQ(two->mpNextSibling, high);
    EXPECT_TRUE(host.asserts.empty());
}

TEST(LumoButtonListTest, ButtonsPastTheListAreDroppedAndReportedOnce) {
    LumoInitParms parms;
    parms.iMaxButtonInstances = 1;
    test::LumoHost host(&parms);
    MovieImageBuilder b(320, 240, 33, 7);
    const int32_t button = b.Button({b.Shape()});
    b.MainFrames({{MovieControl::Place(1, button), MovieControl::Place(2, button)}});
    host.Serve("two", b.Finish());
    LumoLoadMovie("two", "_level0");
    LumoUpdate(0);
    for (int frame = 0; frame < 2; ++frame) {
        LumoUpdate(33);
        LumoRenderFrame();
        EXPECT_EQ(host.CallsOf("DrawRenderingUnit").size(), 2u * (frame + 1));  // both still draw
        EXPECT_EQ(gpPool->nButtonInstances, 1);
    }
    EXPECT_EQ(host.AssertTexts(), test::Reported({"nButtonInstances < iMaxButtonInstances"}));
    host.ClearRecords();
    // A button leaving the stage leaves the list.
    LumoGetAnimationData(LumoGetLevel(0))->displayList.RemoveAtDepth(1);
    EXPECT_EQ(gpPool->nButtonInstances, 0);
}

TEST(LumoNewInstanceListTest, AFullListIsDrainedThenAppendedToAndRemovalsLeaveIt) {
    LumoInitParms parms;
    parms.iMaxNewMovieClips = 2;
    test::LumoHost host(&parms);
    MovieImageBuilder b(320, 240, 33, 7);
    const int32_t sprite = b.Sprite({{MovieControl::Place(1, b.Shape())}});
    b.MainFrames({{MovieControl::Place(1, sprite, "clip")}});
    host.Serve("fresh", b.Finish());
    LumoLoadMovie("fresh", "_level0");
    LumoUpdate(0);
    LumoUpdate(33);
    LumoCIH* level = LumoGetLevel(0);
    LumoDisplayList& list = LumoGetAnimationData(level)->displayList;
    ASSERT_NE(list.First(), nullptr);
    const LumoCharDef* character = LumoGetCharacterInst(list.First())->pCharacter;
    auto frameOf = [](LumoCIH* item) { return static_cast<LumoSpriteInstBase*>(LumoGetCharacterInst(item))->nFrame; };

    // Each new sprite enters the list as it is made.
    LumoCIH* made[4] = {};
    for (int32_t i = 0; i < 4; ++i) {
        made[i] = list.CreateInstance(10 + i, character, nullptr, level, false, -1, nullptr);
        ASSERT_NE(made[i], nullptr);
    }
    // The third drained the first two, which now show frame 0 and its shape.
    EXPECT_EQ(frameOf(made[0]), 0);
    EXPECT_EQ(frameOf(made[1]), 0);
    EXPECT_NE(static_cast<LumoSpriteInstBase*>(LumoGetCharacterInst(made[1]))->displayList.First(), nullptr);
    EXPECT_EQ(gpPool->nNewInsts, 2);
    EXPECT_EQ(frameOf(made[2]), -1);
    EXPECT_EQ(host.AssertTexts(), test::Reported({"nNewInsts < GetMaxNewMovieClips()"}));

    // A removed instance leaves the list with the list's reference, so no
    // handle is left undefined for it.
    list.RemoveAtDepth(12);
    EXPECT_EQ(gpPool->nNewInsts, 1);
    EXPECT_EQ(gpPool->apNewInsts[0], made[3]);
    gpPool->ProcessNewInstances();
    EXPECT_EQ(frameOf(made[3]), 0);
    EXPECT_EQ(gpPool->nNewInsts, 0);
    EXPECT_EQ(host.AssertTexts().size(), test::Reported(1));

    // Reusing the instance at a depth adds nothing.
    bool isNew = true;
    EXPECT_EQ(list.CreateInstance(13, character, nullptr, level, false, -1, &isNew), made[3]);
    EXPECT_FALSE(isNew);
    EXPECT_EQ(gpPool->nNewInsts, 0);
}

TEST(LumoNewInstanceListTest, FirstFramesThatFillTheListMakeRoomFromWhatRan) {
    LumoInitParms parms;
    parms.iMaxNewMovieClips = 2;
    test::LumoHost host(&parms);
    MovieImageBuilder b(320, 240, 33, 7);
    const int32_t child = b.Sprite({{MovieControl::Place(1, b.Shape())}});
    // Its first frame makes three sprites: more than the list holds.
    const int32_t parent = b.Sprite({{MovieControl::Place(1, child), MovieControl::Place(2, child),
                                      MovieControl::Place(3, child)}});
    b.MainFrames({{}});
    host.Serve("crowd", b.Finish());
    LumoLoadMovie("crowd", "_level0");
    LumoUpdate(0);
    LumoUpdate(33);
    LumoCIH* level = LumoGetLevel(0);
    LumoDisplayList& list = LumoGetAnimationData(level)->displayList;
    const LumoMovie* movie = LumoGetAnimationData(level)->GetMovie();
    LumoCIH* made = list.CreateInstance(5, movie->apCharacters[parent], nullptr, level, false, -1, nullptr);
    ASSERT_EQ(gpPool->nNewInsts, 1);
    gpPool->ProcessNewInstances();
    // Every sprite shows its first frame, each once: the parent's, and the
    // three children's with their shapes.
    auto* data = static_cast<LumoSpriteInstBase*>(LumoGetCharacterInst(made));
    EXPECT_EQ(data->nFrame, 0);
    int32_t children = 0;
    for (LumoCIH* at = data->displayList.First(); at; at = at->mpNextSibling, ++children) {
        auto* c = static_cast<LumoSpriteInstBase*>(LumoGetCharacterInst(at));
        EXPECT_EQ(c->nFrame, 0);
        EXPECT_NE(c->displayList.First(), nullptr);
    }
    EXPECT_EQ(children, 3);
    EXPECT_EQ(gpPool->nNewInsts, 0);
    EXPECT_EQ(host.AssertTexts(), test::Reported({"nNewInsts < GetMaxNewMovieClips()"}));
    host.ClearRecords();
}

TEST_F(LumoPlacementTest, ButtonsAndKeyClipsJoinTheirSetsOnceAndLeaveWithTheStage) {
    using lumoasm::MovieClipEvent;
    MovieImageBuilder b(320, 240, 33, 7);
    const int32_t button = b.Button({b.Shape()});
    const int32_t sprite = b.Sprite({{}});
    // Three key records: the clip joins the input set once.
    b.MainFrames({{MovieControl::Place(1, button, "go"), MovieControl::Place(2, button),
                   MovieControl::Place(3, sprite, "keys",
                                       {MovieClipEvent{LumoCIH::kEventKeyDown, 0, nullptr},
                                        MovieClipEvent{LumoCIH::kEventKeyUp, 0, nullptr},
                                        MovieClipEvent{LumoCIH::kEventKeyPress, 13, nullptr}}),
                   MovieControl::Place(4, sprite, "quiet", {MovieClipEvent{LumoCIH::kEventData, 0, nullptr}})}});
    host.Serve("sets", b.Finish());
    LumoLoadMovie("sets", "_level0");
    LumoUpdate(0);
    Frame();
    Frame();  // placed once: the same instances stay
    LumoDisplayList& list = LumoGetAnimationData(LumoGetLevel(0))->displayList;
    LumoCIH* prev = nullptr;
    LumoCIH* keys = list.FindItem(3, nullptr, &prev);
    EXPECT_EQ(gpPool->buttonSet.GetNumElements(), 2);
    EXPECT_EQ(gpPool->inputSet.GetNumElements(), 1);
    EXPECT_TRUE(gpPool->inputSet.Contains(keys));
    EXPECT_TRUE(gpPool->buttonSet.Contains(list.FindItem(1, nullptr, &prev)));
    list.RemoveAtDepth(1);
    list.RemoveAtDepth(3);
    EXPECT_EQ(gpPool->buttonSet.GetNumElements(), 1);
    EXPECT_EQ(gpPool->inputSet.GetNumElements(), 0);
    EXPECT_TRUE(host.asserts.empty());
}

TEST_F(LumoPlacementTest, AButtonAdvancesWhatItShows) {
    MovieImageBuilder b(320, 240, 33, 7);
    const int32_t first = b.Shape(), second = b.Shape();
    const int32_t sprite = b.Sprite({{MovieControl::Place(1, first)}, {MovieControl::Remove(1), MovieControl::Place(1, second)}});
    const int32_t button = b.Button({sprite});
    b.MainFrames({{MovieControl::Place(1, button)}});
    host.Serve("spinner", b.Finish());
    LumoLoadMovie("spinner", "_level0");
    LumoUpdate(0);
    const std::string a = "00" + std::to_string(first), c = "00" + std::to_string(second);
    EXPECT_EQ(Frame(), std::vector<std::string>{a});
    EXPECT_EQ(Frame(), std::vector<std::string>{c});
    EXPECT_EQ(Frame(), std::vector<std::string>{a});
    EXPECT_TRUE(host.asserts.empty());
}

TEST_F(LumoPlacementTest, ContentAndCountsCoverTheWholeStage) {
    MovieImageBuilder b(320, 240, 33, 7);
    const int32_t shape = b.Shape();
    const int32_t inner = b.Sprite({{MovieControl::Place(1, shape), MovieControl::Place(2, shape)}});
    const int32_t empty = b.Sprite({{}});
    const int32_t button = b.Button({shape});
    const int32_t morph = b.Morph(shape, shape);
    b.MainFrames({{MovieControl::Place(1, inner), MovieControl::Place(2, empty), MovieControl::Place(3, button),
                   MovieControl::Place(4, morph)}});
    host.Serve("count", b.Finish());
    LumoLoadMovie("count", "_level0");
    LumoUpdate(0);
    uint32_t before[7] = {};
    LumoCountInstances(before);
    // The movie is attached; its first frame has not run.
    EXPECT_EQ(std::vector<uint32_t>(before, before + 7), (std::vector<uint32_t>{1, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(LumoHasContent());
    Frame();
    uint32_t counts[7] = {};
    LumoCountInstances(counts);
    // Loaded movies, clips, buttons, static texts, edit texts, morphs, shapes.
    EXPECT_EQ(std::vector<uint32_t>(counts, counts + 7), (std::vector<uint32_t>{1, 2, 1, 0, 0, 1, 3}));
    EXPECT_TRUE(LumoHasContent());
    LumoDisplayList& list = LumoGetAnimationData(LumoGetLevel(0))->displayList;
    LumoCIH* prev = nullptr;
    EXPECT_TRUE(list.FindItem(1, nullptr, &prev)->HasContent());
    EXPECT_FALSE(list.FindItem(2, nullptr, &prev)->HasContent());  // a clip showing nothing
    EXPECT_TRUE(list.FindItem(3, nullptr, &prev)->HasContent());
    EXPECT_FALSE(list.FindItem(4, nullptr, &prev)->HasContent());  // morphs do not count as content
    EXPECT_TRUE(host.asserts.empty());
}

TEST_F(LumoPlacementTest, AncestryVisibilityAndDepthOrderFollowTheTree) {
    MovieImageBuilder b(320, 240, 33, 7);
    const int32_t shape = b.Shape();
    const int32_t inner = b.Sprite({{MovieControl::Place(3, shape), MovieControl::Place(7, shape)}});
    b.MainFrames({{MovieControl::Place(1, inner), MovieControl::Place(2, shape)}});
    host.Serve("tree", b.Finish());
    LumoLoadMovie("tree", "_level0");
    LumoUpdate(0);
    Frame();
    LumoCIH* level = LumoGetLevel(0);
    LumoCIH* clip = LumoGetAnimationData(level)->displayList.First();
    LumoCIH* top = clip->mpNextSibling;                    // depth 2
    LumoCIH* low = LumoGetDisplayList(clip)->First();      // depth 3 inside depth 1
    LumoCIH* high = low->mpNextSibling;                    // depth 7 inside depth 1
    ASSERT_NE(high, nullptr);
    EXPECT_TRUE(low->IsAncestor(clip));
    EXPECT_TRUE(low->IsAncestor(level));
    EXPECT_FALSE(clip->IsAncestor(low));
    EXPECT_FALSE(top->IsAncestor(clip));
    struct Case {
        LumoCIH* a;
        LumoCIH* b;
        bool above;
    };
    const Case cases[] = {
        {top, low, true},    // depth 2 above everything inside depth 1
        {low, top, false},
        {high, low, true},   // same parent: by depth
        {low, clip, true},   // a child draws above its parent
        {clip, low, false},
        {low, low, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.a->CompareDepthOrder(c.b), c.above) << c.a->GetDepth() << " " << c.b->GetDepth();
    EXPECT_TRUE(low->IsVisibleInTree());
    clip->SetCachedProperty(LumoCIH::kCacheVisible, 0.0f, true);
    EXPECT_FALSE(low->IsVisibleInTree());
    EXPECT_TRUE(top->IsVisibleInTree());
    EXPECT_TRUE(host.asserts.empty());
}

TEST(LumoButtonConditions, MapToTheClipEventsOfTheSameTransitions) {
    const uint32_t cases[][2] = {{0x01, 0x2000}, {0x02, 0x4000}, {0x04, 0x400},   {0x08, 0x800},
                                 {0x10, 0x10000}, {0x20, 0x8000}, {0x40, 0x1000}, {0x80, 0},
                                 {0x41, 0x3000}, {0, 0}};
    for (const auto& c : cases) EXPECT_EQ(ButtonConditionsToClipEvents(c[0]), c[1]) << c[0];
}

// The clip's member table, kept where the tests reach it directly.
class MemberStage : public LumoPlayerStage {
public:
    LumoNativeHash* GetPropertyTable(LumoCIH* instance) override { return instance == clip ? &table : nullptr; }
    LumoCIH* clip = nullptr;
    LumoNativeHash table{8};
};

class LumoClipEventTest : public LumoPlacementTest {
protected:
    void SetUp() override {
        MovieImageBuilder b(320, 240, 33, 7);
        const int32_t sprite = b.Sprite({{}});
        using lumoasm::MovieClipEvent;
        b.MainFrames({{MovieControl::Place(1, sprite, "clip",
                                           {MovieClipEvent{LumoCIH::kEventData, 0, nullptr},
                                            MovieClipEvent{LumoCIH::kEventEnterFrame, 0, nullptr},
                                            MovieClipEvent{LumoCIH::kEventKeyPress, 13, nullptr},
                                            MovieClipEvent{LumoCIH::kEventMouseDown, 0, nullptr},
                                            MovieClipEvent{LumoCIH::kEventUnload, 0, [](lumoasm::ActionAssembler& a) {
                                                a.Push({lumoasm::Constant::Str("gone"), lumoasm::Constant::Int(1)})
                                                    .Op(0x1D);
                                            }}})}});
        host.Serve("events", b.Finish());
        LumoLoadMovie("events", "_level0");
        LumoUpdate(0);
        LumoUpdate(33);
        clip = LumoGetAnimationData(LumoGetLevel(0))->displayList.First();
        ASSERT_NE(clip, nullptr);
        gpPool->actionPool.Reset();
        previous = &LumoGetStageServices();
        stage.clip = clip;
        LumoSetStageServices(&stage);
    }
    void TearDown() override {
        gpPool->actionPool.Reset();
        stage.table.Clear();
        LumoSetStageServices(previous);
    }
    // The queue from front to back: "A<input word>" for actions, "F" for calls.
    std::string Queue() {
        std::string s;
        LumoActionPool& pool = gpPool->actionPool;
        for (int32_t at = pool.First(); !pool.IsEnd(at); at = pool.Next(at)) {
            const LumoActionRecord* r = pool.At(at);
            s += r->eActionType == LumoActionType_Function ? "F " : "A" + std::to_string(r->nInputWord >> 17) + " ";
        }
        return s;
    }
    LumoCIH* clip = nullptr;
    MemberStage stage;
    LumoStageServices* previous = nullptr;
};

TEST_F(LumoClipEventTest, ClipActionsAreQueuedAtTheirEndsAndKeyPressesMatchTheirKey) {
    struct Case {
        uint32_t mask;
        uint32_t argument;
        bool fired;
        const char* queue;
    };
    // Each case adds to the queue of the one before.
    const Case cases[] = {
        {LumoCIH::kEventData, 0, true, "A0 "},                       // at the back
        {LumoCIH::kEventEnterFrame, 0, true, "A0 A0 "},              // at the front
        {LumoCIH::kEventKeyPress, 14u << 17, false, "A0 A0 "},       // another key
        {LumoCIH::kEventKeyPress, 13u << 17, true, "A13 A0 A0 "},    // its key, at the front
        {LumoCIH::kEventMouseDown, 0, false, "A13 A0 A0 "},          // not a timeline event: never listened to
        {LumoCIH::kEventKeyUp, 0, false, "A13 A0 A0 "},              // no listener
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clip->FireClipEvent(c.mask, c.argument, true), c.fired) << c.mask;
        EXPECT_EQ(Queue(), c.queue) << c.mask;
    }
    EXPECT_TRUE(clip->HasClipEventListener(LumoCIH::kEventKeyPress));
    // Unload code runs before the event returns, on the clip, and is not queued.
    const ZuString gone("gone");
    EXPECT_TRUE(clip->FireClipEvent(LumoCIH::kEventUnload, 0, false));
    EXPECT_EQ(Queue(), "A13 A0 A0 ");
    LumoValue* set = stage.table.Lookup(&gone);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->ToNumber(), 1.0);
    // Initialise and construct were raised only while the clip was made.
    EXPECT_FALSE(clip->HasClipEventListener(LumoCIH::kEventInitialize | LumoCIH::kEventConstruct));
    EXPECT_TRUE(host.asserts.empty());
}

TEST_F(LumoClipEventTest, AClipLeavingTheStageRunsItsUnloadCodeAtOnce) {
    const ZuString gone("gone");
    LumoGetAnimationData(LumoGetLevel(0))->displayList.RemoveAtDepth(1);
    LumoValue* set = stage.table.Lookup(&gone);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->ToNumber(), 1);
    EXPECT_EQ(Queue(), "");
    EXPECT_TRUE(host.asserts.empty());
}

TEST_F(LumoClipEventTest, OwnAndInheritedHandlersAreFoundByTheirMaskBits) {
    const ZuString onKeyUp("onKeyUp"), onKeyDown("onKeyDown"), onData("onData");
    stage.table.Set(&onKeyUp, new LumoNativeFunction(nullptr));
    EXPECT_FALSE(clip->FireClipEvent(LumoCIH::kEventKeyUp, 0, true));  // no mask bit: no listener
    clip->AddHandlerMask(LumoCIH::kEventKeyUp);
    EXPECT_TRUE(clip->FireClipEvent(LumoCIH::kEventKeyUp, 0, true));
    EXPECT_EQ(Queue(), "F ");
    EXPECT_FALSE(clip->FireClipEvent(LumoCIH::kEventKeyUp, 0, false));  // handlers not asked for
    clip->RemoveHandlerMask(LumoCIH::kEventKeyUp);
    EXPECT_FALSE(clip->HasClipEventListener(LumoCIH::kEventKeyUp));

    // A prototype's handlers: recorded once, a key handler asks for key input.
    LumoObject* proto = new LumoObject();
    proto->SetMember(&onKeyDown, new LumoNativeFunction(nullptr));
    proto->SetMember(&onData, new LumoNativeFunction(nullptr));
    stage.table.SetProtoLink(proto);
    EXPECT_TRUE(clip->RegisterInheritedHandlers());
    EXPECT_TRUE(clip->HasClipEventListener(LumoCIH::kEventKeyDown));
    EXPECT_EQ(stage.table.GetActionFlags(), LumoCIH::kEventKeyDown | LumoCIH::kEventData);
    EXPECT_FALSE(clip->RegisterInheritedHandlers());  // already recorded
    // An inherited handler must be a script function to be called.
    gpPool->actionPool.Reset();
    EXPECT_FALSE(clip->FireClipEvent(LumoCIH::kEventKeyDown, 0, true));
    EXPECT_EQ(Queue(), "");
    EXPECT_TRUE(host.asserts.empty());
}

// Everything the game is told while a frame of nested clips under two masks draws.
TEST_F(LumoPlacementTest, GoldenTraceOfNestedClipsWithTwoMasks) {
    namespace P = LumoMovieFormat::PlaceObject2;
    MovieImageBuilder b(320, 240, 33, 7);
    const int32_t m1 = b.Shape(), a = b.Shape(), bShape = b.Shape(), m2 = b.Shape(), c = b.Shape();
    MovieControl inner = MovieControl::Place(1, c);
    inner.flags |= P::kHasMatrix;
    inner.matrix[4] = 5.0f;
    const int32_t sprite = b.Sprite({{inner}});
    MovieControl mask1 = MovieControl::Place(1, m1), mask2 = MovieControl::Place(4, m2);
    mask1.clipDepth = 3;
    mask2.clipDepth = 5;
    MovieControl clip = MovieControl::Place(2, sprite, "inner");
    clip.flags |= P::kHasMatrix | P::kHasColour;
    clip.matrix[4] = 10.0f;
    clip.colour[0] = 0x80FFFFFFu;  // half alpha
    clip.colour[1] = 0x00330000u;  // red offset 0.2
    b.MainFrames({{mask1, clip, MovieControl::Place(3, a), mask2, MovieControl::Place(5, bShape)}});
    ASSERT_EQ(std::vector<int32_t>({m1, a, bShape, m2, c, sprite}), std::vector<int32_t>({1, 2, 3, 4, 5, 6}));
    host.Serve("golden", b.Finish());
    LumoLoadMovie("golden", "_level0");
    LumoUpdate(0);
    LumoUpdate(33);
    host.calls.clear();
    LumoRenderFrame();

    const std::string id = "SetColourTransform 1 1 1 1 0 0 0 0", origin = "SetVertexMatrix 1 0 0 1 0 0";
    // One item of the level's list drawn at the origin in the level's colour.
    auto plain = [&](const char* draw) { return std::vector<std::string>{id, origin, draw, origin}; };
    std::vector<std::string> want = {id, origin};  // the level
    for (const auto& part : {plain("DrawRenderingUnit 1001 1"),  // mask 1 opens
                             std::vector<std::string>{
                                 "SetColourTransform 0.501961 1 1 1 0 0.2 0 0", "SetVertexMatrix 1 0 0 1 10 0",
                                 "SetColourTransform 0.501961 1 1 1 0 0.2 0 0", "SetVertexMatrix 1 0 0 1 15 0",
                                 "DrawRenderingUnit 1005 0", "SetVertexMatrix 1 0 0 1 10 0", origin},
                             plain("DrawRenderingUnit 1002 0"),   // inside mask 1
                             plain("DrawRenderingUnit 1004 1"),   // mask 2 opens
                             plain("DrawRenderingUnit 1001 -1"),  // mask 1 ends before depth 5
                             plain("DrawRenderingUnit 1003 0"),
                             plain("DrawRenderingUnit 1004 -1")})  // mask 2 ends with the list
        want.insert(want.end(), part.begin(), part.end());
    want.push_back(origin);  // the level's pop
    EXPECT_EQ(host.calls, want);
    EXPECT_TRUE(host.asserts.empty());
}

// Placements carry their colour transforms packed: a placement, a move and
// a frame jump's re-creation all unpack them.
TEST_F(LumoPlacementTest, PlacementsTakeTheirPackedColourTransforms) {
    MovieImageBuilder b(320, 240, 33, 7);
    const int32_t shape = b.Shape();
    const auto coloured = [](MovieControl c, uint32_t mul, uint32_t add) {
        c.flags |= LumoMovieFormat::PlaceObject2::kHasColour;
        c.colour[0] = mul;
        c.colour[1] = add;
        return c;
    };
    MovieControl move;
    move.type = LumoMovieFormat::LumoControlType_PlaceObject2;
    move.flags = LumoMovieFormat::PlaceObject2::kMove;
    move.depth = 1;
    // Depth 1 is placed, then moved with a colour of its own; depth 2 is
    // placed and removed, and made again when the timeline starts over.
    b.MainFrames({{coloured(MovieControl::Place(1, shape), 0x80FF0000u, 0x00000033u),
                   coloured(MovieControl::Place(2, shape), 0xFF00FF00u, 0x00FF0000u)},
                  {coloured(move, 0x00FFFFFFu, 0xFF000000u), MovieControl::Remove(2)},
                  {}});
    host.Serve("tints", b.Finish());
    LumoLoadMovie("tints", "_level0");
    LumoUpdate(0);
    const auto colourAt = [](int32_t depth) {
        std::vector<float> m;
        for (LumoCIH* at = LumoGetAnimationData(LumoGetLevel(0))->displayList.First(); at; at = at->mpNextSibling)
            if (at->GetDepth() == depth) m.assign(at->mColour.m, at->mColour.m + 8);
        return m;
    };
    const float h = 128 / 255.0f;
    const std::vector<float> placed1{h, 1, 0, 0, 0, 0, 0, 0.2f}, placed2{1, 0, 1, 0, 0, 1, 0, 0};
    Frame();
    EXPECT_EQ(colourAt(1), placed1);
    EXPECT_EQ(colourAt(2), placed2);
    Frame();
    EXPECT_EQ(colourAt(1), (std::vector<float>{0, 1, 1, 1, 1, 0, 0, 0})) << "moved";
    EXPECT_EQ(colourAt(2), std::vector<float>{}) << "removed";
    Frame();
    Frame();  // frame 0 again: depth 1 kept and given frame 0's colour, depth 2 made anew with it
    EXPECT_EQ(colourAt(1), placed1);
    EXPECT_EQ(colourAt(2), placed2);
    EXPECT_TRUE(host.asserts.empty());
}

TEST(LumoColourTransformFromBytes, UnpacksAlphaRedGreenBlue) {
    const LumoColourTransform c = ColourTransformFromBytes(0xFF800000u, 0x00FF0033u);
    const float want[8] = {1.0f, 128 / 255.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.2f};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(c.m[i], want[i]) << i;
    EXPECT_EQ(CharacterTypeToValueKind(5), static_cast<uint32_t>(LumoVFT_CharSpriteInst));
    EXPECT_EQ(CharacterTypeToValueKind(8), 3u);
}

}  // namespace

namespace {

namespace F = LumoMovieFormat;

// A move at the depth: no character, the given parts.
MovieControl Move(int32_t depth, uint32_t parts) {
    MovieControl move = MovieControl::Place(depth, 0);
    move.flags = F::PlaceObject2::kMove | parts;
    return move;
}

}  // namespace

TEST_F(LumoPlacementTest, CollectedMovesMergeIntoThePlacementAndARemovalStartsANewItem) {
    namespace P = F::PlaceObject2;
    MovieImageBuilder b(320, 240, 33, 7);
    const int32_t a = b.Shape();
    MovieControl place = MovieControl::Place(3, a);
    place.flags |= P::kHasColour;
    place.colour[0] = 0x80FFFFFFu;
    MovieControl moveMatrix = Move(3, P::kHasMatrix);
    moveMatrix.matrix[4] = 25.0f;
    MovieControl moveRatio = Move(4, P::kHasRatio);  // over the removal at depth 4
    MovieControl placeAt5 = place;
    placeAt5.depth = 5;
    MovieControl replaceAt5 = MovieControl::Place(5, a);  // a new character replaces, keeping nothing
    replaceAt5.flags |= P::kMove;
    b.MainFrames({{},
                  {},
                  {},
                  {place, MovieControl::Remove(4), placeAt5},
                  {},
                  {moveMatrix, moveRatio, replaceAt5},
                  {MovieControl::Remove(3)}});
    host.Serve("jump", b.Finish());
    LumoLoadMovie("jump", "_level0");
    LumoUpdate(0);
    const LumoMovie* movie = LumoGetAnimationData(LumoGetLevel(0))->GetMovie();
    ASSERT_NE(movie, nullptr);
    LumoControlList controls(movie, LumoGetLevel(0));
    movie->CollectFrameControls(movie->nMain, 2, 5, &controls);
    ASSERT_EQ(controls.items.size(), 3u);
    EXPECT_EQ(controls.items[2].info.nFrame, 5);
    EXPECT_FALSE(controls.items[2].info.bHasColour);
    const LumoControlList::Item& merged = controls.items[0];
    EXPECT_EQ(merged.nDepth, 3);
    EXPECT_EQ(merged.eType, F::LumoControlType_PlaceObject2);
    EXPECT_EQ(merged.info.pCharacter, movie->apCharacters[a]);  // of frame 3
    EXPECT_EQ(merged.info.nFrame, 3);
    EXPECT_TRUE(merged.info.bHasColour);                     // of frame 3
    EXPECT_EQ(merged.info.aColour[0], 0x80FFFFFFu);
    EXPECT_TRUE(merged.info.bHasMatrix);                     // of frame 5
    EXPECT_EQ(merged.info.matrix.m[4], 25.0f);
    EXPECT_EQ(merged.info.nFlags & (P::kHasCharacter | P::kHasColour | P::kHasMatrix | P::kMove),
              P::kHasCharacter | P::kHasColour | P::kHasMatrix | P::kMove);
    // The move over a removal is an item of its own, with no character.
    EXPECT_EQ(controls.items[1].nDepth, 4);
    EXPECT_EQ(controls.items[1].eType, F::LumoControlType_PlaceObject2);
    EXPECT_EQ(controls.items[1].info.pCharacter, nullptr);
    EXPECT_EQ(controls.items[1].info.nFrame, 5);
    EXPECT_EQ(host.AssertTexts(), test::Reported({"pItem->pControl->eType == LumoControlType_PlaceObject2"}));
    host.asserts.clear();
    // Frame 6's removal replaces the merged item.
    movie->CollectFrameControls(movie->nMain, 6, 6, &controls);
    EXPECT_EQ(controls.items[0].eType, F::LumoControlType_RemoveObject);
    EXPECT_TRUE(host.asserts.empty());
}
