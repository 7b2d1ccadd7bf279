// "HUD" resources: a layout of every element kind loaded from a stream (its
// fields, texts, child order, names and root), replaced and unloaded, every
// kind of bad data refused with nothing kept, and the layout drawn on the
// software device against a golden image.
#include "modules/hud/hudresourcemanager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/hash.h"
#include "common/report.h"
#include "framework/toolkits/font/fontmanager.h"
#include "modules/hud/hudelement.h"
#include "tests/modules/hud/hudfixture.h"
#include "tests/support/resourceload.h"
#include "tools/streamwriter/hudlayoutwriter.h"

namespace {

using test::HudLayoutWriter;
using Element = HudLayoutWriter::Element;

// Starts from a container for the defaults and changes only the record type. typeId is not
// touched, and layouts built this way load, so the id that gets written agrees with the type.
Element Typed(uint32_t type, const char* name, float x, float y) {
    Element e = HudLayoutWriter::Container(name, x, y);
    e.type = type;
    return e;
}

// Every kind under one root, in file order: an image with a relative child,
// a meter, an icon meter, a text, a text box, a raster and a hidden container.
HudLayoutWriter EveryKind() {
    HudLayoutWriter w;
    w.root = HudLayoutWriter::Container("root", 0.0f, 0.0f);
    Element panel = HudLayoutWriter::Image("panel", 0.05f, 0.05f, 0.4f, 0.3f, {60, 90, 200, 255}, "stone");
    // Relative, so it lands at 0.05 + 0.25 = 0.3 across and 0.05 + 0.125 = 0.175 down; without the
    // flag set below, the same numbers would count from the screen's corner.
    Element inner = HudLayoutWriter::Image("inner", 0.25f, 0.125f, 0.125f, 0.125f, {0, 255, 0, 128});
    inner.flags = HUD_ELEMENT_VISIBLE | HUD_ELEMENT_RELATIVE;
    panel.children.push_back(inner);
    Element health = Typed(11, "health", 0.55f, 0.05f);
    health.width = 0.1f;
    health.height = 0.4f;
    health.colour = {255, 40, 40, 255};
    health.max = 4;
    health.value = 3;
    health.direction = METER_FILL_UP;
    // Three icons stand at x 0.05, 0.175 and 0.3. The negative offset lifts the row to 0.8 -
    // 0.140625 = 0.659375, and with a height of 0.125 it ends above the background's top edge.
    Element ammo = Typed(43, "ammo", 0.05f, 0.8f);
    ammo.width = 0.5f;
    ammo.height = 0.125f;
    ammo.colour = {255, 220, 0, 255};
    ammo.direction = METER_FILL_RIGHT;
    ammo.max = 10;
    ammo.value = 3;
    ammo.iconTexture = "slate";
    ammo.iconWidth = 0.125f;
    ammo.iconHeight = 0.125f;
    ammo.iconOffsetY = -0.140625f;
    Element label = Typed(5, "label", 0.05f, 0.6f);
    label.text = "AB";
    label.fontKey = CommonHash("hud");
    label.colourIndex = 14;
    label.scale = 1.0f;
    Element box = Typed(19, "box", 0.55f, 0.5f);
    box.width = 0.4f;
    box.height = 0.25f;
    box.colour = {40, 40, 40, 255};
    box.texture = "stone";
    box.text = "BA";
    box.fontKey = CommonHash("hud");
    box.colourIndex = 1;
    box.scale = 0.75f;
    box.marginX = 0.025f;
    box.marginY = 0.025f;
    box.outline = 1;
    box.outlineColour = {255, 255, 255, 255};
    box.textPadding = 3;
    // No raster comes from the file; it has to be set on the loaded element before the quad shows
    // a picture.
    Element cam = Typed(65, "cam", 0.7f, 0.8f);
    cam.width = 0.25f;
    cam.height = 0.15f;
    cam.colour = {200, 100, 255, 255};
    // Flags of 0 hide the container. Its child is visible and covers the whole view in white, so a
    // walk that went into a hidden element would show at once in the golden image.
    Element hidden = HudLayoutWriter::Container("hidden", 0.0f, 0.0f, 0);
    hidden.children.push_back(HudLayoutWriter::Image("unseen", 0, 0, 1, 1, {255, 255, 255, 255}));
    w.root.children = {panel, health, ammo, label, box, cam, hidden};
    return w;
}

class HudResourceTest : public test::HudTest {
protected:
    void SetUp() override {
        test::HudTest::SetUp();
        // A failed ASSERT in the base leaves only the base's SetUp, so this one has to stop by
        // itself.
        if (HasFatalFailure()) return;
        verbosity = ReportGetVerbosity();
        ReportSetVerbosity(REPORT_VERBOSITY_2);
        ReportAddTarget(0, &reports);
        huds = std::make_unique<HUDResourceManager>(&heap);
    }
    void TearDown() override {
        // The manager goes first, while the display and the heap are still there, and frees the
        // layouts a test left loaded. Only then can the heap be checked for blocks and references
        // that were kept.
        huds.reset();
        EXPECT_TRUE(heap.live.empty());
        EXPECT_EQ(heap.refs, 0u);
        ReportRemoveTarget(0);
        ReportSetVerbosity(verbosity);
        test::HudTest::TearDown();
    }
    void* Load(const HudLayoutWriter& w, const char* name = "hud.hud", int64_t size = -1) {
        return test::LoadResource(*huds, w.Build(), name, "HUD", size);
    }
    std::string Chain(HudElement* first) const {
        std::string names;
        for (HudElement* e = first; e != nullptr; e = e->GetNextSibling())
            names += std::string(names.empty() ? "" : " ") + (e->GetName() ? e->GetName() : "-");
        return names;
    }
    // A bitmap font under the key "hud" whose glyphs 'A' and 'B' lie on the texture "glyphs".
    void LoadFont(FontManager& manager) {
        const std::vector<uint8_t> chunk = BitmapFontChunk(FontTexture("glyphs", 32));
        ASSERT_NE(test::LoadResource(manager, chunk, "hud.met;glyphs", "MET"), nullptr);
    }

    uint32_t verbosity = 0;
    test::RecordingAllocator heap;
    test::RecordingReportTarget reports;
    // Declared after the heap it allocates from, so that it is destroyed before the heap even when
    // TearDown has not reset it.
    std::unique_ptr<HUDResourceManager> huds;
};

// Layouts still loaded when a level's display goes reach the next level's
// display as their loads reached the last: every name, the newer layout's
// where two share one, and the newest root; unloading then leaves it.
TEST_F(HudResourceTest, LayoutsStillLoadedReachTheNextLevelsDisplay) {
    HudLayoutWriter first, second;
    first.root = HudLayoutWriter::Container("first", 0.0f, 0.0f);
    first.root.children = {HudLayoutWriter::Image("shared", 0, 0, 1, 1, {255, 255, 255, 255})};
    second.root = HudLayoutWriter::Container("second", 0.0f, 0.0f);
    second.root.children = first.root.children;
    void* a = Load(first, "first.hud");
    void* b = Load(second, "second.hud");
    ASSERT_TRUE(a != nullptr && b != nullptr) << reports.Text();
    // Reset first: in a plain assignment the new display would be built while the old one still
    // lives, and both are reached through the one singleton.
    display.reset();
    display = std::make_unique<test::RecordingDisplay>();
    EXPECT_EQ(display->GetRootElement(), huds->GetRoot(b));
    EXPECT_EQ(display->FindElement("first"), huds->GetRoot(a));
    EXPECT_EQ(display->FindElement("second"), huds->GetRoot(b));
    EXPECT_EQ(display->FindElement("shared"), huds->GetRoot(b)->GetFirstChild());
    EXPECT_TRUE(huds->Unload("HUD", b));
    // The display does not fall back to the first layout's root, although that layout is still
    // loaded.
    EXPECT_EQ(display->GetRootElement(), nullptr);
    EXPECT_EQ(display->FindElement("second"), nullptr);
    EXPECT_TRUE(huds->Unload("HUD", a));
    EXPECT_EQ(display->FindElement("first"), nullptr);
}

TEST_F(HudResourceTest, ALayoutBuildsItsTreeWithFieldsTextsNamesAndRootInOneBlock) {
    const std::vector<uint8_t> bytes = EveryKind().Build();
    uint32_t handlerData = 0;
    void* data = test::LoadResource(*huds, bytes, "every.hud", "HUD", -1, &handlerData);
    ASSERT_NE(data, nullptr) << reports.Text();
    EXPECT_EQ(handlerData, bytes.size());
    // One block holds the elements and their texts, so a single free on unload releases
    // everything.
    EXPECT_EQ(heap.live.size(), 1u);
    HudElement* root = huds->GetRoot(data);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(display->GetRootElement(), root);
    // c1, cn .. c2.
    EXPECT_EQ(Chain(root->GetFirstChild()), "panel hidden cam box label ammo health");
    EXPECT_EQ(reports.Text(), "HUDResourceManager::Load( 'root' ), " + std::to_string(bytes.size()) + " bytes \n");

    auto* panel = display->GetElement<HudImageElement>("panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetX(), 0.05f);
    EXPECT_EQ(panel->m_colour.blue, 200);
    EXPECT_STREQ(panel->m_pTextureRef, "stone");
    // Loading keeps only the texture's name. The texture itself is looked up when the element is
    // drawn, so it need not exist yet.
    EXPECT_EQ(panel->m_pTexture, nullptr);
    EXPECT_EQ(Chain(panel->GetFirstChild()), "inner");
    EXPECT_EQ(display->GetElement<HudImageElement>("inner")->m_pTextureRef, nullptr);
    EXPECT_EQ(display->GetElement<HudImageElement>("inner")->GetFlags(), 3u);
    auto* health = display->GetElement<HudMeterElement>("health");
    ASSERT_NE(health, nullptr);
    EXPECT_EQ(health->GetMax(), 4);
    EXPECT_EQ(health->GetValue(), 3);
    auto* ammo = display->GetElement<HudIconMeterElement>("ammo");
    ASSERT_NE(ammo, nullptr);
    EXPECT_STREQ(ammo->m_pIconTextureRef, "slate");
    EXPECT_EQ(ammo->m_iconWidth, 0.125f);
    EXPECT_EQ(ammo->m_direction, uint32_t{METER_FILL_RIGHT});
    auto* label = display->GetElement<HudTextElement>("label");
    ASSERT_NE(label, nullptr);
    EXPECT_STREQ(label->GetText(), "AB");
    EXPECT_EQ(label->m_fontKey, CommonHash("hud"));
    EXPECT_EQ(label->m_colourIndex, 14);
    auto* box = display->GetElement<HudTextBoxElement>("box");
    ASSERT_NE(box, nullptr);
    EXPECT_STREQ(box->GetText(), "BA");
    EXPECT_EQ(box->m_outline, 1u);
    EXPECT_EQ(box->m_textScale, 0.75f);
    EXPECT_EQ(box->m_marginY, 0.025f);
    auto* cam = display->GetElement<HudRasterElement>("cam");
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->GetRaster(), nullptr);
    EXPECT_EQ(cam->m_uv.du, 1.0f);
    EXPECT_EQ(cam->m_colour.red, 200);
    EXPECT_EQ(display->GetElement<HudTextElement>("box"), nullptr);

    // Texts point into the resource's block.
    const auto* block = static_cast<const uint8_t*>(data);
    const auto* text = reinterpret_cast<const uint8_t*>(label->GetText());
    // The block's size is not returned, so four times the file's size serves as a loose upper
    // bound, leaving room for elements that take more space in memory than in the file.
    EXPECT_TRUE(text > block && text < block + 4 * bytes.size());

    EXPECT_TRUE(huds->Unload("HUD", data));
    EXPECT_TRUE(heap.live.empty());
    EXPECT_EQ(display->GetRootElement(), nullptr);
    EXPECT_EQ(display->FindElement("panel"), nullptr);
    EXPECT_EQ(display->FindElement("health"), nullptr);
}

TEST_F(HudResourceTest, ALaterLayoutReplacesTheRootAndUnloadingTheFirstLeavesTheSecond) {
    HudLayoutWriter first, second;
    first.root = HudLayoutWriter::Container("first", 0, 0);
    first.root.children.push_back(HudLayoutWriter::Container("shared", 0, 0));
    first.root.children.push_back(HudLayoutWriter::Container("only_first", 0, 0));
    second.root = HudLayoutWriter::Container("second", 0, 0);
    second.root.children.push_back(HudLayoutWriter::Container("shared", 0, 0));
    void* a = Load(first);
    void* b = Load(second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(display->GetRootElement(), huds->GetRoot(b));
    EXPECT_EQ(display->FindElement("first"), huds->GetRoot(a));  // the earlier names stay
    EXPECT_EQ(display->FindElement("shared"), huds->GetRoot(b)->GetFirstChild());

    // The first layout's root is no longer the display's root, so unloading it must leave the
    // current root alone.
    EXPECT_TRUE(huds->Unload("HUD", a));
    EXPECT_EQ(display->GetRootElement(), huds->GetRoot(b));
    EXPECT_EQ(display->FindElement("first"), nullptr);
    EXPECT_EQ(display->FindElement("shared"), nullptr);  // any removal drops the name
    EXPECT_EQ(display->FindElement("second"), huds->GetRoot(b));
    // A block that is already gone and a pointer that was never a resource are both refused, and
    // the second layout stays as the only live block.
    EXPECT_FALSE(huds->Unload("HUD", a));
    int unknown = 0;
    EXPECT_FALSE(huds->Unload("HUD", &unknown));
    EXPECT_EQ(heap.live.size(), 1u);

    // A one-element layout; a root without a name reports "???".
    HudLayoutWriter bare;
    bare.root.name.reset();
    reports.writes.clear();
    void* c = Load(bare, "bare.hud");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(huds->GetRoot(c)->GetFirstChild(), nullptr);
    // The escapes matter: two question marks and a quote, written plainly, form the trigraph for
    // '^' in language modes before C++17.
    EXPECT_NE(reports.Text().find("Load( '\?\?\?' )"), std::string::npos);
    EXPECT_EQ(display->GetRootElement(), huds->GetRoot(c));
    // Layouts still loaded go with the handler.
}

// Three children A, B, C draw A, C, B; twenty thousand siblings load, walk
// and go without a deep call chain.
TEST_F(HudResourceTest, ChildrenChainFirstThenLastToSecondAndLongChainsLoadAndUnload) {
    HudLayoutWriter three;
    three.root = HudLayoutWriter::Container("root3", 0, 0);
    for (const char* name : {"A", "B", "C"}) three.root.children.push_back(HudLayoutWriter::Container(name, 0, 0));
    void* small = Load(three);
    ASSERT_NE(small, nullptr);
    // Each child after the first is linked in directly behind the first: A, then A B, then A C B.
    // Siblings are drawn in this order, so apart from the first, children later in the file are
    // drawn earlier.
    EXPECT_EQ(Chain(huds->GetRoot(small)->GetFirstChild()), "A C B");

    HudLayoutWriter wide;
    wide.root = HudLayoutWriter::Container("wide", 0, 0);
    // All the siblings share one name, so the registry holds a single entry for them. Unloading
    // has to cope with that name being gone after the first removal.
    wide.root.children.assign(20000, HudLayoutWriter::Image("bar", 0, 0, 0.01f, 0.01f, {1, 1, 1, 1}));
    void* data = Load(wide);
    ASSERT_NE(data, nullptr) << reports.Text();
    display->UpdateElementTree(huds->GetRoot(data));
    EXPECT_NE(display->GetElement<HudImageElement>("bar"), nullptr);
    EXPECT_TRUE(huds->Unload("HUD", data));
    EXPECT_EQ(display->FindElement("bar"), nullptr);
    EXPECT_TRUE(huds->Unload("HUD", small));
}

TEST_F(HudResourceTest, BadDataIsRefusedWholeWithAReportNamingItAndLeavesWhatWasLoaded) {
    HudLayoutWriter good;
    good.root = HudLayoutWriter::Container("kept", 0, 0);
    void* kept = Load(good);
    ASSERT_NE(kept, nullptr);

    // A sound layout with one child. Each case spoils one thing in it or in its size, so a refusal
    // has one cause.
    const auto small = [] {
        HudLayoutWriter w;
        w.root = HudLayoutWriter::Container("bad_root", 0, 0);
        w.root.children.push_back(HudLayoutWriter::Image("bad_child", 0, 0, 1, 1, {1, 2, 3, 4}, "tex"));
        return w;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        // An empty text means that no report may be written; otherwise the text has to occur
        // somewhere in the reports.
        const char* report;
        int64_t size = -1;
    };
    std::vector<Case> cases;
    {
        HudLayoutWriter w = small();
        w.magic = 289;
        cases.push_back({"magic", w.Build(), "magic cookie doesn't match (289 != 288) for bad.hud"});
    }
    {
        HudLayoutWriter w = small();
        w.version = 4;
        cases.push_back({"version", w.Build(),
                         "Error - Invalid HUD Data version: 4 (was expecting 5). Recompile the bad.hud datastream"});
    }
    {
        HudLayoutWriter w = small();
        w.root.children[0].type = 7;
        cases.push_back({"unknown type", w.Build(), "Error - HUD Element type 7 unknown in bad.hud"});
    }
    {
        HudLayoutWriter w = small();
        // Both numbers are known types, but the record type still says image, 3, so the two
        // disagree.
        w.root.children[0].typeId = 11;
        cases.push_back({"type id", w.Build(), "HUD data bad.hud: an element's type id differs from its record type"});
    }
    {
        std::vector<uint8_t> cut = small().Build();
        cut.resize(cut.size() - 10);
        cases.push_back({"cut short", cut, "HUD data bad.hud: a text overruns the data"});
    }
    {
        HudLayoutWriter w = small();
        // Overrides the count that the writer would take from the list. With 1000, the remaining
        // bytes cannot hold the children; with 0, in the next case, the root ends early and the
        // child's bytes are left unread.
        w.root.childCount = 1000;
        cases.push_back({"child count", w.Build(), "HUD data bad.hud: a child count overruns the data"});
    }
    {
        HudLayoutWriter w = small();
        w.root.childCount = 0;
        cases.push_back({"left over", w.Build(), "HUD data bad.hud: bytes are left over after the root element"});
    }
    {
        HudLayoutWriter w = small();
        w.root.children[0].terminate = false;
        cases.push_back({"terminator", w.Build(), "HUD data bad.hud: a text has no terminator"});
    }
    {
        HudLayoutWriter w = small();
        Element* e = &w.root;
        for (int i = 1; i < 33; ++i) {
            e->children.push_back(HudLayoutWriter::Container("deep", 0, 0));
            // The root already has bad_child, so children[0] is that image at the first step and
            // the new containers hang below it from then on. The root is level 1 and the loop goes
            // 32 levels down, which makes 33. Only the vector inside e grows, so the pointer stays
            // valid.
            e = &e->children[0];
        }
        cases.push_back({"33 levels", w.Build(), "HUD data bad.hud: elements nest deeper than 32 levels"});
    }
    {
        const std::vector<uint8_t> bytes = small().Build();
        // Here the stream ends one byte before the size it was given. In the next two cases, 3
        // bytes cannot hold the header, and a size of 0 is refused without a report.
        cases.push_back({"size past the stream", bytes, "HUD data bad.hud: the resource's", int64_t(bytes.size()) + 1});
        cases.push_back({"size below the header", bytes, "HUD data bad.hud: the resource is shorter", 3});
        cases.push_back({"size 0", bytes, "", 0});
    }
    for (const Case& c : cases) {
        reports.writes.clear();
        EXPECT_EQ(test::LoadResource(*huds, c.bytes, "bad.hud", "HUD", c.size), nullptr) << c.what;
        if (*c.report != '\0') {
            EXPECT_NE(reports.Text().find(c.report), std::string::npos) << c.what << ": " << reports.Text();
        } else {
            EXPECT_EQ(reports.Text(), "") << c.what;
        }
        // Only the kept layout's block is live: a refused load has freed whatever it allocated.
        // The checks below show that the root and the names have not changed either.
        EXPECT_EQ(heap.live.size(), 1u) << c.what;
        EXPECT_EQ(display->GetRootElement(), huds->GetRoot(kept)) << c.what;
        EXPECT_EQ(display->FindElement("kept"), huds->GetRoot(kept)) << c.what;
        EXPECT_EQ(display->FindElement("bad_root"), nullptr) << c.what;
    }

    // 32 levels are allowed.
    HudLayoutWriter w;
    Element* e = &w.root;
    // One step fewer than in the bad case: the root and 31 containers make exactly 32.
    for (int i = 1; i < 32; ++i) {
        e->children.push_back(HudLayoutWriter::Container("deep", 0, 0));
        e = &e->children[0];
    }
    EXPECT_NE(Load(w), nullptr) << reports.Text();
}

// Every kind drawn through the display's render on the 64 x 64 software view.
TEST_F(HudResourceTest, ALayoutOfEveryKindDrawsAsTheGoldenImage) {
    // The recording manager only notes texts, so it makes way for a real one that draws the
    // glyphs.
    fonts.reset();
    FontManager realFonts(&fontHeap);
    LoadFont(realFonts);
    FontTexture("stone", 16);
    FontTexture("slate", 32);
    void* data = Load(EveryKind());
    ASSERT_NE(data, nullptr) << reports.Text();
    QvTexture* white = WhiteTexture();
    display->GetElement<HudRasterElement>("cam")->SetRaster(QvTextureGetRaster(white));
    // Passes each recorded primitive on to the real display, so that pixels are written as well.
    display->draw = true;
    BeginGoldenView();
    // The golden view leaves its camera in an update and the render begins its own, so this one is
    // ended first and begun again afterwards, as the fixture left it.
    QvCameraEndUpdate(goldenCamera);
    Render(goldenCamera);
    QvCameraBeginUpdate(goldenCamera);
    // Seven visible elements and the relative child; the hidden subtree is skipped.
    EXPECT_EQ(display->lines.size(), 1u + 1 + 1 + 1 + 3 + 2 + 1);
    EXPECT_TRUE(test::MatchesGolden("hud_every_element_kind", GoldenFrame()));
    // The textured raster quad leaves the border white and clear.
    uint32_t border = 0;
    QvRenderStateGet(qvRENDERSTATEBORDERCOLOUR, &border);
    EXPECT_EQ(border, 0x00FFFFFFu);
    EXPECT_TRUE(huds->Unload("HUD", data));
    // Destroyed only after the unload, because the raster element points at this texture's raster
    // until then.
    QvTextureDestroy(white);
}

}  // namespace
