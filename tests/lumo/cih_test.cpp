#include "lumo/cih.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lumo/lumotestglobals.h"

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
    EXPECT_EQ(player.AssertTexts(), (std::vector<std::string>{"isButtonInst()", "isStaticTextInst()", "isShapeInst()"}));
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
    EXPECT_EQ(player.AssertTexts(), std::vector<std::string>{"nZombieCounter > 0"});
    player.ClearRecords();
    for (uint32_t i = 0; i < LumoCIH::kMaxZombieCount; ++i) movie->AddZombieRef();
    EXPECT_TRUE(player.asserts.empty());
    movie->AddZombieRef();
    EXPECT_EQ(movie->GetZombieCount(), 0xFFFFu);
    EXPECT_EQ(player.AssertTexts(), std::vector<std::string>{"nZombieCounter < 65536"});
    // The count no longer knows its holders: it never reaches 0 again.
    for (int i = 0; i < 3; ++i) movie->DropZombieRef();
    EXPECT_EQ(movie->GetZombieCount(), 0xFFFFu);
    EXPECT_EQ(movie->GetRemovalState(), 0u);
    player.ClearRecords();
}

}  // namespace
