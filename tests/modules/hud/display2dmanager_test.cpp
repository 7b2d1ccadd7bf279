// The 2D display: rendering only with a root and with everything it changes
// put back, the tree walks, the registry, the quad primitives drawn on the
// software device, texture resolution and the screen helpers.
#include "modules/hud/display2dmanager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/font/fontmanager.h"
#include "modules/hud/hudelement.h"
#include "platform/gfx/d3d.h"
#include "common/hash.h"
#include "tests/support/recording.h"
#include "tests/support/resourceload.h"
#include "tests/vandre/tool/2d/qz2dfixture.h"
#include "vandre/src/qvim2d.h"
#include "vandre/src/qvimage.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/src/qvtexture.h"

namespace {

// Records each draw and update as "name@x,y" / "name" and what the render
// had set up when it drew.
class RecordingElement : public HudElement {
public:
    RecordingElement(const char* name, float x, float y, uint32_t flags, std::vector<std::string>* log)
        : HudElement(name, x, y, flags), m_log(log) {}
    void Draw(const QvV2d& position) override {
        char text[64];
        std::snprintf(text, sizeof text, "%s@%g,%g", GetName(), position.x, position.y);
        m_log->push_back(text);
        uint32_t value = 0;
        for (QvRenderState state : {qvRENDERSTATESRCBLEND, qvRENDERSTATEDESTBLEND, qvRENDERSTATEVERTEXALPHAENABLE}) {
            QvRenderStateGet(state, &value);
            statesWhileDrawing.push_back(value);
        }
        Qz2dDeviceGetMetric(&metric[0], &metric[1], &metric[2], &metric[3]);
    }
    void Update() override { m_log->push_back(GetName()); }

    std::vector<uint32_t> statesWhileDrawing;
    float metric[4] = {};

private:
    std::vector<std::string>* m_log;
};

// Draws a filled quad and an outline inside it, the quad in the element's colour.
class QuadElement : public HudElement {
public:
    QuadElement(const char* name, float x, float y, QvV2d size, QvRGBA colour)
        : HudElement(name, x, y, HUD_ELEMENT_VISIBLE | HUD_ELEMENT_RELATIVE), m_size(size), m_colour(colour) {}
    void Draw(const QvV2d& position) override {
        Display2DManager& display = Display2DManager::GetSingleton();
        display.DrawQuad(position, m_size, m_colour, nullptr, nullptr);
        const QvV2d inner = {position.x + 0.125f * m_size.x, position.y + 0.125f * m_size.y};
        const QvV2d innerSize = {0.75f * m_size.x, 0.75f * m_size.y};
        display.DrawRectOutline(inner, innerSize, {255, 255, 255, 255});
    }

private:
    QvV2d m_size;
    QvRGBA m_colour;
};

class Display2DTest : public test::Toolkit2dTest {
protected:
    void SetUp() override {
        test::Toolkit2dTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(CEventHandler::Open(0, 0));
        RegisterLogicMessages();
        RegisterRenderMessages();
        // Renders begin their own camera update.
        QvCameraEndUpdate(camera);
        display = std::make_unique<Display2DManager>();
    }
    void TearDown() override {
        display.reset();
        fonts.reset();
        UnRegisterRenderMessages();
        UnRegisterLogicMessages();
        CEventHandler::Close();
        test::Toolkit2dTest::TearDown();
    }
    void Render(QvCamera* c) { CEventHandler::SendMsg(CMsg(iMsgDoRender, c)); }
    void Tick() { CEventHandler::SendMsg(CMsg(iMsgRunningTick, uintptr_t{1})); }
    static std::vector<uint32_t> States() {
        std::vector<uint32_t> values;
        for (QvRenderState s : {qvRENDERSTATEZTESTENABLE, qvRENDERSTATEVERTEXALPHAENABLE, qvRENDERSTATESRCBLEND,
                                qvRENDERSTATEDESTBLEND, qvRENDERSTATEZWRITEENABLE}) {
            uint32_t value = 99;
            QvRenderStateGet(s, &value);
            values.push_back(value);
        }
        return values;
    }

    test::RecordingAllocator allocator;
    std::unique_ptr<FontManager> fonts;
    std::unique_ptr<Display2DManager> display;
    std::vector<std::string> log;
};

TEST_F(Display2DTest, WithoutARootARenderDoesNothingAndWithOneEverythingItChangesIsPutBack) {
    fonts = std::make_unique<FontManager>(&allocator);
    const std::vector<uint32_t> before = States();
    Render(camera);
    EXPECT_EQ(States(), before);
    EXPECT_EQ(fonts->GetCamera(), nullptr);
    EXPECT_EQ(QvCameraGetCurrentCamera(), nullptr);

    RecordingElement root("root", 0.25f, 0.5f, HUD_ELEMENT_VISIBLE, &log);
    display->SetRootElement(&root);
    Qz2dDeviceSetMetric(0.0f, 0.0f, 64.0f, 48.0f);
    const QvV2d window = *QvCameraGetViewWindow(camera);
    QvCamera* device2dCamera = Qz2dDeviceGetCamera();
    Render(camera);
    EXPECT_EQ(log, std::vector<std::string>{"root@0.25,0.5"});
    EXPECT_EQ(root.statesWhileDrawing, (std::vector<uint32_t>{5, 6, 1}));
    EXPECT_EQ(std::vector<float>(root.metric, root.metric + 4), (std::vector<float>{0.0f, 0.0f, 1.0f, 1.0f}));
    EXPECT_EQ(fonts->GetCamera(), camera);
    EXPECT_EQ(States(), before);
    EXPECT_EQ(QvCameraGetViewWindow(camera)->x, window.x);
    EXPECT_EQ(QvCameraGetViewWindow(camera)->y, window.y);
    EXPECT_EQ(Qz2dDeviceGetCamera(), device2dCamera);
    float metric[4] = {};
    Qz2dDeviceGetMetric(&metric[0], &metric[1], &metric[2], &metric[3]);
    EXPECT_EQ(std::vector<float>(metric, metric + 4), (std::vector<float>{0.0f, 0.0f, 64.0f, 48.0f}));
    EXPECT_EQ(QvCameraGetCurrentCamera(), nullptr);

    // Switched off and on: one link whatever the number of calls.
    display->DisableRender();
    Render(camera);
    display->EnableRender();
    display->EnableRender();
    Render(camera);
    display->DisableRender();
    Render(camera);
    EXPECT_EQ(log.size(), 2u);
}

// root ─ a (relative) ─ a1 (relative)
//      │             └ a2 (hidden) ─ a21
//      └ b (hidden) ─ b1
//      └ c (absolute)
TEST_F(Display2DTest, TheWalksVisitVisibleElementsChildrenFirstAndHiddenElementsPassOnlyToTheirSiblings) {
    const uint32_t shown = HUD_ELEMENT_VISIBLE, relative = HUD_ELEMENT_VISIBLE | HUD_ELEMENT_RELATIVE;
    RecordingElement root("root", 0.5f, 0.25f, shown, &log), a("a", 0.125f, 0.125f, relative, &log),
        a1("a1", 0.0625f, 0.0f, relative, &log), a2("a2", 0.0f, 0.0f, HUD_ELEMENT_RELATIVE, &log),
        a21("a21", 0.0f, 0.0f, shown, &log), b("b", 0.0f, 0.0f, 0, &log), b1("b1", 0.0f, 0.0f, shown, &log),
        c("c", 0.75f, 0.75f, shown, &log);
    root.SetFirstChild(&a);
    a.SetFirstChild(&a1);
    a1.SetNextSibling(&a2);
    a2.SetFirstChild(&a21);
    a.SetNextSibling(&b);
    b.SetFirstChild(&b1);
    b.SetNextSibling(&c);
    display->SetRootElement(&root);
    Render(camera);
    EXPECT_EQ(log, (std::vector<std::string>{"root@0.5,0.25", "a@0.625,0.375", "a1@0.6875,0.375", "c@0.75,0.75"}));
    log.clear();
    Tick();
    EXPECT_EQ(log, (std::vector<std::string>{"root", "a", "a1", "c"}));

    // A chain of siblings as long as the data makes it.
    std::vector<std::unique_ptr<RecordingElement>> chain;
    for (int32_t i = 0; i < 10000; ++i) {
        chain.push_back(std::make_unique<RecordingElement>("e", 0.0f, 0.0f, shown, &log));
        if (i > 0) chain[i - 1]->SetFirstChild(chain[i].get());
    }
    log.clear();
    display->SetRootElement(chain[0].get());
    Tick();
    EXPECT_EQ(log.size(), 10000u);
    display->SetRootElement(nullptr);
    log.clear();
    Tick();
    EXPECT_TRUE(log.empty());
}

TEST_F(Display2DTest, TheRegistryFindsElementsByNameAndANameEnteredAgainMapsToTheNewer) {
    RecordingElement first("hud_ammo", 0.0f, 0.0f, 0, &log), second("hud_ammo", 0.0f, 0.0f, 0, &log);
    EXPECT_EQ(display->FindElement("hud_ammo"), nullptr);
    display->AddElement(&first);
    EXPECT_EQ(display->FindElement("hud_ammo"), &first);
    EXPECT_EQ(display->FindElement("HUD_AMMO"), nullptr);
    display->AddElement(&second);
    EXPECT_EQ(display->FindElement("hud_ammo"), &second);
    display->RemoveElement(&second);
    EXPECT_EQ(display->FindElement("hud_ammo"), nullptr);
    EXPECT_EQ(display->FindElement(nullptr), nullptr);
}

// A red quad in the lower right quarter, a half-transparent green one
// relative to it, each with a white outline, on the 64 x 64 software view.
TEST_F(Display2DTest, AnElementTreeDrawsItsQuadsAndOutlinesOnTheRaster) {
    BeginGoldenView();
    QvCameraEndUpdate(goldenCamera);
    QuadElement red("red", 0.5f, 0.5f, {0.5f, 0.5f}, {255, 0, 0, 255});
    QuadElement green("green", -0.375f, -0.375f, {0.25f, 0.25f}, {0, 255, 0, 64});
    red.SetFirstChild(&green);
    display->SetRootElement(&red);
    Render(goldenCamera);
    const test::Image frame = GoldenFrame();
    EXPECT_EQ(frame.pixels[31 * 64 + 31], frame.pixels[0]);
    EXPECT_EQ(frame.pixels[34 * 64 + 34], 0xFFFF0000u);
    EXPECT_EQ(frame.pixels[62 * 64 + 62], 0xFFFF0000u);
    EXPECT_TRUE(test::MatchesGolden("display2d_element_tree", frame));
    QvCameraBeginUpdate(goldenCamera);
}

// A world camera's near plane may lie a whole unit out: the HUD's quads
// stand at the near plane's screen depth all the same, in front of whatever
// the camera drew with depth.
TEST_F(Display2DTest, QuadsStandInFrontOfWhatTheCameraDrew) {
    BeginGoldenView();
    QvCameraSetNearClipPlane(goldenCamera, 1.0f);
    QvRenderStateSet(qvRENDERSTATEZTESTENABLE, reinterpret_cast<void*>(1));
    QvRenderStateSet(qvRENDERSTATEZWRITEENABLE, reinterpret_cast<void*>(1));
    // The world: blue over the whole view, half way into the depth range.
    const float mid = 0.5f * (QvIm2DGetNearScreenZ() + QvIm2DGetFarScreenZ());
    QvIm2DVertex world[4] = {{0, 0, mid, 1, 0xFF0000FFu, 0, 0},
                             {0, 64, mid, 1, 0xFF0000FFu, 0, 0},
                             {64, 0, mid, 1, 0xFF0000FFu, 0, 0},
                             {64, 64, mid, 1, 0xFF0000FFu, 0, 0}};
    QvRenderStateSet(qvRENDERSTATETEXTURERASTER, nullptr);
    ASSERT_TRUE(QvIm2DRenderPrimitive(qvPRIMTYPETRISTRIP, world, 4));
    QvCameraEndUpdate(goldenCamera);
    QuadElement red("red", 0.5f, 0.5f, {0.5f, 0.5f}, {255, 0, 0, 255});
    display->SetRootElement(&red);
    Render(goldenCamera);
    const test::Image frame = GoldenFrame();
    EXPECT_EQ(frame.pixels[8 * 64 + 8], 0xFF0000FFu);
    EXPECT_EQ(frame.pixels[48 * 64 + 48], 0xFFFF0000u);
    QvCameraBeginUpdate(goldenCamera);
}

// The HUD is drawn in order over what the camera drew, whatever depth test
// and writes the world left on: a text box's text, drawn after its box and
// farther out than the box's near-plane quad, shows on the box.
TEST_F(Display2DTest, TextDrawnAfterItsBoxShowsOnTheBox) {
    fonts = std::make_unique<FontManager>(&allocator);
    ASSERT_NE(test::LoadResource(*fonts, BitmapFontChunk(FontTexture("glyphs", 32)), "hud.met;glyphs", "MET"), nullptr);
    BeginGoldenView();
    QvRenderStateSet(qvRENDERSTATEZTESTENABLE, reinterpret_cast<void*>(1));
    QvRenderStateSet(qvRENDERSTATEZWRITEENABLE, reinterpret_cast<void*>(1));
    QvCameraEndUpdate(goldenCamera);
    HudTextBoxElement box("box", 0.125f, 0.25f, HUD_ELEMENT_VISIBLE);
    box.m_width = 0.75f;
    box.m_height = 0.5f;
    box.m_colour = {0, 0, 255, 255};
    box.m_fontKey = CommonHash("hud");
    box.m_colourIndex = 12;       // white
    box.m_textScale = 1.0f;
    box.SetText("AB");
    display->SetRootElement(&box);
    Render(goldenCamera);
    // The frame: the blue box, and on its upper half the white glyphs of "AB"
    // (before, the box alone: its near-plane depth hid the text).
    const test::Image frame = GoldenFrame();
    size_t white = 0, blue = 0;
    for (uint32_t y = 16; y < 48; ++y)
        for (uint32_t x = 8; x < 56; ++x) {
            white += frame.pixels[y * 64 + x] == 0xFFFFFFFFu;
            blue += frame.pixels[y * 64 + x] == 0xFF0000FFu;
        }
    EXPECT_GT(blue, 0u) << "the box";
    EXPECT_GT(white, 100u) << "the text on it";
    uint32_t zTest = 0, zWrite = 0;
    QvRenderStateGet(qvRENDERSTATEZTESTENABLE, &zTest);
    QvRenderStateGet(qvRENDERSTATEZWRITEENABLE, &zWrite);
    EXPECT_EQ(zTest, 1u);
    EXPECT_EQ(zWrite, 1u);
    QvCameraBeginUpdate(goldenCamera);
}

TEST_F(Display2DTest, ATextureIsResolvedOnceAndOnlyByName) {
    QvTexture* stone = FontTexture("stone", 16);
    QvTexture* slate = FontTexture("slate", 16);
    QvTexture* slot = nullptr;
    Display2DManager::ResolveTexture(nullptr, &slot);
    EXPECT_EQ(slot, nullptr);
    Display2DManager::ResolveTexture("nosuch", &slot);
    EXPECT_EQ(slot, nullptr);
    Display2DManager::ResolveTexture("stone", &slot);
    EXPECT_EQ(slot, stone);
    Display2DManager::ResolveTexture("slate", &slot);
    EXPECT_EQ(slot, stone);
    EXPECT_NE(slate, nullptr);
}

TEST_F(Display2DTest, TheScreenHelpersCaptureARasterAndShiftThePicture) {
    EXPECT_EQ(CaptureCameraRaster(nullptr), nullptr);
    QvCamera* bare = QvCameraCreate();
    EXPECT_EQ(CaptureCameraRaster(bare), nullptr);
    QvCameraDestroy(bare);
    QvImage* image = CaptureCameraRaster(camera);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 640);
    EXPECT_EQ(image->height, 480);
    EXPECT_EQ(image->depth, 32);
    QvImageDestroy(image);

    SetScreenSubPixelOffset(0.5f, 0.25f);
    float x = 0.0f, y = 0.0f;
    platform::gfx::D3DDevice_GetScreenSpaceOffset(&x, &y);
    EXPECT_EQ(x, 0.5f);
    EXPECT_EQ(y, 0.25f);
    platform::gfx::D3DDevice_SetScreenSpaceOffset(0.0f, 0.0f);
}

}  // namespace
