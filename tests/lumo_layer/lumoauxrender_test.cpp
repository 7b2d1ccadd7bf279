// The UI renderer's entries over a started engine: stage scaling, depth
// steps and masks, strips and colours, unit lookup, custom controls, the
// video commands, the text entry's depth and the frame's render states.
#include "lumo_layer/lumoauxrender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "lumo/lumoplayer.h"
#include "lumo_layer/animationmanager.h"
#include "lumo_layer/lumoauxcallbacks.h"
#include "lumo_layer/lumoauxtext.h"
#include "lumo_layer/lumocommand.h"
#include "lumo_layer/lumomanager.h"
#include "lumo_layer/uixloader.h"
#include "tests/lumo_layer/lumomodulefixture.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/support/recordingfontmanager.h"
#include "tests/vandre/tool/2d/qz2dfixture.h"
#include "tools/lumoasm/uixwriter.h"
#include "vandre/src/qvim2d.h"

namespace {

using lumoasm::UixShape;
using lumoasm::UixWriter;

class RecordingVideo : public LumoVideoInterface {
public:
    bool Start(const char* parms) override {
        calls.push_back(std::string("start ") + parms);
        return true;
    }
    void Close() override { calls.push_back("close"); }
    std::vector<std::string> calls;
};

class RecordingCustom : public LumoCustomInterface {
public:
    void SetEntityTable(const void*, uint32_t) override {}
    void ClearEntityTable() override {}
    void Render(const char* type, LumoCustomControl* control) override {
        types.push_back(type);
        last = control;
    }
    bool Accepts(const char*, LumoCustomControl* control) override {
        last = control;
        return answer;
    }
    std::vector<std::string> types;
    LumoCustomControl* last = nullptr;
    bool answer = true;
};

// The UI layer's objects in their start-up order over a 640 x 480 camera
// with a depth raster, the stage 320 x 240.
class LumoRenderTest : public test::Toolkit2dTest {
protected:
    void SetUp() override {
        test::Toolkit2dTest::SetUp();
        if (HasFatalFailure()) return;
        gLumoFuncs = LumoFuncs{};
        renderCamera = MakeCamera(640, 480);
        zRaster = QvRasterCreate(640, 480, 0, qvRASTERTYPEZBUFFER);
        QvCameraSetZRaster(renderCamera, zRaster);
        MainLoop::Render::SetCamera(renderCamera);
        events = std::make_unique<test::LumoModuleEvents>();
        module = std::make_unique<LumoModule>(&allocator, kConfig);
        render = LumoRender::GetSingletonPtr();
        LumoRender::SetStageSize(320.0f, 240.0f);
        render->Init(renderCamera);
    }
    void TearDown() override {
        if (QvCameraGetCurrentCamera() != nullptr) QvCameraEndUpdate(QvCameraGetCurrentCamera());
        QvCameraSetZRaster(renderCamera, nullptr);
        QvRasterDestroy(zRaster);
        module.reset();
        events.reset();
        MainLoop::Render::SetCamera(nullptr);
        gLumoFuncs = LumoFuncs{};
        test::Toolkit2dTest::TearDown();
    }

    // A unit over shape records written as the container holds them.
    Lumo::RenderUnit& Unit(const std::vector<UixShape>& shapes) {
        bytes.clear();
        for (const UixShape& s : shapes) {
            const std::vector<uint8_t> r = UixWriter::ShapeRecord(s);
            bytes.insert(bytes.end(), r.begin(), r.end());
        }
        unit = Lumo::RenderUnit{};
        unit.m_Reader = {bytes.data(), static_cast<uint32_t>(bytes.size()), 0};
        return unit;
    }
    static uintptr_t Handle(Lumo::RenderUnit& u) { return reinterpret_cast<uintptr_t>(&u); }
    void Begin() { ASSERT_NE(QvCameraBeginUpdate(renderCamera), nullptr); }
    size_t Draws() const { return device.draws.size(); }
    static float Z(int32_t counter) {
        return (QvIm2DGetFarScreenZ() - QvIm2DGetNearScreenZ()) * (0.5f - static_cast<float>(counter) * 0.001f);
    }

    test::RecordingAllocator allocator;
    test::RecordingDebugMonitor monitor;
    test::RecordingAssertHandler asserts;
    // The module with no flags and the plain text of the renderer.
    static constexpr LumoModuleConfig kConfig = {0, 512.0f, 448.0f, 0, 0, 0, 0, 0, 0};
    std::unique_ptr<test::LumoModuleEvents> events;
    std::unique_ptr<LumoModule> module;
    LumoRender* render = nullptr;
    QvCamera* renderCamera = nullptr;
    QvRaster* zRaster = nullptr;
    std::vector<uint8_t> bytes;
    Lumo::RenderUnit unit;
};

TEST_F(LumoRenderTest, EntriesStageAndVideoCommands) {
    EXPECT_EQ(gLumoFuncs.pfnGetStageWidth(), 320.0f);
    EXPECT_EQ(gLumoFuncs.pfnGetStageHeight(), 240.0f);
    EXPECT_EQ(gLumoFuncs.pfnGetBytesTotal("x", 0), 0);
    EXPECT_EQ(gLumoFuncs.pfnGetBytesLoaded("x", 0), 0);
    EXPECT_EQ(render->GetRenderWidth(), 640);
    EXPECT_EQ(render->GetAspect(), 640.0f / 480.0f);

    // Without a video handler the commands are refused; with one they reach it.
    EXPECT_EQ(LumoCommand::GetSingleton().CallCommand("VideoPlay", "intro 1"), 0u);
    RecordingVideo video;
    module->SetVideoHandler(&video);
    EXPECT_EQ(LumoCommand::GetSingleton().CallCommand("VideoPlay", "intro loop 2"), 1u);
    EXPECT_EQ(LumoCommand::GetSingleton().CallCommand("VideoEnd", ""), 1u);
    EXPECT_EQ(LumoCommand::GetSingleton().CallCommand("VideoEnd", "extra"), 0u);  // no parameters allowed
    EXPECT_EQ(video.calls, (std::vector<std::string>{"start intro loop 2", "close"}));
}

// Stage units to render pixels: a and tx by the horizontal scale, d and ty
// by the vertical one, b and c as given.
TEST_F(LumoRenderTest, VertexMatrixScalesTheStageButNotBAndC) {
    const float m[6] = {1.0f, 0.5f, 0.25f, 1.0f, 10.0f, 20.0f};
    LumoRender::SetVertexMatrix(m);
    const QvIm2DVertex v = render->MakeVertex(4.0f, 8.0f, false);
    EXPECT_FLOAT_EQ(v.x, 2.0f * 4.0f + 0.25f * 8.0f + 20.0f);
    EXPECT_FLOAT_EQ(v.y, 0.5f * 4.0f + 2.0f * 8.0f + 40.0f);
    EXPECT_EQ(v.rhw, 10.0f);
}

TEST_F(LumoRenderTest, StripsRectanglesAndCoordinateScales) {
    Begin();
    const float identity[6] = {0.5f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f};  // one unit a render pixel
    LumoRender::SetVertexMatrix(identity);
    struct Case {
        const char* name;
        std::vector<int16_t> strips;
        size_t draws;
        std::vector<float> xy;  // the last strip's vertices
    } cases[] = {
        {"rectangle in 32nds", {2, 32, 64, 96, 128}, 1, {1, 2, 1, 4, 3, 2, 3, 4}},
        {"rectangle in 16ths", {-2, 32, 64, 96, 128}, 1, {2, 4, 2, 8, 6, 4, 6, 8}},
        {"triangle then end", {3, 0, 0, 32, 0, 0, 32, 0, 3, 9, 9, 9, 9, 9, 9}, 1, {0, 0, 1, 0, 0, 1}},
        {"empty first strip", {0, 2, 1, 1, 1, 1}, 0, {}},
    };
    for (const Case& c : cases) {
        UixShape shape;
        shape.strips = c.strips;
        const size_t before = Draws();
        LumoRender::DrawRenderingUnit(Handle(Unit({shape})), LumoRender::MODE_DRAW);
        EXPECT_EQ(Draws() - before, c.draws) << c.name;
        for (size_t i = 0; i + 1 < c.xy.size(); i += 2) {
            EXPECT_FLOAT_EQ(render->GetDrawBuffer()[i / 2].x, c.xy[i]) << c.name << " vertex " << i / 2;
            EXPECT_FLOAT_EQ(render->GetDrawBuffer()[i / 2].y, c.xy[i + 1]) << c.name << " vertex " << i / 2;
        }
    }

    // A strip past the draw buffer (which the loader refuses) draws 32 vertices.
    UixShape longStrip;
    longStrip.strips.push_back(40);
    for (int i = 0; i < 40; ++i) {
        longStrip.strips.push_back(static_cast<int16_t>(32 * (i / 2)));
        longStrip.strips.push_back(static_cast<int16_t>(32 * (i % 2)));
    }
    LumoRender::DrawRenderingUnit(Handle(Unit({longStrip})), LumoRender::MODE_DRAW);
    ASSERT_FALSE(device.draws.empty());
    EXPECT_EQ(device.draws.back().vertices.size(), 32u);
    LumoRender::DrawRenderingUnit(0, LumoRender::MODE_DRAW);  // nothing, no fault
}

// Each channel times its multiplier plus its offset times 255, held to
// 0..255 before the low eight bits are taken.
TEST_F(LumoRenderTest, ColourTransformSaturatesEachChannel) {
    Begin();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float transform[8];  // multipliers a, r, g, b, then offsets
        uint32_t expected;   // alpha << 24 | red << 16 | green << 8 | blue
    } cases[] = {
        {{1, 1, 1, 1, 0, 0, 0, 0}, 0x80402010u},
        {{1, 1, 1, 1, 0, 1.0f, 0, 0}, 0x80FF2010u},      // offset 1.0 adds 255
        {{0.5f, 2, 1, 1, 0, 0, 0, -1.0f}, 0x40802000u},  // negative clamps at 0
        {{1, 100, nan, 1, 0, 0, 0, 0}, 0x80FF0010u},     // NaN gives 0, overflow 255
    };
    UixShape shape;
    shape.colour[0] = 0x40;  // red, green, blue, alpha in the record
    shape.colour[1] = 0x20;
    shape.colour[2] = 0x10;
    shape.colour[3] = 0x80;
    shape.strips = {2, 0, 0, 32, 32};
    for (const Case& c : cases) {
        LumoRender::SetColourTransform(c.transform);
        LumoRender::DrawRenderingUnit(Handle(Unit({shape})), LumoRender::MODE_DRAW);
        EXPECT_EQ(render->GetDrawBuffer()[0].colour, c.expected) << std::hex << c.expected;
    }
}

// Outside masks every draw is one step nearer; a mask draws at d - 1 over
// a full-screen fill at d + 1 and content inside it keeps the depth.
TEST_F(LumoRenderTest, DepthStepsMasksAndTheFullScreenFill) {
    Begin();
    UixShape shape;
    shape.strips = {2, 0, 0, 32, 32};
    Lumo::RenderUnit& u = Unit({shape});
    LumoRender::SetScreenDepth(-LumoRender::GetDepthCounter());
    for (int32_t i = 1; i <= 3; ++i) {
        LumoRender::DrawRenderingUnit(Handle(u), LumoRender::MODE_DRAW);
        EXPECT_EQ(LumoRender::GetDepthCounter(), i);
        EXPECT_FLOAT_EQ(render->GetDrawBuffer()[0].z, Z(i));
    }
    size_t before = Draws();
    LumoRender::DrawRenderingUnit(Handle(u), LumoRender::MODE_MASK_ON);
    EXPECT_EQ(Draws() - before, 3u);  // two fill triangles, then the mask
    EXPECT_FLOAT_EQ(render->GetDrawBuffer()[0].z, Z(2));
    EXPECT_EQ(LumoRender::GetMaskLevel(), 1);
    EXPECT_EQ(LumoRender::GetDepthCounter(), 3);
    // A nested mask adds its shape without another fill.
    before = Draws();
    LumoRender::DrawRenderingUnit(Handle(u), LumoRender::MODE_MASK_ON);
    EXPECT_EQ(Draws() - before, 1u);
    LumoRender::DrawRenderingUnit(Handle(u), LumoRender::MODE_DRAW);
    EXPECT_EQ(LumoRender::GetDepthCounter(), 3);
    EXPECT_FLOAT_EQ(render->GetDrawBuffer()[0].z, Z(3));
    before = Draws();
    LumoRender::DrawRenderingUnit(Handle(u), static_cast<uintptr_t>(-1));
    LumoRender::DrawRenderingUnit(Handle(u), static_cast<uintptr_t>(-1));
    EXPECT_EQ(Draws() - before, 2u);
    EXPECT_FLOAT_EQ(render->GetDrawBuffer()[0].z, Z(4));
    EXPECT_EQ(LumoRender::GetMaskLevel(), 0);
    EXPECT_EQ(LumoRender::GetDepthCounter(), 3);
    // The states a mask changes are the drawing ones again.
    uint32_t test = 0, src = 0, dst = 0;
    QvRenderStateGet(qvRENDERSTATEZTESTENABLE, &test);
    QvRenderStateGet(qvRENDERSTATESRCBLEND, &src);
    QvRenderStateGet(qvRENDERSTATEDESTBLEND, &dst);
    EXPECT_EQ(test, 1u);
    EXPECT_EQ(src, 5u);
    EXPECT_EQ(dst, 6u);
}

TEST_F(LumoRenderTest, ScreenZSaturatesShortOfNearAndSaysSoOnce) {
    Begin();
    LumoRender::SetScreenDepth(600);
    const float nearest = (QvIm2DGetFarScreenZ() - QvIm2DGetNearScreenZ()) * 0.001f;
    EXPECT_FLOAT_EQ(LumoRender::ScreenZ(), nearest);
    LumoRender::SetScreenDepth(100);
    EXPECT_FLOAT_EQ(LumoRender::ScreenZ(), nearest);
    EXPECT_EQ(monitor.output, "LumoRender: more than 499 unit draws in a frame; the rest share the nearest depth\n");
    EXPECT_GT(LumoRender::ScreenZ(), QvIm2DGetNearScreenZ());
}

// The 2D layer depth follows the screen z, except where the camera's z
// shift equals it (no depth there): the layer keeps the one before.
TEST_F(LumoRenderTest, LayerDepthFollowsTheScreenZUnlessItMeetsTheZShift) {
    Begin();
    LumoRender::SetScreenDepth(-LumoRender::GetDepthCounter() + 10);
    const float expected = renderCamera->zScale / (LumoRender::ScreenZ() - renderCamera->zShift);
    EXPECT_FLOAT_EQ(qz2dToolkitState.layerDepth, expected);
    const float shift = renderCamera->zShift;
    LumoRender::SetScreenDepth(1);
    const float atEleven = qz2dToolkitState.layerDepth;
    EXPECT_NE(atEleven, expected);
    renderCamera->zShift = LumoRender::ScreenZ();
    LumoRender::SetScreenDepth(0);
    EXPECT_EQ(qz2dToolkitState.layerDepth, atEleven);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"screenZ != pCamera->zShift"}));
    EXPECT_EQ(LumoRender::GetDepthCounter(), 11);
    renderCamera->zShift = shift;
}

TEST_F(LumoRenderTest, RenderUnitsByIdAndBadIdsGiveNull) {
    UixWriter writer;
    writer.SetTitle("menu");
    writer.SetMovieImage({1, 2, 3, 4});
    writer.SetConstants({5, 6, 7, 8});
    writer.AddRenderUnit(0, {UixShape{}});
    writer.AddRenderUnit(3, {UixShape{}, UixShape{}});
    const std::vector<uint8_t> container = writer.Write();
    Lumo::AnimationInfo* entry = Lumo::AnimationManager::GetSingleton().ReserveEntry();
    ASSERT_TRUE(Lumo::UixLoader(container.data(), static_cast<int32_t>(container.size())).Load(entry));
    const uintptr_t file = reinterpret_cast<uintptr_t>(entry);
    EXPECT_EQ(gLumoFuncs.pfnLoadRenderingUnit(file, 3), reinterpret_cast<uintptr_t>(&entry->m_pRenderUnits[1]));
    EXPECT_EQ(gLumoFuncs.pfnLoadRenderingUnit(file, 0), reinterpret_cast<uintptr_t>(&entry->m_pRenderUnits[0]));
    for (int32_t id : {-1, 1, 4, 65536}) EXPECT_EQ(gLumoFuncs.pfnLoadRenderingUnit(file, id), 0u) << id;
    int local = 0;
    EXPECT_EQ(gLumoFuncs.pfnLoadRenderingUnit(reinterpret_cast<uintptr_t>(&local), 0), 0u);
    Lumo::AnimationManager::GetSingleton().UnloadEntry(entry);
}

TEST_F(LumoRenderTest, CustomControlRecordFromTheFirstRectangle) {
    RecordingCustom custom;
    UixShape shape;
    shape.strips = {-2, 16, 32, 48, 64};  // (1, 2) to (3, 4) in sixteenths
    Lumo::RenderUnit& u = Unit({shape});
    EXPECT_FALSE(gLumoFuncs.pfnCustomControlQuery(Handle(u)));  // no handler
    module->SetCustomHandler(&custom);
    const float m[6] = {1.0f, 0.0f, 0.0f, 1.0f, 5.0f, 6.0f};
    LumoRender::SetVertexMatrix(m);
    gLumoFuncs.pfnCustomControlRender(reinterpret_cast<uintptr_t>("model"), 0, Handle(u), 0);
    ASSERT_EQ(custom.last, &u.m_Control);
    EXPECT_EQ(custom.types, std::vector<std::string>{"model"});
    const float expected[6] = {2.0f * 1 + 10, 2.0f * 2 + 12, 0.001f, 2.0f * 3 + 10, 2.0f * 4 + 12, 0.001f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(u.m_Control.cornerA[i], expected[i]) << i;
        EXPECT_FLOAT_EQ(u.m_Control.cornerB[i], expected[3 + i]) << i;
    }
    EXPECT_TRUE(gLumoFuncs.pfnCustomControlQuery(Handle(u)));
    custom.answer = false;
    EXPECT_FALSE(gLumoFuncs.pfnCustomControlQuery(Handle(u)));
    // A unit without strips is refused before the handler.
    custom.types.clear();
    gLumoFuncs.pfnCustomControlRender(reinterpret_cast<uintptr_t>("model"), 0, Handle(Unit({UixShape{}})), 0);
    EXPECT_TRUE(custom.types.empty());
    EXPECT_FALSE(gLumoFuncs.pfnCustomControlQuery(0));
}

// Text steps the depth only outside masks, as units do; inside a mask it
// keeps the mask's depth, so the mask clips it.
TEST_F(LumoRenderTest, TextStepsTheDepthOnlyOutsideMasks) {
    test::RecordingFontManager fonts(&allocator);
    Begin();
    LumoTextStringRequest request;
    request.szText = "AB";
    request.rect = {0.0f, 0.0f, 100.0f, 20.0f};
    const uintptr_t text = LUMOCallback_AllocateString(&request);
    ASSERT_NE(text, 0u);
    UixShape shape;
    shape.strips = {2, 0, 0, 32, 32};
    Lumo::RenderUnit& u = Unit({shape});
    LUMOCallback_DrawString(text, 0);
    EXPECT_EQ(LumoRender::GetDepthCounter(), 1);
    LumoRender::DrawRenderingUnit(Handle(u), LumoRender::MODE_MASK_ON);
    LUMOCallback_DrawString(text, 0);
    EXPECT_EQ(LumoRender::GetDepthCounter(), 1);
    LumoRender::DrawRenderingUnit(Handle(u), static_cast<uintptr_t>(-1));
    LUMOCallback_DrawString(text, 0);
    EXPECT_EQ(LumoRender::GetDepthCounter(), 2);
    EXPECT_EQ(fonts.lines.size(), 3u);
    LUMOCallback_DeallocateString(text, 0);
}

// The frame reads the twelve states, draws with its own and puts every
// one back; the camera's view window and the toolkit's metric too.
TEST_F(LumoRenderTest, FramePutsStatesViewWindowAndMetricBack) {
    QvCameraEndUpdate(camera);
    ASSERT_NE(QvCameraBeginUpdate(renderCamera), nullptr);
    const QvRenderState states[12] = {qvRENDERSTATEZWRITEENABLE,       qvRENDERSTATEZTESTENABLE,
                                      qvRENDERSTATECULLMODE,           qvRENDERSTATEFOGENABLE,
                                      qvRENDERSTATETEXTUREADDRESS,     qvRENDERSTATETEXTUREPERSPECTIVE,
                                      qvRENDERSTATESHADEMODE,          qvRENDERSTATETEXTUREFILTER,
                                      qvRENDERSTATEVERTEXALPHAENABLE,  qvRENDERSTATESRCBLEND,
                                      qvRENDERSTATEDESTBLEND,          qvRENDERSTATEALPHATESTFUNCTION};
    // Perspective texturing is always on: it is read and set back as 1.
    const uintptr_t before[12] = {0, 0, 2, 1, 1, 1, 2, 1, 0, 2, 1, 4};
    for (int i = 0; i < 12; ++i) QvRenderStateSet(states[i], reinterpret_cast<void*>(before[i]));
    QvCameraEndUpdate(renderCamera);
    Qz2dDeviceSetCamera(camera);
    float metric[4] = {};
    Qz2dDeviceGetMetric(&metric[0], &metric[1], &metric[2], &metric[3]);
    const QvV2d window = *QvCameraGetViewWindow(renderCamera);

    render->Render(renderCamera);

    EXPECT_EQ(QvCameraGetCurrentCamera(), nullptr);
    for (int i = 0; i < 12; ++i) {
        uint32_t value = 99;
        QvRenderStateGet(states[i], &value);
        EXPECT_EQ(value, before[i]) << states[i];
    }
    EXPECT_EQ(QvCameraGetViewWindow(renderCamera)->x, window.x);
    EXPECT_EQ(QvCameraGetViewWindow(renderCamera)->y, window.y);
    float after[4] = {};
    Qz2dDeviceGetMetric(&after[0], &after[1], &after[2], &after[3]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(after[i], metric[i]) << i;
    EXPECT_EQ(LumoRender::GetDepthCounter(), 0);
    ASSERT_TRUE(QvCameraBeginUpdate(camera));  // as the fixture left it
}

}  // namespace
