// The effects' debug page and statistics table.
#include "pyra/xbox/vfxdebug.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/hash.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/modules/videomanager/screenfademanager.h"
#include "framework/toolkits/font/fontmanager.h"
#include "pyra/src/vfxmanager.h"
#include "pyra/xbox/gluedepth.h"
#include "pyra/xbox/gluedistortion.h"
#include "tests/pyra/src/pyrafixture.h"
#include "tests/support/configuration.h"
#include "tests/support/debugmenuholder.h"
#include "tests/support/recordingfontmanager.h"
#include "tests/vandre/tool/2d/qz2dfixture.h"

namespace {

class VFXDebugTest : public test::PyraTestOn<> {
protected:
    // The flags are shared by the whole process, so they are reset for the next test. The page may
    // already be gone by now, so VFXDebug_DestroyMenu has to accept being called with nothing
    // built.
    void TearDown() override {
        VFXDebug_DestroyMenu();
        *Pyra::GetShowStatsFlag() = false;
        VFXManager::SetDontDraw(false);
        PyraTestOn::TearDown();
    }
    TFXSequencer* Spawn(VFXInit* init) {
        mat44flt m;
        mat44flt_Identity(&m);
        return TFXSequencer::Spawn(init, &m, 0, VFXAttachKey{nullptr, -1});
    }
    // Makes an init with exactly one event, at time 0; the statistics test relies on that when it
    // expects numEvents to be 1.
    VFXInit* Named(const std::string& name) {
        test::InitWriter w;
        w.Event(w.Effect(test::kTypeA, 0, 0, 4), 0, 0.0f);
        return Patched(w.Name(name.c_str()).Flags(kVFXInitFlag_AlwaysUpdate));
    }
};

TEST_F(VFXDebugTest, ThePageHangsInTheTopMenuAndGoesWithItsItems) {
    DebugMenuManager menus(nullptr);
    menus.SetTopMenu(new DebugMenu("Main"));
    VFXDebug_BuildMenu();
    VFXDebug_BuildMenu();  // once only
    DebugMenu* top = menus.GetTopMenu();
    // Checked in every build: without the development tools, building the page must leave the top
    // menu empty. The rest of the test needs the page itself.
    if constexpr (!test::kDevelopmentTools) {
        // The page is a development tool: Final hangs nothing in the menu.
        EXPECT_EQ(top->GetNumItems(), 0u);
        EXPECT_EQ(menus.FindSubMenu("VFX"), nullptr);
    }
    TEST_NEEDS_DEVELOPMENT_TOOLS();
    ASSERT_EQ(top->GetNumItems(), 1u);
    DebugMenu* page = menus.FindSubMenu("VFX");
    ASSERT_NE(page, nullptr);
    std::string titles;
    // Joining the titles with bars checks names, order and count in one comparison. Two bars in a
    // row are an item with an empty title.
    for (uint32_t i = 0; i < page->GetNumItems(); ++i) titles += std::string(page->GetItem(i)->GetName().c_str()) + "|";
    EXPECT_EQ(titles,
              "show stats|dont draw vfx|dump loaded|dump state|show distortion map||Fog|Dof||start lbx|stop lbx|"
              "start fade|stop fade|start bloom|stop bloom|start blur|stop blur|");

    // Selecting the item flips the flag it is bound to, from off to on here. TearDown switches
    // both flags off again.
    page->FindItem("dont draw vfx")->Select();
    EXPECT_TRUE(*VFXManager::GetDontDrawFlag());
    page->FindItem("show stats")->Select();
    EXPECT_TRUE(*Pyra::GetShowStatsFlag());
    page->FindItem("dump loaded")->Select();  // does nothing

    VFXDebug_DestroyMenu();
    // Destroying the page must also take its line out of the top menu, or the menu would keep an
    // item for a page that is gone.
    EXPECT_EQ(top->GetNumItems(), 0u);
    EXPECT_EQ(menus.FindSubMenu("VFX"), nullptr);
    // The guard that makes a second build do nothing has to be cleared by the teardown, or this
    // call would add no line.
    VFXDebug_BuildMenu();  // again after a teardown
    EXPECT_EQ(top->GetNumItems(), 1u);
    VFXDebug_DestroyMenu();  // before the menus, as the game services do
}

// The screen-layer buttons ramp the fade manager's effects in and out over
// 3 s; the colour fade turns blue first. Without a manager they do nothing.
TEST_F(VFXDebugTest, TheScreenLayerButtonsStartAndReleaseTheFadeManagersEffects) {
    TEST_NEEDS_DEVELOPMENT_TOOLS();
    DebugMenuManager menus(nullptr);
    menus.SetTopMenu(new DebugMenu("Main"));
    VFXDebug_BuildMenu();
    DebugMenu* page = menus.FindSubMenu("VFX");
    ASSERT_NE(page, nullptr);
    page->FindItem("start fade")->Select();  // no manager yet

    // Created after the page, so the buttons cannot have stored a manager when they were built;
    // they have to find the current one at each press.
    ScreenFadeManager fades;
    const struct {
        const char* start;
        const char* stop;
        ScreenEffect& effect;
    } cases[] = {
        {"start lbx", "stop lbx", fades.GetLetterbox()},
        {"start fade", "stop fade", fades.GetFade()},
        {"start bloom", "stop bloom", fades.GetBloom()},
        {"start blur", "stop blur", fades.GetBlur()},
    };
    for (const auto& c : cases) {
        page->FindItem(c.start)->Select();
        EXPECT_TRUE(c.effect.IsActive()) << c.start;
        // Direction 0 is the ramp in and 1 the ramp out. The stop button also has to clear the
        // hold, so the effect is released rather than kept up.
        EXPECT_EQ(c.effect.GetDirection(), 0u) << c.start;
        EXPECT_EQ(c.effect.GetDuration(), 3.0f) << c.start;
        page->FindItem(c.stop)->Select();
        EXPECT_EQ(c.effect.GetDirection(), 1u) << c.stop;
        EXPECT_FALSE(c.effect.GetHold()) << c.stop;
    }
    const uint8_t* colour = fades.GetFade().GetColour();
    EXPECT_EQ((std::vector<uint8_t>{colour[0], colour[1], colour[2], colour[3]}), (std::vector<uint8_t>{0, 0, 255, 0}));
    // The bloom buttons drive only the first bloom; the second has to stay untouched.
    EXPECT_FALSE(fades.GetSecondBloom().IsActive());
    fades.Unlink();
    VFXDebug_DestroyMenu();  // before the menus, as the game services do
}

TEST_F(VFXDebugTest, TheFogAndDofPagesTuneTheLiveRecordsWithinTheirBounds) {
    TEST_NEEDS_DEVELOPMENT_TOOLS();
    DebugMenuManager menus(nullptr);
    menus.SetTopMenu(new DebugMenu("Main"));
    // Copies, not references: the menu items write straight into the live records, which other
    // tests share, so the old values are put back at the end.
    const FogParams savedFog = Glue_FogParams();
    const DepthBlurParams savedDof = Glue_DepthBlurParams();
    VFXDebug_BuildMenu();
    DebugMenu* fog = menus.FindSubMenu("Fog");
    DebugMenu* dof = menus.FindSubMenu("Dof");
    ASSERT_NE(fog, nullptr);
    ASSERT_NE(dof, nullptr);
    std::string titles;
    for (uint32_t i = 0; i < fog->GetNumItems(); ++i) titles += std::string(fog->GetItem(i)->GetName().c_str()) + "|";
    EXPECT_EQ(titles, "type|near distance|near density|far distance|far density|color R|color G|color B|exp density|");
    ASSERT_EQ(dof->GetNumItems(), 2u);
    EXPECT_STREQ(dof->GetItem(0)->GetName().c_str(), "focal distance");

    struct Case {
        DebugMenu* page;
        // The fog record packs two settings together: the first three colour components are the
        // colour, and the fourth holds the near density.
        const char* item;
        float* variable;
        float minimum, maximum;
    } cases[] = {
        {fog, "exp density", &Glue_FogParams().expDensity, 0.01f, 1000.0f},
        {fog, "near density", &Glue_FogParams().colour[3], 0.0f, 1.0f},
        {fog, "color B", &Glue_FogParams().colour[2], 0.0f, 1.0f},
        {fog, "far distance", &Glue_FogParams().farDistance, 30.0f, 2000.0f},
        {dof, "scale", &Glue_DepthBlurParams().scale, 0.0f, 1.0f},
        {dof, "focal distance", &Glue_DepthBlurParams().focalDistance, 0.0f, 2000.0f},
    };
    for (const Case& c : cases) {
        DebugMenuItem* item = c.page->FindItem(c.item);
        ASSERT_NE(item, nullptr) << c.item;
        // A million is far beyond the widest range here, 0 to 2000, so the value can only end on
        // the item's bound. Going down first means the way up then crosses the whole range.
        item->Decrement(1000000);
        EXPECT_FLOAT_EQ(*c.variable, c.minimum) << c.item;
        item->Increment(1000000);
        EXPECT_FLOAT_EQ(*c.variable, c.maximum) << c.item;
    }
    // The fog type by name; a value it does not list shows as unknown.
    DebugMenuItem* type = fog->FindItem("type");
    // The variable is changed directly rather than through the item, so Update comes before the
    // text is asked for.
    Glue_FogParams().type = 2;
    type->Update();
    String text;
    type->GetValueString(text);
    EXPECT_STREQ(text.c_str(), "exp");
    Glue_FogParams().type = 7;
    type->Update();
    type->GetValueString(text);
    EXPECT_STREQ(text.c_str(), "Error: Var in unknown state");
    // The distortion map switch.
    menus.FindSubMenu("VFX")->FindItem("show distortion map")->Select();
    EXPECT_TRUE(Glue_ShowDistortionMap());
    // The fixture's TearDown does not reset this switch, so the test does it here.
    Glue_ShowDistortionMap() = false;
    VFXDebug_DestroyMenu();
    Glue_FogParams() = savedFog;
    Glue_DepthBlurParams() = savedDof;
}

TEST_F(VFXDebugTest, WithoutATopMenuThePageIsStillMadeAndDeleted) {
    // No menu manager exists in this test, so no tree can own the page and only
    // VFXDebug_DestroyMenu is left to free it.
    VFXDebug_BuildMenu();
    VFXDebug_DestroyMenu();  // the leak check sees the page go
}

// The tree owns the page once its line is added: however the line goes
// first, destroying the menu deletes nothing twice and leaves nothing.
TEST_F(VFXDebugTest, ThePageIsDeletedOnceWhateverDeletesItFirst) {
    TEST_NEEDS_DEVELOPMENT_TOOLS();
    test::RecordingAllocator allocator;
    // Declared after the allocator so that it is destroyed before it. It starts empty and is
    // handed over as a pointer, which lets the helper create and drop the manager in whatever
    // order it tries.
    std::unique_ptr<DebugMenuManager> menus;
    test::EachWayTheLineGoesFirst(menus, &allocator, "VFX", [] { VFXDebug_BuildMenu(); }, [] { VFXDebug_DestroyMenu(); });
}

TEST_F(VFXDebugTest, TheTableKeepsTheFirst32InitsAndStopsAtTheNext) {
    std::vector<VFXInit*> inits;
    for (int i = 0; i < 33; ++i) {
        inits.push_back(Named("fx" + std::to_string(i)));
        ASSERT_NE(Spawn(inits.back()), nullptr);
    }
    ASSERT_NE(Spawn(inits[0]), nullptr);  // after the 33rd: not counted
    ASSERT_NE(Spawn(inits[1]), nullptr);
    VFXStatsRow rows[VFXSTATS_MAXROWS];
    // Gathering ends at the first init that finds no free row, instead of skipping it and counting
    // on. The extra sequencers of fx0 and fx1 come after that point, so row 0 still shows one
    // sequencer although two were spawned.
    ASSERT_EQ(Pyra::GatherStatsRows(rows), 32);
    EXPECT_EQ(rows[0].name, inits[0]->Guid());
    EXPECT_EQ(rows[31].name, inits[31]->Guid());
    EXPECT_EQ(rows[0].stats.numSequencers, 1u);
    EXPECT_EQ(rows[0].stats.numEvents, 1u);
    EXPECT_GT(rows[0].stats.bytesUsed, 0u);

    char line[96];
    // A null row asks for the heading. Heading and rows share the same right-aligned widths of 20,
    // 4, 5, 6 and 7 characters, 42 in all, so the columns line up.
    Pyra::FormatStatsLine(line, sizeof line, nullptr);
    EXPECT_STREQ(line, "             vfxname   N   Ne   Nae    mem");
    // The real size depends on how the effect is laid out in memory, so a fixed number replaces it
    // before the text is compared.
    rows[0].stats.bytesUsed = 512;
    Pyra::FormatStatsLine(line, sizeof line, &rows[0]);
    EXPECT_STREQ(line, "                 fx0   1    1     0    512");
    // Names past 20 characters are cut.
    rows[0].name = VFXName::FromText("abcdefghijklmnopqrstuvw");
    Pyra::FormatStatsLine(line, sizeof line, &rows[0]);
    // The name has 23 letters, of which the first 20 are kept. The 21st character is already the
    // padding of the next column, so a long name does not push the numbers to the right.
    EXPECT_EQ(std::string(line).substr(0, 21), "abcdefghijklmnopqrst ");
}

TEST_F(VFXDebugTest, TheTableDrawsNothingWithoutFontsOrWhileTheMenuIsOpen) {
    // A running effect gives the table something to list, so an empty table is not the reason
    // nothing is drawn. The test passes if both calls simply return.
    Spawn(Named("fx"));
    *Pyra::GetShowStatsFlag() = true;
    VFXDebug_DrawStats();  // no font manager: nothing, and nothing breaks
    DebugMenuManager menus(nullptr);
    menus.Open();
    VFXDebug_DrawStats();
    SUCCEED();
}

// The table (Debug only) is drawn in white over the 2D display's unit metric, in the
// debug font when there is no terminal font.
class VFXDebugTableTest : public test::Toolkit2dTest {};

TEST_F(VFXDebugTableTest, TheTableIsDrawnInWhite) {
    // One triangular outline is enough of a font: the test asks whether pixels change and in what
    // colour, not what the letters look like.
    WriteFont("debugfont", "METRICS3\nn\n N\nbegin\nmoveto 0 0\nlineto 0 1\nlineto 1 0\nclosepath\nend\n");
    Zu::Allocator::DefaultIAllocator allocator;
    {
        FontManager fonts(&allocator);
        ASSERT_NE(fonts.LoadFont("d:\\", "debugfont", CommonHash("debug")), nullptr);
        fonts.SetColour(14u);
        BeginGoldenView();
        Qz2dDeviceSetMetric(0.0f, 0.0f, 1.0f, 1.0f);
        // The frame without the table is the baseline. Only pixels that differ from it are judged,
        // so the background's own colours do not matter.
        const test::Image before = GoldenFrame();
        *Pyra::GetShowStatsFlag() = true;
        VFXDebug_DrawStats();
        *Pyra::GetShowStatsFlag() = false;
        const test::Image after = GoldenFrame();
        ASSERT_EQ(after.pixels.size(), before.pixels.size());
        uint32_t changed = 0;
        for (size_t i = 0; i < after.pixels.size(); ++i) {
            if (after.pixels[i] == before.pixels[i]) continue;
            ++changed;
            // The mask drops the top byte and compares the three colour bytes. Each changed pixel
            // must be fully white, so a blended edge would fail too.
            EXPECT_EQ(after.pixels[i] & 0xFFFFFFu, 0xFFFFFFu) << i;
        }
        // Works both ways: a build with debug displays must change at least one pixel, and any
        // other build must change none.
        EXPECT_EQ(changed > 0, test::kDebugDisplays) << "only Debug draws the table";
        EndGoldenView();
    }
}

TEST_F(VFXDebugTableTest, LabelsAreSetInTheDebugFontBesideTheirPoints) {
    WriteFont("debugfont", "METRICS3\nn\n N\nbegin\nmoveto 0 0\nlineto 0 1\nlineto 1 0\nclosepath\nend\n");
    Zu::Allocator::DefaultIAllocator allocator;
    // Stands in for the real font manager and notes each line as text, so position, scale and font
    // can be checked without drawing. The height and width set below are round numbers that keep
    // the offsets easy to work out.
    test::RecordingFontManager fonts(&allocator);
    fonts.fontHeight = 0.05f;
    fonts.charWidth = 0.01f;
    // The flag picks the placement: true centres the text on its point, false puts it to the
    // right.
    const VFXDebugLabel labels[] = {{0.1f, 0.4f, true, "0.000"}, {0.6f, 0.9f, false, "3.500"}};
    // There is a font manager here but no debug font loaded yet, a different case from having no
    // manager at all.
    VFXDrawDebugLabels(nullptr, labels, 2);  // no debug font: nothing
    EXPECT_TRUE(fonts.lines.empty());
    ASSERT_NE(fonts.LoadFont("d:\\", "debugfont", CommonHash("debug")), nullptr);
    VFXDrawDebugLabels(nullptr, labels, 2);
    // Scale 0.6: centred, left by half of 5 x 0.01 and down by 0.05, each
    // times 0.6; the other right by half of 0.05 x 0.6.
    const std::vector<std::string> expected = {"0.085,0.370 0.6 12 0.000", "0.615,0.900 0.6 12 3.500"};
    // Both sideways shifts come to 0.015, but from different sources: half the text width, 0.05 x
    // 0.6 / 2, for the centred label, and half the font height for the other. Changing either
    // metric would move only one of them sideways.
    EXPECT_EQ(fonts.lines, expected);
    EXPECT_EQ(fonts.font, CommonHash("debug"));
}

}  // namespace
