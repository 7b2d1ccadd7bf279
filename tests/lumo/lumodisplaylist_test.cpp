/*
 * Builds display lists by hand and checks their order, lookup, removal and drawing. The fixture
 * points the draw callback at a recorder that appends to the shared g_calls, so a test renders a
 * list and compares the text left there. AddShape gives a shape its depth as its rendering unit,
 * which lets a recorded call name the item that drew it. Tests that render more than once either
 * clear g_calls in between or count the calls of both passes.
 */
#include "lumo/lumodisplaylist.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lumo/lumomovie.h"
#include "lumo/lumonativehash.h"
#include "tests/lumo/lumotestglobals.h"

namespace {

std::vector<std::string> g_calls;

// The argument is read back as signed, so the call that closes a mask shows as "-1" and not as a
// huge unsigned number.
void RecordDraw(uintptr_t unit, uintptr_t argument) {
    g_calls.push_back(std::to_string(unit) + ":" + std::to_string(static_cast<intptr_t>(argument)));
}
// Cuts the text to four characters without rounding: 0.375 becomes "0.37".
void RecordCXForm(const float* c) { g_calls.push_back("alpha " + std::to_string(c[0]).substr(0, 4)); }

class LumoDisplayListTest : public test::LumoGlobalsTest {
protected:
    LumoDisplayListTest() {
        g_calls.clear();
        gLumoFuncs.pfnDrawRenderingUnit = RecordDraw;
        gLumoFuncs.pfnSetColourTransform = nullptr;
        gLumoFuncs.pfnSetVertexMatrix = nullptr;
        parent = stage.MakeClip("root", stage.GetLevel(0), 1);
        list = std::make_unique<LumoDisplayList>();
    }
    // Members are destroyed in reverse order, so defs would go before list. Resetting the list
    // here lets its instances go while their characters still exist.
    ~LumoDisplayListTest() override { list.reset(); }

    // A shape whose rendering unit is the given number.
    const LumoCharDef* Shape(uintptr_t unit) {
        // Held by pointer so that the addresses handed out stay valid when the vector grows.
        defs.push_back(std::make_unique<LumoCharDef>());
        defs.back()->eType = 1;
        defs.back()->hHandle = unit;
        return defs.back().get();
    }
    LumoCIH* AddShape(LumoDisplayList* to, int32_t depth, int32_t clipDepth = -1, LumoCIH* owner = nullptr) {
        auto* data = new LumoShapeInst;
        data->pCharacter = Shape(static_cast<uintptr_t>(depth));
        data->nClipDepth = clipDepth;
        return to->AddNew(depth, LumoVFT_CharShapeInst, data, owner ? owner : parent);
    }
    std::string Depths(const LumoDisplayList& l) {
        std::string s;
        for (LumoCIH* at = l.First(); at; at = at->mpNextSibling)
            s += (s.empty() ? "" : " ") + std::to_string(at->GetDepth()) + (at->isUndefined() ? "u" : "");
        return s;
    }

    LumoCIH* parent;
    std::unique_ptr<LumoDisplayList> list;
    std::vector<std::unique_ptr<LumoCharDef>> defs;
    LumoRenderingContext ctx;
};

TEST_F(LumoDisplayListTest, ItemsKeepDepthOrderAndLeaveAsScriptsExpect) {
    LumoCIH* five = AddShape(list.get(), 5);
    LumoCIH* one = AddShape(list.get(), 1);
    EXPECT_EQ(one->mpParent, parent);
    LumoCIH* three = AddShape(list.get(), 3);
    EXPECT_EQ(Depths(*list), "1 3 5");
    EXPECT_EQ(five->getRefCount(), 1u);  // the list's reference only
    LumoCIH* prev = nullptr;
    EXPECT_EQ(list->FindItem(3, nullptr, &prev), three);
    EXPECT_EQ(prev, one);
    // On a miss, prev is the last item at a smaller depth, the one a new item at 4 would follow.
    EXPECT_EQ(list->FindItem(4, nullptr, &prev), nullptr);
    EXPECT_EQ(prev, three);

    // An empty depth, or an undefined item, changes nothing.
    list->RemoveAtDepth(4);
    EXPECT_EQ(Depths(*list), "1 3 5");

    // A script holds the item at 3 under its name in the parent.
    three->mName = ZuString("box");
    LumoNativeHash* members = parent->GetPropertyTable();
    ASSERT_NE(members, nullptr);
    members->Set(&three->mName, three);
    three->AddRef();  // the script's own hold
    list->RemoveAtDepth(3);
    EXPECT_EQ(Depths(*list), "1 5");
    EXPECT_EQ(members->Lookup(&three->mName), nullptr);
    EXPECT_TRUE(three->isUndefined());
    EXPECT_EQ(three->mpInstanceData, nullptr);
    // Only the test's own AddRef is left, so neither the list nor the member table still counts a
    // reference.
    EXPECT_EQ(three->getRefCount(), 1u);
    three->Release();

    // A new item at a depth holding only an undefined item goes in front of it.
    five->setIsDefined(false);
    AddShape(list.get(), 5);
    EXPECT_EQ(Depths(*list), "1 5 5u");
    LumoCIH* namedPrev = nullptr;
    five->mName = ZuString("old");
    const ZuString old("old");
    EXPECT_EQ(list->FindItem(1, &old, &namedPrev), five);  // the name is looked for first
    list->ClearAll(false);
    EXPECT_EQ(Depths(*list), "");
    EXPECT_TRUE(player.asserts.empty());
}

TEST_F(LumoDisplayListTest, MasksOpenAndCloseByClipDepth) {
    AddShape(list.get(), 1, 10);
    AddShape(list.get(), 2, 5);
    AddShape(list.get(), 3);
    AddShape(list.get(), 6);
    AddShape(list.get(), 11);
    list->Render(&ctx, 0);
    // An argument of 1 opens a mask and -1 closes it; plain items get Render's second argument.
    // Mask 2 reaches depth 5, so it closes before 6 draws, while mask 1 reaches 10 and stays open
    // until 11.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"1:1", "2:1", "3:0", "2:-1", "6:0", "1:-1", "11:0"}));
    EXPECT_TRUE(ctx.IsBalanced());

    // Masks still open at the end close from the front of the set.
    g_calls.clear();
    LumoDisplayList open;
    AddShape(&open, 1, 50);
    AddShape(&open, 2, 40);
    AddShape(&open, 3);
    open.Render(&ctx, 7);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"1:1", "2:1", "3:7", "1:-1", "2:-1"}));
    EXPECT_TRUE(player.asserts.empty());
}

TEST_F(LumoDisplayListTest, MasksPastThirtyTwoDrawAsPlainItemsReportedOnce) {
    // Clears what earlier tests reported, since a repeated report is dropped and the one expected
    // below would be missing.
    LumoDisplayList::ResetReports();
    for (int32_t depth = 1; depth <= 33; ++depth) AddShape(list.get(), depth, 100);
    list->Render(&ctx, 0);
    list->Render(&ctx, 0);
    // Each pass makes 32 opens, one plain draw for the 33rd mask and 32 closes: 65 calls, 130 for
    // both.
    EXPECT_EQ(g_calls.size(), 2u * (32 + 1 + 32));
    EXPECT_EQ(g_calls[32], "33:0");
    EXPECT_EQ(g_calls[33], "1:-1");
    EXPECT_EQ(player.AssertTexts(), test::Reported({"nElements < LUMO_ARRAYSIZE(aMasks)"}));
    player.ClearRecords();
}

TEST_F(LumoDisplayListTest, NestingPastTheContextSkipsTheDeeperSubtree) {
    LumoDisplayList::ResetReports();
    // Seventeen clips, one inside the other, each with a shape of its depth.
    LumoDisplayList* at = list.get();
    LumoCIH* owner = parent;
    for (int32_t level = 1; level <= 17; ++level) {
        auto* data = new LumoSpriteInst;
        LumoCIH* clip = at->AddNew(0, LumoVFT_CharSpriteInst, data, owner);
        ASSERT_NE(clip, nullptr);
        AddShape(&data->displayList, level, -1, clip);
        clip->mMatrix.m[4] = 1.0f;
        // The next clip goes into this clip's own list, so each pass adds one level of nesting.
        at = &data->displayList;
        owner = clip;
    }
    list->Render(&ctx, 0);
    list->Render(&ctx, 0);
    // Fifteen clips fit with their shapes inside; deeper ones are not drawn.
    // Each clip sits below its shape, so the deepest shape draws first.
    ASSERT_EQ(g_calls.size(), 30u);
    EXPECT_EQ(g_calls[0], "15:0");
    EXPECT_EQ(g_calls[14], "1:0");
    EXPECT_TRUE(ctx.IsBalanced());
    EXPECT_EQ(player.AssertTexts(), test::Reported({"nVertexMatrixStack < LUMO_ARRAYSIZE(aVertexMatrixStack)"}));
    player.ClearRecords();
}

TEST_F(LumoDisplayListTest, MorphSplitsAlphaBetweenItsShapes) {
    gLumoFuncs.pfnSetColourTransform = RecordCXForm;
    LumoCharDef morphDef;
    morphDef.eType = 8;
    morphDef.apLinks.push_back(const_cast<LumoCharDef*>(Shape(70)));
    morphDef.apLinks.push_back(const_cast<LumoCharDef*>(Shape(80)));
    auto* data = new LumoMorphInst;
    data->pCharacter = &morphDef;
    data->fRatio = 0.25f;
    LumoCIH* morph = list->AddNew(1, LumoVFT_CharMorphInst, data, parent);
    morph->mColour.m[0] = 0.5f;
    list->Render(&ctx, 0);
    // The item's own alpha of 0.5 is set first. The first shape then takes 0.5 * (1 - 0.25) =
    // 0.375 and the second 0.5 * 0.25 = 0.125.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"alpha 0.50", "alpha 0.37", "70:0", "alpha 0.12", "80:0"}));
    EXPECT_EQ(ctx.mColourTransform.m[0], 1.0f);
    // morphDef is a local that ends before the fixture's destructor runs, so the instance pointing
    // to it must leave the list here.
    list->ClearAll(false);
}

}  // namespace
