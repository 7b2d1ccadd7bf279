#include "lumo/cih.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lumo/lumo_stage.h"
#include "lumo/lumodisplaylist.h"
#include "lumo/lumogc.h"
#include "lumo/lumoglobals.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumonativefunction.h"
#include "lumo/lumonativehash.h"
#include "lumo/lumoobject.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumoplayerstage.h"
#include "lumo/lumoscriptfunction.h"
#include "lumo/lumostring.h"
#include "tests/lumo/lumotestglobals.h"
#include "tests/support/lumo_host.h"
#include "tools/lumoasm/movieimagebuilder.h"

namespace {

class LumoCIHTest : public test::LumoGlobalsTest {
protected:
    LumoCIH* Make(uint32_t kind, const char* name = "x") { return stage.MakeClip(name, stage.GetLevel(0), 1, kind); }
};

TEST_F(LumoCIHTest, KindTestsAndAccessors) {
    using Test = bool (LumoCIH::*)() const;
    struct Row {
        uint32_t kind;
        Test test;
    } rows[] = {
        {LumoVFT_CharShapeInst, &LumoCIH::isShapeInst},       {LumoVFT_CharButtonInst, &LumoCIH::isButtonInst},
        {LumoVFT_CharTextInst, &LumoCIH::isTextInst},         {LumoVFT_CharStaticTextInst, &LumoCIH::isStaticTextInst},
        {LumoVFT_CharMorphInst, &LumoCIH::isMorphInst},       {LumoVFT_CharLevelInst, &LumoCIH::isLevelInst},
    };
    for (const Row& row : rows) {
        LumoCIH* h = Make(row.kind);
        for (const Row& other : rows) EXPECT_EQ((h->*other.test)(), &other == &row) << row.kind << " " << other.kind;
        EXPECT_TRUE(h->isCharacterInst());
        EXPECT_FALSE(h->isSpriteInstBase());
        h->setIsDefined(false);
        EXPECT_FALSE((h->*row.test)());  // a removed instance is no longer of its kind
        EXPECT_FALSE(h->isCharacterInst());
        h->setIsDefined(true);
    }
    LumoCIH* sprite = Make(LumoVFT_CharSpriteInst);
    EXPECT_TRUE(sprite->isSpriteInstBase());
    sprite->setIsDefined(false);
    EXPECT_TRUE(sprite->isSpriteInst(true));
    EXPECT_FALSE(sprite->isSpriteInst());
    sprite->setIsDefined(true);

    int data = 0;
    LumoCIH* text = Make(LumoVFT_CharTextInst);
    text->mpInstanceData = &data;
    EXPECT_EQ(text->AsTextInst(), &data);
    EXPECT_EQ(text->AsButtonInst(), nullptr);
    EXPECT_EQ(text->AsStaticTextInst(), nullptr);
    EXPECT_EQ(text->AsShapeInst(), nullptr);
    text->mpInstanceData = nullptr;
    EXPECT_EQ(player.AssertTexts(), test::Reported({"isButtonInst()", "isStaticTextInst()", "isShapeInst()"}));
    player.ClearRecords();
}

TEST_F(LumoCIHTest, PropertyCacheRebuildsTheMatrixAndReadsItBack) {
    LumoCIH* h = Make(LumoVFT_CharSpriteInst);
    EXPECT_EQ(h->mpPropertyCache, nullptr);  // made only when a script touches it
    h->mMatrix = LumoMatrix2D{{2, 0, 0, 0.5f, 30, 40}};
    EXPECT_EQ(h->GetCachedProperty(LumoCIH::kCacheX), 30.0f);
    EXPECT_EQ(h->GetCachedProperty(LumoCIH::kCacheXScale), 200.0f);
    EXPECT_EQ(h->GetCachedProperty(LumoCIH::kCacheYScale), 50.0f);
    EXPECT_EQ(h->GetCachedProperty(LumoCIH::kCacheRotation), 0.0f);
    EXPECT_EQ(h->GetCachedProperty(LumoCIH::kCacheVisible), 1.0f);

    h->SetCachedProperty(LumoCIH::kCacheXScale, 100.0f, true);
    h->SetCachedProperty(LumoCIH::kCacheYScale, 100.0f, true);
    h->SetCachedProperty(LumoCIH::kCacheRotation, 90.0f, true);
    EXPECT_NEAR(h->mMatrix.m[0], 0.0f, 1e-6f);
    EXPECT_NEAR(h->mMatrix.m[1], 1.0f, 1e-6f);
    EXPECT_NEAR(h->mMatrix.m[2], -1.0f, 1e-6f);
    EXPECT_NEAR(h->mMatrix.m[3], 0.0f, 1e-6f);
    EXPECT_TRUE(h->GetChangedByScript());

    LumoCIH* copy = Make(LumoVFT_CharSpriteInst, "copy");
    copy->mMatrix = h->mMatrix;
    EXPECT_NEAR(copy->GetCachedProperty(LumoCIH::kCacheRotation), 90.0f, 1e-4f);
    EXPECT_NEAR(copy->GetCachedProperty(LumoCIH::kCacheXScale), 100.0f, 1e-4f);
    EXPECT_NEAR(copy->GetCachedProperty(LumoCIH::kCacheYScale), 100.0f, 1e-4f);

    struct Colour {
        int32_t index;
        float value;
        int slot;
        float want;
    } colours[] = {
        {LumoCIH::kCacheAlpha, -5.0f, 0, 0.0f},
        {LumoCIH::kCacheAlpha, 50.0f, 0, 0.5f},
        {LumoCIH::kCacheRed, 255.0f, 5, 1.0f},
        {LumoCIH::kCacheGreen, 51.0f, 6, 0.2f},
        {LumoCIH::kCacheBlue, 0.0f, 7, 0.0f},
    };
    for (const Colour& c : colours) {
        h->SetCachedProperty(c.index, c.value, false);
        EXPECT_FLOAT_EQ(h->mColour.m[c.slot], c.want) << c.index << " " << c.value;
        EXPECT_EQ(h->GetCachedProperty(c.index), c.value);
    }
    EXPECT_FALSE(h->GetChangedByScript());
    h->SetCachedProperty(LumoCIH::kCacheY, -7.0f, true);
    EXPECT_EQ(h->mMatrix.m[5], -7.0f);
    EXPECT_TRUE(player.asserts.empty());
}

TEST_F(LumoCIHTest, DepthWordKeepsSeventeenAndFourteenBits) {
    LumoCIH* h = Make(LumoVFT_CharShapeInst);
    EXPECT_EQ(h->GetPlaceFrame(), -1);  // none at first
    struct Case {
        int32_t depth, frame;
    } cases[] = {{0, 0}, {16383, 12}, {16384 + 16383, 8191}, {-1, -1}, {-65536, -8192}};
    for (const Case& c : cases) {
        h->SetDepth(c.depth);
        h->SetPlaceFrame(c.frame);
        EXPECT_EQ(h->GetDepth(), c.depth);
        EXPECT_EQ(h->GetPlaceFrame(), c.frame);
    }
    h->SetDepth(65536);  // past 17 bits: the field keeps its low bits
    EXPECT_EQ(h->GetDepth(), -65536);
    EXPECT_EQ(h->mnDepthWord >> 31, 0u);
}

TEST_F(LumoCIHTest, GlobalPositionComposesTheParentChain) {
    LumoCIH* outer = Make(LumoVFT_CharSpriteInst, "outer");
    LumoCIH* inner = stage.MakeClip("", outer, 1);
    outer->mMatrix = LumoMatrix2D{{2, 0, 0, 2, 100, 50}};  // doubled, then moved
    inner->mMatrix = LumoMatrix2D{{0, 1, -1, 0, 10, 5}};
    float x = 0, y = 0;
    inner->GetGlobalPosition(&x, &y);
    // The level root has the identity: (10, 5) doubled and moved.
    EXPECT_EQ(x, 120.0f);
    EXPECT_EQ(y, 60.0f);
    inner->GetGlobalPosition(nullptr, &y);
    EXPECT_EQ(y, 60.0f);
}

TEST_F(LumoCIHTest, ZombieCountSaturatesInsteadOfWrapping) {
    LumoCIH* movie = Make(LumoVFT_CharAnimationInst, "movie");
    movie->DropZombieRef();
    EXPECT_EQ(player.AssertTexts(), test::Reported({"nZombieCounter > 0"}));
    player.ClearRecords();
    for (uint32_t i = 0; i < LumoCIH::kMaxZombieCount; ++i) movie->AddZombieRef();
    EXPECT_TRUE(player.asserts.empty());
    movie->AddZombieRef();
    EXPECT_EQ(movie->GetZombieCount(), 0xFFFFu);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"nZombieCounter < 65536"}));
    // The count no longer knows its holders: it never reaches 0 again.
    for (int i = 0; i < 3; ++i) movie->DropZombieRef();
    EXPECT_EQ(movie->GetZombieCount(), 0xFFFFu);
    EXPECT_EQ(movie->GetRemovalState(), 0u);
    player.ClearRecords();
}

TEST_F(LumoCIHTest, AZombieKeepsItsLastReferenceAndBitSeventeenIsTheProtoFlag) {
    LumoCIH* movie = Make(LumoVFT_CharAnimationInst, "movie");
    movie->AddRef();
    ASSERT_EQ(movie->getRefCount(), 2u);
    movie->SetRemovalState(LumoCIH::kStateZombie);
    movie->Release();
    movie->Release();  // the last one stays: the zombie list lets it go
    EXPECT_EQ(movie->getRefCount(), 1u);
    movie->SetRemovalState(LumoCIH::kStateLive);
    movie->AddRef();  // the fake stage drops its own at the end

    EXPECT_FALSE(movie->GetProtoOverridden());
    movie->SetProtoOverridden(true);
    EXPECT_EQ(movie->mnState, LumoCIH::kValueFlagBit);
    EXPECT_TRUE(movie->GetProtoOverridden());
    movie->SetProtoOverridden(false);
    EXPECT_EQ(movie->mnState, 0u);
    EXPECT_TRUE(player.asserts.empty());
}

TEST_F(LumoCIHTest, TreeQueriesWalkTheParentChains) {
    LumoCIH* level = stage.GetLevel(0);
    LumoCIH* a = stage.MakeClip("a", level, 5);
    LumoCIH* a1 = stage.MakeClip("a1", a, 1);
    LumoCIH* a9 = stage.MakeClip("a9", a, 9);
    LumoCIH* b = stage.MakeClip("b", level, 7);
    struct Case {
        LumoCIH* one;
        LumoCIH* other;
        bool above;
    } cases[] = {
        {b, a, true},  {a, b, false},  {a9, a1, true}, {a1, a9, false},
        {a1, a, true},  // a child lies above its parent
        {a, a1, false}, {b, a9, true}, {a9, b, false}, {a, a, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.one->CompareDepthOrder(c.other), c.above) << c.one->mName.c_str() << " " << c.other->mName.c_str();

    EXPECT_TRUE(a9->IsAncestor(a));
    EXPECT_TRUE(a9->IsAncestor(level));
    EXPECT_FALSE(a9->IsAncestor(b));
    EXPECT_FALSE(a->IsAncestor(a9));

    EXPECT_TRUE(a9->IsVisibleInTree());
    a->SetCachedProperty(LumoCIH::kCacheVisible, 0.0f, true);
    EXPECT_FALSE(a9->IsVisibleInTree());
    EXPECT_TRUE(b->IsVisibleInTree());
    EXPECT_TRUE(player.asserts.empty());
    stage.Clear();  // the clips' tables hold the children
}

// Instances on a running player's stage, with the member tables the stage keeps.
class LumoStageInstanceTest : public ::testing::Test {
protected:
    // Loads the movie as level 0 and shows its first frame.
    void Load(lumoasm::MovieImageBuilder& b) {
        host.Serve("stage", b.Finish());
        LumoLoadMovie("stage", "_level0");
        LumoUpdate(0);
        LumoUpdate(33);
    }
    LumoCIH* Level() { return LumoGetLevel(0); }
    LumoDisplayList& List() { return LumoGetAnimationData(Level())->displayList; }
    static LumoValue* Member(LumoValue* owner, const char* name) {
        const ZuString key(name);
        LumoNativeHash* table = owner->GetPropertyTable();
        return table ? table->Lookup(&key) : nullptr;
    }
    test::LumoHost host;
};

struct Reference {
    LumoValue* value;
    std::string name;
    bool operator==(const Reference&) const = default;
};
std::vector<Reference> g_references;
void RecordReference(LumoValue*, LumoValue* value, const char* name) { g_references.push_back({value, name}); }

TEST_F(LumoStageInstanceTest, SpritesKeepMembersAndTheCollectorSeesParentMembersAndChildren) {
    lumoasm::MovieImageBuilder b(320, 240, 33, 7);
    const int32_t shape = b.Shape();
    const int32_t sprite = b.Sprite({{lumoasm::MovieControl::Place(1, shape)}});
    b.MainFrames({{lumoasm::MovieControl::Place(1, sprite, "clip"), lumoasm::MovieControl::Place(2, shape, "box")}});
    Load(b);
    LumoCIH* clip = List().First();
    ASSERT_NE(clip, nullptr);
    ASSERT_TRUE(clip->isSpriteInst());
    // Named instances are members of their parent; shapes keep no members.
    EXPECT_EQ(Member(Level(), "clip"), clip);
    EXPECT_EQ(Member(Level(), "box"), clip->mpNextSibling);
    EXPECT_EQ(clip->mpNextSibling->GetPropertyTable(), nullptr);
    EXPECT_FALSE(clip->mpNextSibling->ContainsNativeHashVirtual());
    EXPECT_EQ(LumoGetLevel(3)->GetPropertyTable(), nullptr);  // an empty level

    // A new clip gets a fresh prototype and the movie-clip class.
    LumoNativeHash* members = clip->GetPropertyTable();
    ASSERT_NE(members, nullptr);
    ASSERT_NE(members->GetPrototypeLink(), nullptr);
    EXPECT_TRUE(members->GetPrototypeLink()->isPrototype());
    EXPECT_EQ(members->GetProtoLink(), static_cast<LumoValue*>(gpMovieClipPrototype));

    // A script assigning or deleting a handler raises or clears its mask bit.
    LumoGetStageServices().SetEventHandlerFlag(clip, ZuString("onEnterFrame"), true);
    EXPECT_TRUE(clip->HasClipEventListener(LumoCIH::kEventEnterFrame));
    LumoGetStageServices().SetEventHandlerFlag(clip, ZuString("onEnterFrame"), false);
    EXPECT_FALSE(clip->HasClipEventListener(LumoCIH::kEventEnterFrame));

    const ZuString score("score");
    members->Set(&score, gpUndefinedValue);
    g_references.clear();
    LumoReferenceVisitor saved = gpReferenceVisitor;
    gpReferenceVisitor = RecordReference;
    clip->MarkReferences();
    gpReferenceVisitor = saved;
    LumoCIH* head = LumoGetCharacterInst(clip) ? static_cast<LumoSpriteInst*>(LumoGetCharacterInst(clip))
                                                     ->displayList.GetState()->pHead
                                               : nullptr;
    ASSERT_NE(head, nullptr);
    const std::vector<Reference> want = {
        {Level(), "Parent"},
        {members->GetProtoLink(), "__proto__"},
        {members->GetPrototypeLink(), "prototype"},
        {gpUndefinedValue, "score"},
        {head, "LumoDisplayListState::DisplayListItem"},
        {head->mpNextSibling, "LumoDisplayListState::DisplayListItem"},
    };
    for (const Reference& r : want)
        EXPECT_NE(std::find(g_references.begin(), g_references.end(), r), g_references.end()) << r.name;
    EXPECT_EQ(g_references.front(), want.front());
    EXPECT_EQ(g_references.size(), want.size()) ;

    // An ordinary member's name is no built-in one.
    EXPECT_EQ(clip->GetNativeMember(clip, &score), nullptr);
    EXPECT_FALSE(clip->SetNativeMember(&score, gpUndefinedValue));
    EXPECT_TRUE(host.asserts.empty());
}

TEST_F(LumoStageInstanceTest, AHeldClipLeavesUndefinedWithoutMembersAndHoldsItsParent) {
    lumoasm::MovieImageBuilder b(320, 240, 33, 7);
    const int32_t shape = b.Shape();
    const int32_t sprite = b.Sprite({{lumoasm::MovieControl::Place(1, shape)}});
    b.MainFrames({{lumoasm::MovieControl::Place(1, sprite, "clip")}});
    Load(b);
    LumoCIH* clip = List().First();
    ASSERT_NE(clip, nullptr);
    LumoCIH* inner = static_cast<LumoSpriteInst*>(LumoGetCharacterInst(clip))->displayList.First();
    ASSERT_NE(inner, nullptr);
    clip->AddRef();  // a script holds the clip and its child
    inner->AddRef();
    clip->SetProtoOverridden(true);
    // The list, the level's member "clip", the script and the child.
    ASSERT_EQ(clip->getRefCount(), 4u);

    List().RemoveAtDepth(1);
    EXPECT_TRUE(clip->isUndefined());
    EXPECT_EQ(clip->mpInstanceData, nullptr);
    EXPECT_EQ(clip->getGCRoot(), 0u);
    EXPECT_FALSE(clip->GetProtoOverridden());  // cleared by the unload
    EXPECT_EQ(clip->GetPropertyTable(), nullptr);
    EXPECT_EQ(Member(Level(), "clip"), nullptr);
    EXPECT_EQ(clip->mpNextSibling, nullptr);
    // The list's and the member's references went; the child's on its
    // parent stays, so the held child still finds a living parent.
    EXPECT_EQ(clip->getRefCount(), 2u);
    EXPECT_TRUE(inner->isUndefined());
    EXPECT_EQ(inner->mpParent, clip);
    inner->Release();  // the child goes and lets its parent go
    EXPECT_EQ(clip->getRefCount(), 1u);
    EXPECT_EQ(clip->mpParent, Level());
    clip->Release();
    EXPECT_TRUE(host.asserts.empty());
}

// A class a script registered: counts its constructor calls and their `this`.
int g_constructed = 0;
LumoValue* g_constructedThis = nullptr;
LumoValue* Construct(LumoValue* pThis, int32_t) {
    ++g_constructed;
    g_constructedThis = pThis;
    return gpUndefinedValue;
}

TEST_F(LumoStageInstanceTest, AnExportedClipTakesItsRegisteredClass) {
    lumoasm::MovieImageBuilder b(320, 240, 33, 7);
    const int32_t a = b.Shape(), c = b.Shape();
    const int32_t sprite = b.Sprite({{lumoasm::MovieControl::Place(1, a)}, {lumoasm::MovieControl::Place(2, c)}});
    b.Export("Widget", sprite);
    b.MainFrames({{}, {lumoasm::MovieControl::Place(1, sprite, "w")}, {}});
    Load(b);

    auto* cls = new LumoNativeFunction(Construct);
    auto* prototype = new LumoPrototype();
    cls->GetPropertyTable()->SetPrototypeLink(prototype);
    LumoActionInterpreter& in = gLumoActionInterpreter;
    in.stack.Push(cls);
    in.stack.Push(LumoNewString("Widget"));
    LumoValue* stored = LumoRegisterClassCallback(nullptr, 2);
    in.PopN(2);
    ASSERT_TRUE(stored->ToBoolean());
    g_constructed = 0;

    LumoUpdate(33);
    LumoCIH* w = List().First();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(g_constructed, 1);
    EXPECT_EQ(g_constructedThis, w);
    EXPECT_EQ(w->GetPropertyTable()->GetProtoLink(), prototype);
    EXPECT_TRUE(w->GetProtoOverridden());
    // Advanced once before its constructor ran.
    EXPECT_GE(static_cast<LumoSpriteInst*>(LumoGetCharacterInst(w))->nFrame, 0);
    LumoUpdate(33);
    EXPECT_EQ(g_constructed, 1);  // a clip is set up once
    EXPECT_TRUE(host.asserts.empty());
}

// A script function bound to the instance it was made on.
class BoundFunction : public LumoScriptFunction {
public:
    explicit BoundFunction(LumoValue* cih) : LumoScriptFunction(LumoVFT_ScriptFunction1, nullptr, nullptr) {
        SetCIH(cih);
    }
    LumoScriptFunction* Clone(LumoValue* cih) override { return new BoundFunction(cih); }
};

TEST_F(LumoStageInstanceTest, AnInheritedHandlerBoundElsewhereRunsAsACopyBoundToTheInstance) {
    lumoasm::MovieImageBuilder b(320, 240, 33, 7);
    const int32_t sprite = b.Sprite({{}});
    b.MainFrames({{lumoasm::MovieControl::Place(1, sprite, "a"), lumoasm::MovieControl::Place(2, sprite, "b")}});
    Load(b);
    LumoCIH* first = List().First();
    ASSERT_NE(first, nullptr);
    LumoCIH* second = first->mpNextSibling;
    ASSERT_NE(second, nullptr);
    gpPool->actionPool.Reset();

    // A handler made on the first clip, inherited by the second.
    auto* proto = new LumoObject();
    const ZuString onData("onData");
    auto* handler = new BoundFunction(first);
    proto->SetMember(&onData, handler);
    second->GetPropertyTable()->SetProtoLink(proto);
    EXPECT_FALSE(second->RegisterInheritedHandlers());  // not a key handler
    EXPECT_TRUE(second->FireClipEvent(LumoCIH::kEventData, 0, true));
    LumoActionPool& queue = gpPool->actionPool;
    ASSERT_EQ(queue.Count(), 1);
    const LumoActionRecord* call = queue.At(queue.First());
    ASSERT_EQ(call->eActionType, LumoActionType_Function);
    auto* queued = static_cast<LumoScriptFunction*>(call->function.pFuncDef);
    EXPECT_NE(queued, handler);
    EXPECT_EQ(queued->GetCIH(), second);
    EXPECT_EQ(handler->GetCIH(), first);  // the original keeps its binding
    queue.Reset();

    // Bound to the instance already: the function itself is queued.
    first->GetPropertyTable()->SetProtoLink(proto);
    first->RegisterInheritedHandlers();
    EXPECT_TRUE(first->FireClipEvent(LumoCIH::kEventData, 0, true));
    EXPECT_EQ(queue.At(queue.First())->function.pFuncDef, handler);
    queue.Reset();
    EXPECT_TRUE(host.asserts.empty());
}

TEST_F(LumoStageInstanceTest, ContentAndCountsCoverTheDisplayLists) {
    lumoasm::MovieImageBuilder b(320, 240, 33, 7);
    const int32_t shape = b.Shape();
    const int32_t empty = b.Sprite({{}});
    const int32_t full = b.Sprite({{lumoasm::MovieControl::Place(1, shape), lumoasm::MovieControl::Place(2, empty)}});
    b.MainFrames({{lumoasm::MovieControl::Place(1, full), lumoasm::MovieControl::Place(2, empty),
                   lumoasm::MovieControl::Place(3, shape)}});
    Load(b);
    LumoCIH* fullClip = List().First();
    ASSERT_NE(fullClip, nullptr);
    LumoCIH* emptyClip = fullClip->mpNextSibling;
    EXPECT_TRUE(fullClip->HasContent());
    EXPECT_FALSE(emptyClip->HasContent());
    EXPECT_TRUE(Level()->HasContent());
    uint32_t counts[7] = {};
    Level()->CountInstances(counts);
    const uint32_t want[7] = {1, 3, 0, 0, 0, 0, 2};
    EXPECT_TRUE(std::equal(std::begin(counts), std::end(counts), std::begin(want)))
        << counts[0] << counts[1] << counts[2] << counts[3] << counts[4] << counts[5] << counts[6];
    Level()->CountInstances(nullptr);
    EXPECT_EQ(host.AssertTexts(), test::Reported({"pMCInfo"}));
    host.asserts.clear();
}

// A function a movie made, for the movie's interval timers.
class MovieFunction : public LumoScriptFunction {
public:
    explicit MovieFunction(LumoValue* movie) : LumoScriptFunction(LumoVFT_ScriptFunction1, nullptr, movie) {}
};

TEST_F(LumoStageInstanceTest, AnUnloadedMovieTakesItsTimersAndMembersWithIt) {
    lumoasm::MovieImageBuilder b(320, 240, 33, 7);
    const int32_t sprite = b.Sprite({{}});
    b.MainFrames({{lumoasm::MovieControl::Place(1, sprite, "clip")}});
    Load(b);
    LumoCIH* movie = Level();
    ASSERT_TRUE(movie->isAnimationInst());
    LumoCIH* clip = List().First();
    ASSERT_NE(clip, nullptr);
    clip->AddRef();
    LumoValue* functions[] = {new MovieFunction(movie), new MovieFunction(nullptr)};
    for (int i = 0; i < 2; ++i) {
        LumoIntervalTimer& timer = gpPool->aIntervalTimers[i];
        timer.bInUse = 1;
        timer.pCBFunction = functions[i];
        functions[i]->AddRef();
        ++gpPool->nIntervalTimers;
    }
    movie->SetChangedByScript();

    movie->Unload(true);
    EXPECT_EQ(movie->mpInstanceData, nullptr);
    EXPECT_FALSE(movie->GetChangedByScript());
    EXPECT_EQ(movie->GetPropertyTable(), nullptr);
    EXPECT_TRUE(clip->isUndefined());  // its instances left the stage
    EXPECT_EQ(gpPool->aIntervalTimers[0].bInUse, 0u);
    EXPECT_EQ(gpPool->aIntervalTimers[1].bInUse, 1u);  // another movie's timer stays
    EXPECT_EQ(gpPool->nIntervalTimers, 1);
    gpPool->FreeIntervalTimer(1);
    clip->Release();
    EXPECT_TRUE(host.asserts.empty());
}

}  // namespace
