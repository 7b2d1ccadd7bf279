#include "lumo/lumoplayerstage.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lumo/lumodisplaylist.h"
#include "lumo/lumomovie.h"
#include "lumo/lumonativehash.h"
#include "lumo/lumoobject.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumovaluepools.h"
#include "tests/support/lumo_host.h"
#include "tools/lumoasm/movieimagebuilder.h"

namespace {

using lumoasm::MovieControl;
using lumoasm::MovieImageBuilder;

std::string Depths(LumoDisplayList* list) {
    std::string s;
    for (LumoCIH* at = list ? list->First() : nullptr; at; at = at->mpNextSibling)
        s += (s.empty() ? "" : " ") + std::to_string(at->GetDepth());
    return s;
}

class LumoPlayerSeamTest : public ::testing::Test {
protected:
    void SetUp() override {
        MovieImageBuilder b(320, 240, 33, 7);
        const int32_t a = b.Shape(), c = b.Shape(), d = b.Shape();
        const int32_t sprite = b.Sprite({{MovieControl::Place(1, a)},
                                         {MovieControl::Place(2, c)},
                                         {MovieControl::Place(3, d)},
                                         {MovieControl::Remove(1)}});
        b.MainFrames({{MovieControl::Place(1, sprite, "clip")}});
        host.Serve("seam", b.Finish());
        LumoLoadMovie("seam", "_level0");
        LumoUpdate(0);
        LumoUpdate(33);
        level = LumoGetLevel(0);
        clip = stage().FindAtDepth(level, 1);
        ASSERT_NE(clip, nullptr);
        LumoSpriteInstBase* data = Sprite(clip);
        data->nFlags &= ~LumoSpriteInstBase::kPlaying;  // only the jumps below move it
        ASSERT_EQ(data->nFrame, 0);
    }
    static LumoStageServices& stage() { return LumoGetStageServices(); }
    static LumoSpriteInstBase* Sprite(LumoCIH* item) {
        return static_cast<LumoSpriteInstBase*>(LumoGetCharacterInst(item));
    }
    test::LumoHost host;
    LumoCIH* level = nullptr;
    LumoCIH* clip = nullptr;
};

TEST_F(LumoPlayerSeamTest, FrameJumpsForwardKeepAndBackwardStartOver) {
    LumoDisplayList* list = LumoGetDisplayList(clip);
    LumoCIH* first = list->First();
    first->AddRef();  // a script holds the frame-0 instance
    struct Step {
        int32_t frame;
        int32_t shown;
        const char* depths;
    };
    const Step steps[] = {
        {2, 2, "1 2 3"},  // forward past a frame: its placements collected
        {2, 2, "1 2 3"},  // the frame shown: nothing
        {9, 2, "1 2 3"},  // past the last frame: ignored
        {3, 3, "2 3"},    // the next frame: its removal
        {1, 1, "1 2"},    // backward: frames 0 and 1 only
    };
    for (const Step& s : steps) {
        stage().GotoFrame(clip, s.frame);
        EXPECT_EQ(Sprite(clip)->nFrame, s.shown) << s.frame;
        EXPECT_EQ(Depths(list), s.depths) << s.frame;
        if (s.frame == 2) {
            EXPECT_EQ(list->First(), first);  // the depth-1 instance kept
        }
    }
    EXPECT_TRUE(first->isUndefined());  // removed at frame 3, placed anew
    EXPECT_NE(list->First(), first);
    first->Release();
    EXPECT_TRUE(host.asserts.empty());
}

TEST_F(LumoPlayerSeamTest, ClipsAndMoviesAnswerFrameAndPlayingQueries) {
    EXPECT_EQ(stage().GetCurrentFrame(clip), 0);
    EXPECT_FALSE(stage().IsPlaying(clip));
    stage().SetPlaying(clip, true);
    EXPECT_TRUE(stage().IsPlaying(clip));
    LumoUpdate(33);
    EXPECT_EQ(stage().GetCurrentFrame(clip), 1);
    EXPECT_EQ(stage().GetCurrentFrame(level), 0);  // the movie's one frame
    EXPECT_TRUE(stage().IsPlaying(level));
    LumoCIH* shape = LumoGetDisplayList(clip)->First();
    EXPECT_EQ(stage().GetCurrentFrame(shape), -1);
    EXPECT_FALSE(stage().IsPlaying(shape));
    EXPECT_TRUE(host.asserts.empty());
}

TEST_F(LumoPlayerSeamTest, ClonesArePlacedFoundStartedAndRemoved) {
    const int32_t depth = 16384 + 5;
    LumoCIH* copy = stage().PlaceClone(clip, level, depth, ZuString("copy"), nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->mName, ZuString("copy"));
    EXPECT_EQ(Sprite(copy)->nFrame, -1);
    stage().RegisterNewInstances();  // its first frame runs now, not at the next update
    EXPECT_EQ(Sprite(copy)->nFrame, 0);
    EXPECT_EQ(Depths(LumoGetDisplayList(copy)), "1");
    EXPECT_EQ(stage().FindAtDepth(level, depth), copy);
    EXPECT_EQ(stage().FindAtDepth(level, 7), nullptr);
    copy->AddRef();  // a script still holds it
    stage().RemoveInstance(copy);
    EXPECT_EQ(stage().FindAtDepth(level, depth), nullptr);
    EXPECT_TRUE(copy->isUndefined());
    copy->Release();
    stage().RemoveInstance(level);  // levels are not removed from here
    EXPECT_EQ(LumoGetLevel(0), level);
    EXPECT_TRUE(host.asserts.empty());
}

TEST_F(LumoPlayerSeamTest, LevelsAreKeptInTheRootListByNumber) {
    LumoCIH* two = LumoGetLevel(2);
    LumoCIH* one = LumoGetLevel(1);
    EXPECT_EQ(LumoGetLevel(2), two);
    EXPECT_EQ(Depths(&gpPool->rootList), "0 1 2");
    EXPECT_EQ(LumoRootListHead(), level);
    EXPECT_EQ(level->mpNextSibling, one);
    EXPECT_EQ(stage().FindAtDepth(nullptr, 2), two);
    EXPECT_EQ(two->mName, ZuString("_level2"));
    EXPECT_TRUE(host.asserts.empty());
}

}  // namespace

namespace {

// The player's stage with a member table for every instance, which this
// stage does not keep for clips yet: scripts then find clips by name.
class TableStage : public LumoPlayerStage {
public:
    ~TableStage() override { Clear(); }
    LumoNativeHash* GetPropertyTable(LumoCIH* instance) override {
        if (!instance || instance->getVtblIndex() == LumoVFT_CharLevelInst) return nullptr;
        auto& table = tables[instance];
        if (!table) table = std::make_unique<LumoNativeHash>(8);
        return table.get();
    }
    void Clear() {
        for (auto& [instance, table] : tables) table->Clear();
    }
    std::map<LumoCIH*, std::unique_ptr<LumoNativeHash>> tables;
};

// Clip code that removes the instance the path names.
lumoasm::MovieClipEvent Removes(uint32_t event, const char* path) {
    return lumoasm::MovieClipEvent{event, 0, [path](lumoasm::ActionAssembler& a) {
                                       a.Push({lumoasm::Constant::Str(path)}).Op(0x25);
                                   }};
}

class LumoScriptedStageTest : public ::testing::Test {
protected:
    void Start(lumoasm::MovieImageBuilder& b) {
        previous = &LumoGetStageServices();
        LumoSetStageServices(&stage);
        host.Serve("scripted", b.Finish());
        LumoLoadMovie("scripted", "_level0");
        LumoUpdate(0);
        LumoUpdate(33);
        list = LumoGetDisplayList(LumoGetLevel(0));
        ASSERT_NE(list, nullptr);
    }
    void TearDown() override {
        stage.Clear();
        LumoSetStageServices(previous);
    }
    test::LumoHost host;
    TableStage stage;
    LumoStageServices* previous = nullptr;
    LumoDisplayList* list = nullptr;
};

TEST_F(LumoScriptedStageTest, ClearingRemovesWhatIsLeftWhenUnloadCodeRemovesAnotherItem) {
    MovieImageBuilder b(320, 240, 33, 7);
    const int32_t sprite = b.Sprite({{}});
    b.MainFrames({{MovieControl::Place(1, sprite, "a", {Removes(LumoCIH::kEventUnload, "/b")}),
                   MovieControl::Place(2, sprite, "b"), MovieControl::Place(3, sprite, "c")}});
    Start(b);
    ASSERT_EQ(Depths(list), "1 2 3");
    LumoCIH* prev = nullptr;
    LumoCIH* b2 = list->FindItem(2, nullptr, &prev);
    b2->AddRef();
    list->ClearAll(false);
    EXPECT_EQ(Depths(list), "");
    EXPECT_TRUE(b2->isUndefined());  // removed by a's unload code, once
    b2->Release();
    EXPECT_TRUE(host.asserts.empty());
}

TEST_F(LumoScriptedStageTest, AnAdvanceThatRemovesTheItemGoesOnFromTheFirstItem) {
    MovieImageBuilder b(320, 240, 33, 7);
    const int32_t remover = b.Sprite({{}});
    // A's second frame places a clip whose initialise code removes A.
    const int32_t a = b.Sprite({{}, {MovieControl::Place(1, remover, "r", {Removes(LumoCIH::kEventInitialize, "/a")})}});
    const int32_t counter = b.Sprite({{}, {}, {}, {}});
    b.MainFrames({{MovieControl::Place(1, a, "a"), MovieControl::Place(2, counter, "b"),
                   MovieControl::Place(3, counter, "c")}});
    Start(b);
    LumoCIH* prev = nullptr;
    LumoCIH* first = list->FindItem(1, nullptr, &prev);
    first->AddRef();
    LumoUpdate(33);
    EXPECT_TRUE(first->isUndefined());
    first->Release();
    EXPECT_EQ(Depths(list), "2 3");
    // The items after it still moved on, each once.
    for (LumoCIH* at = list->First(); at; at = at->mpNextSibling)
        EXPECT_EQ(static_cast<LumoSpriteInstBase*>(LumoGetCharacterInst(at))->nFrame, 1) << at->GetDepth();
    EXPECT_TRUE(host.asserts.empty());
}

TEST_F(LumoScriptedStageTest, AnInitObjectsNamedMembersAreAssignedToANewClip) {
    MovieImageBuilder b(320, 240, 33, 7);
    const int32_t sprite = b.Sprite({{}});
    b.MainFrames({{}});
    Start(b);
    LumoCIH* level = LumoGetLevel(0);
    const LumoCharDef* character = LumoGetAnimationData(level)->GetMovie()->apCharacters[sprite];
    LumoObject* init = new LumoObject();
    init->AddRef();
    const ZuString speed("speed"), proto("prototype");
    init->SetMember(&speed, LumoValueFactory::CreateInteger(7));
    init->SetMember(&proto, LumoValueFactory::CreateInteger(1));
    LumoCIH* made = list->PlaceCharacter(nullptr, 16384, character, nullptr, level, false, -1, nullptr, nullptr,
                                         nullptr, 0.0f, init);
    ASSERT_NE(made, nullptr);
    LumoNativeHash* members = made->GetPropertyTable();
    ASSERT_NE(members->Lookup(&speed), nullptr);
    EXPECT_EQ(members->Lookup(&speed)->ToNumber(), 7);
    // The clip's prototype is its own (set up when it is made), never the init object's.
    EXPECT_NE(members->Lookup(&proto), init->GetPropertyTable()->Lookup(&proto));
    init->Release();
    EXPECT_TRUE(host.asserts.empty());
}

}  // namespace
