// The glow and the screen tint on the software device: what a frame does to
// the picture (thresholds, intensity, each blur type, each tint mode), the
// tiles of a tint, that every pass puts back the device state it touched,
// the shadow caster's requests, and goldens of each blur type and tint mode.
#include "modules/fx/glow/glow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "framework/core/graphics/displaylist.h"
#include "framework/core/graphics/frameworkplugins.h"
#include "framework/core/graphics/qpshader.h"
#include "framework/core/graphics/shadowcaster.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/toolkits/world/clumphelper.h"
#include "framework/toolkits/world/level.h"
#include "framework/core/attributehandler/systemcommands.h"
#include "modules/fx/glow/screentint.h"
#include "platform/gfx/d3d.h"
#include "tests/framework/core/simmanager/simmanagertest.h"
#include "tests/support/gfx/golden.h"
#include "tests/support/gfx/recordingdevice.h"
#include "tests/support/recording.h"
#include "tools/models/qpmodels.h"
#include "tools/streamwriter/lebytes.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvraster.h"
#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpworld.h"

namespace {

using namespace platform::gfx;

// One colour, 0 to 255 per channel in the order red, green, blue. Plain ints let a brace list take
// a run-time value such as level without a narrowing error.
struct Rgb {
    int r, g, b;
};

// Runs on the base fixture's simulation and screen camera. Make builds an entity from an attribute
// packet, Fill or Scene paints the back buffer, the test runs the effect on the camera, and Screen
// reads the result back. The picture has to be painted before the effect runs, because an effect
// reworks what the back buffer already holds.
class ScreenEffectTest : public test::SimManagerTest {
protected:
    void SetUp() override {
        test::SimManagerTest::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function. Without this check the
        // lines below would carry on with a simulation or camera that may not exist.
        if (HasFatalFailure()) return;
        // A packet names its class by string, so both names must be registered before Make can
        // create anything.
        CClassFactory::Register("Glow", CreateFromPacket<Glow>, sizeof(Glow));
        CClassFactory::Register("ScreenTint", CreateFromPacket<ScreenTint>, sizeof(ScreenTint));
        camera = screenCamera;
        // The tests sample pixels as far out as x = 639 and count the tiles of a 640 by 480
        // picture, so a screen of another width has to stop them here.
        ASSERT_EQ(QvRasterGetWidth(QvCameraGetRaster(camera)), 640);
    }
    void TearDown() override {
        // The simulation is needed to delete the entities, so the base fixture, which provides it,
        // is torn down last.
        sim->DeleteAllEntities();
        CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEntity);
        test::SimManagerTest::TearDown();
    }

    // Sends one packet that creates the entity and carries, in a section under its class name,
    // whatever commands the callback writes. The instance id is built from n, so Find can look the
    // entity up and the test can later delete it by the same Guid(0x60, 0, 0, n). The result is
    // null if no such entity came about, so callers check it before use.
    template <class T>
    T* Make(const char* className, uint32_t n, const std::function<void(test::AttributePacketBuilder&)>& commands) {
        test::AttributePacketBuilder b;
        b.Create(className).Instance(Guid(0x60, 0, 0, n));
        b.Section(className);
        commands(b);
        Create(b);
        return Find<T>(Guid(0x60, 0, 0, n));
    }

    // The whole back buffer one colour, or with a few bright blocks on grey.
    void Fill(Rgb c) {
        // The casts keep only the low eight bits, so channels must lie within 0 to 255: 256 would
        // turn into 0.
        QvRGBA colour = {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), 255};
        QvCameraClear(camera, &colour, qvCAMERACLEARIMAGE);
    }
    // Blocks with hard edges give the blur something to spread and the tints several hues to
    // recolour. All of them end by x = 220 and y = 230, so the 256-pixel corner stored in the
    // goldens holds every block.
    void Scene() {
        Fill({40, 40, 60});
        const struct {
            RECT rect;
            uint32_t colour;
        } blocks[] = {
            {{20, 20, 70, 60}, 0xFFFFFFFFu},
            {{100, 40, 110, 200}, 0xFFFF4020u},
            {{140, 120, 220, 140}, 0xFF20C0FFu},
            {{40, 150, 90, 230}, 0xFFC8A060u},
        };
        D3DSurface* back = nullptr;
        ASSERT_EQ(D3DDevice_GetBackBuffer(0, &back), D3D_OK);
        // A rectangle stops short of its right and bottom values: the first block covers x 20 to
        // 69 and y 20 to 59, which is 50 by 40 pixels.
        for (const auto& block : blocks) D3DDevice_Clear(1, &block.rect, 0xF0, block.colour, 1.0f, 0);
        D3DResource_Release(back);
    }
    // Returns a copy, so the image keeps its pixels while later frames draw over the back buffer.
    // GetBackBuffer hands out a counted reference, which the release after the copy balances.
    test::Image Screen() {
        D3DSurface* back = nullptr;
        EXPECT_EQ(D3DDevice_GetBackBuffer(0, &back), D3D_OK);
        test::Image image = test::CaptureSurface(back);
        D3DResource_Release(back);
        return image;
    }
    static Rgb At(const test::Image& image, uint32_t x, uint32_t y) {
        // Rows follow each other without padding, so pixel (x, y) sits at y * width + x. The top
        // byte is dropped and the rest read as red, green, blue: 0xFFFF4020 gives (255, 64, 32).
        const uint32_t p = image.pixels[size_t{y} * image.width + x];
        return {int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
    }
    // Copies the top left square row by row. The side has to fit within both the width and the
    // height of the image; the tests take 256 from a 640 by 480 screen.
    static test::Image Corner(const test::Image& image, uint32_t side) {
        test::Image out;
        out.width = out.height = side;
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) out.pixels.push_back(image.pixels[size_t{y} * image.width + x]);
        return out;
    }

    // Every device state a pass may touch, as one comparable record.
    struct DeviceState {
        // The stage states lie one stage after another, D3DTSS_MAX values each. Differences relies
        // on this layout to turn an index back into a stage and a state.
        std::vector<uint32_t> renderStates, stageStates;
        std::vector<D3DBaseTexture*> textures;
        const D3DPixelShader* pixelShader;
        uint32_t vertexShader;
        D3DVIEWPORT8 viewport;
        D3DSurface* target;
        // Textures, shaders and the target are compared by identity, so a different object with
        // the same content counts as a change. The viewport is compared byte by byte, which works
        // because Snapshot starts from a zeroed record.
        bool operator==(const DeviceState& o) const {
            return renderStates == o.renderStates && stageStates == o.stageStates && textures == o.textures &&
                   pixelShader == o.pixelShader && vertexShader == o.vertexShader &&
                   std::memcmp(&viewport, &o.viewport, sizeof viewport) == 0 && target == o.target;
        }
    };
    static DeviceState Snapshot() {
        DeviceState s{};
        const uint32_t* rs = Device().RenderStateValues();
        s.renderStates.assign(rs, rs + D3DRS_MAX);
        for (uint32_t stage = 0; stage < kStageCount; ++stage) {
            const uint32_t* ss = Device().StageStateValues(stage);
            s.stageStates.insert(s.stageStates.end(), ss, ss + D3DTSS_MAX);
            s.textures.push_back(D3DDevice_GetTexture(stage));
        }
        s.pixelShader = D3DDevice_GetPixelShader();
        s.vertexShader = D3DDevice_GetVertexShader();
        D3DDevice_GetViewport(&s.viewport);
        D3DDevice_GetRenderTarget(&s.target);
        // GetRenderTarget adds a reference, which is given back at once. The pointer is kept for
        // comparison alone, and a reference held by each snapshot would never be returned.
        if (s.target != nullptr) D3DResource_Release(s.target);
        return s;
    }
    // Names what changed, for the failure message: render state 27 shows as "rs27", and state 5 of
    // stage 1 as "ts1.5". Both records must come from Snapshot, which gives them equal lengths,
    // because b is read at the indices of a.
    static std::string Differences(const DeviceState& a, const DeviceState& b) {
        std::string out;
        for (size_t i = 0; i < a.renderStates.size(); ++i)
            if (a.renderStates[i] != b.renderStates[i]) out += "rs" + std::to_string(i) + " ";
        for (size_t i = 0; i < a.stageStates.size(); ++i)
            if (a.stageStates[i] != b.stageStates[i])
                out += "ts" + std::to_string(i / D3DTSS_MAX) + "." + std::to_string(i % D3DTSS_MAX) + " ";
        if (a.textures != b.textures) out += "textures ";
        if (a.pixelShader != b.pixelShader) out += "pixelshader ";
        if (a.vertexShader != b.vertexShader) out += "vertexshader ";
        if (std::memcmp(&a.viewport, &b.viewport, sizeof a.viewport) != 0) out += "viewport ";
        if (a.target != b.target) out += "target ";
        return out;
    }

    QvCamera* camera = nullptr;
};

::testing::AssertionResult Near(Rgb actual, Rgb expected, int tolerance = 2) {
    // The tolerance applies to each channel on its own and leaves room for rounding in 8-bit
    // passes. The luminance of (100, 50, 0) is about 59, so a red of 159 passes where the table
    // expects 160, while 157 would fail.
    if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
        std::abs(actual.b - expected.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.r << ", " << actual.g << ", " << actual.b << ") where ("
                                         << expected.r << ", " << expected.g << ", " << expected.b << ") was expected";
}

TEST_F(ScreenEffectTest, AGlowFrameAddsTheBrightPartScaledAndBlurred) {
    // A uniform picture stays uniform under every blur (edges clamp), so
    // the centre shows the gain exactly: box filters keep the level, the
    // weighted one multiplies it by 5/3 each direction.
    struct Case {
        const char* what;
        float threshold, intensity;
        int32_t passes, type;
        uint32_t greyscale;
        Rgb picture, expected;
    };
    // A threshold t takes (1 - t) x 255 off each channel before the rest is added to the picture.
    // At 0.5 that is 127.5: red 150 adds about 23 and ends at 173, while 100 and 20 fall below and
    // add nothing. At 0 the full 255 comes off and nothing is left. In the weighted case 18 x 25/9
    // = 50, and added to the original 18 this gives 68.
    const Case cases[] = {
        {"threshold 1 keeps the whole picture", 1.0f, 1.0f, 0, 0, 0, {60, 100, 20}, {120, 200, 40}},
        {"threshold 0 leaves nothing to add", 0.0f, 1.0f, 1, 0, 0, {60, 100, 20}, {60, 100, 20}},
        {"only what lies above the threshold", 0.5f, 1.0f, 0, 0, 0, {150, 100, 20}, {173, 100, 20}},
        {"a threshold past 1 is 1", 7.0f, 1.0f, 0, 0, 0, {60, 100, 20}, {120, 200, 40}},
        {"intensity scales", 1.0f, 0.5f, 0, 0, 0, {60, 100, 20}, {90, 150, 30}},
        {"greyscale adds luminance", 1.0f, 1.0f, 0, 0, 1, {100, 50, 0}, {160, 110, 60}},
        {"box blur keeps the level", 1.0f, 1.0f, 2, 0, 0, {40, 80, 20}, {80, 160, 40}},
        {"separable box keeps the level", 1.0f, 1.0f, 1, 1, 0, {40, 80, 20}, {80, 160, 40}},
        {"separable weighted gains 25/9", 1.0f, 1.0f, 1, 2, 0, {18, 27, 9}, {68, 102, 34}},
        {"blur type 3 runs no blur", 1.0f, 1.0f, 3, 3, 0, {18, 27, 9}, {36, 54, 18}},
    };
    uint32_t n = 0;
    for (const Case& c : cases) {
        Glow* glow = Make<Glow>("Glow", ++n, [&](test::AttributePacketBuilder& b) {
            b.F32(Glow::CMD_Threshold, c.threshold).U32(Glow::CMD_BlurPasses, uint32_t(c.passes));
            b.U32(Glow::CMD_BlurType, uint32_t(c.type)).F32(Glow::CMD_Intensity, c.intensity);
            b.U32(Glow::CMD_Greyscale, c.greyscale);
        });
        ASSERT_NE(glow, nullptr) << c.what;
        Fill(c.picture);
        // The glow is added to what is on screen, so the picture is painted afresh for each case;
        // otherwise a case would start from the brightened result of the one before.
        glow->Render(camera);
        // Away from the preview panels.
        EXPECT_TRUE(Near(At(Screen(), 320, 300), c.expected)) << c.what;
        sim->DeleteAttributeHandlers(Guid(0x60, 0, 0, n));
    }
}

TEST_F(ScreenEffectTest, TheResultRasterAndPassCounterFollowTheBlur) {
    Glow* glow = Make<Glow>("Glow", 1, [](test::AttributePacketBuilder& b) {
        b.F32(Glow::CMD_Threshold, 1.0f).U32(Glow::CMD_BlurPasses, 0).U32(Glow::CMD_RasterSize, 0);
    });
    ASSERT_NE(glow, nullptr);
    // Raster size 0 stands for a width of 128 here, and the grab raster has to match the work
    // raster.
    EXPECT_EQ(QvRasterGetWidth(glow->GetWorkRaster(0).raster), 128);
    EXPECT_EQ(QvRasterGetWidth(glow->GetGrabRaster().raster), 128);
    Fill({10, 10, 10});
    glow->Render(camera);
    EXPECT_EQ(glow->GetResultIndex(), 1);  // the scale pass's raster
    // Changing the fields between frames also shows that Render reads the blur type and pass count
    // anew each time, with nothing fixed at creation.
    glow->blurType = GlowXbox::BLUR_SEPARABLE_WEIGHTED;
    glow->blurPasses = 1;
    // The counter is static and so outlives a single glow, which is why the test compares with its
    // value before the frame and not with a fixed number. One weighted pass runs once in each
    // direction, hence the two steps.
    const uint32_t before = GlowXbox::s_passCounter;
    glow->Render(camera);
    EXPECT_EQ(GlowXbox::s_passCounter, before + 2);  // every frame starts the same way
    EXPECT_EQ(glow->GetResultIndex(), 1);
    // The two work rasters take turns, starting from 1, where the scale pass left its picture.
    // Three box passes go to 0, 1 and 0, so the result ends in raster 0; the two steps of the
    // separable blur above came back to 1.
    glow->blurPasses = 3;
    glow->blurType = GlowXbox::BLUR_BOX;
    glow->Render(camera);
    EXPECT_EQ(glow->GetResultIndex(), 0);
}

TEST_F(ScreenEffectTest, EveryPassPutsBackTheDeviceState) {
    Glow* glow = Make<Glow>("Glow", 1, [](test::AttributePacketBuilder& b) {
        b.F32(Glow::CMD_Threshold, 0.6f).U32(Glow::CMD_BlurPasses, 1).U32(Glow::CMD_BlurType, 2);
    });
    ScreenTint* tint = Make<ScreenTint>("ScreenTint", 2, [](test::AttributePacketBuilder& b) { b.U32(2, 3); });
    ASSERT_TRUE(glow && tint);
    Scene();
    // The engine's first camera updates set states of their own.
    glow->Render(camera);
    // Types 0 to 2 are the ones that blur; type 3 runs no blur pass. The snapshots are taken
    // directly around the draw, so a difference can only come from the effect.
    for (int32_t type = 0; type < 3; ++type) {
        glow->blurType = type;
        const DeviceState before = Snapshot();
        glow->Render(camera);
        const DeviceState after = Snapshot();
        EXPECT_TRUE(before == after) << "blur type " << type << ": " << Differences(before, after);
    }
    for (int32_t mode = 1; mode <= 4; ++mode) {
        tint->mode = mode;
        const DeviceState before = Snapshot();
        // The tint draws in answer to the render message, whose payload is the camera to recolour.
        tint->HandleEvents(CMsg(iMsgDoRender, camera));
        const DeviceState after = Snapshot();
        EXPECT_TRUE(before == after) << "tint mode " << mode << ": " << Differences(before, after);
    }
}

TEST_F(ScreenEffectTest, EachTintModeRecoloursThePicture) {
    // L(200, 100, 50) = 124.7 of 255.
    struct Case {
        const char* what;
        int32_t mode;
        uint32_t tint[3];
        Rgb expected;
    };
    // The greyscale modes put the luminance, about 125, in all three channels. The tint {20, 10,
    // 30} then gives 125 + 20 = 145, 125 + 10 = 135 and 125 - 30 = 95. Mode 4 mixes in a flat
    // colour by its alpha: 128 of 255 is about half, and as the colour is left unset and acts as
    // black, (200, 100, 50) drops to (100, 50, 25).
    const Case cases[] = {
        {"greyscale", 1, {0, 0, 0}, {125, 125, 125}},
        {"tinted greyscale with no tint is greyscale", 2, {0, 0, 0}, {125, 125, 125}},
        {"tinted: red and green added, blue taken off", 2, {20, 10, 30}, {145, 135, 95}},
        {"sepia", 3, {0, 0, 0}, {151, 119, 63}},
        {"half-way flat colour", 4, {0, 0, 0}, {100, 50, 25}},
        {"mode 5 draws nothing", 5, {0, 0, 0}, {200, 100, 50}},
        {"mode 0 draws nothing", 0, {0, 0, 0}, {200, 100, 50}},
    };
    uint32_t n = 0;
    for (const Case& c : cases) {
        ScreenTint* tint = Make<ScreenTint>("ScreenTint", ++n, [&](test::AttributePacketBuilder& b) {
            b.U32(ScreenTint::CMD_Mode, uint32_t(c.mode));
            // The loop relies on the red, green and blue tint commands having consecutive ids.
            for (uint32_t i = 0; i < 3; ++i) b.U32(ScreenTint::CMD_TintRed + i, c.tint[i]);
            // Alpha travels as a single byte, hence Command with a length and not U32.
            const uint8_t alpha = 128;
            b.Command(ScreenTint::CMD_ColourAlpha, &alpha, 1);
        });
        ASSERT_NE(tint, nullptr) << c.what;
        Fill({200, 100, 50});
        tint->HandleEvents(CMsg(iMsgDoRender, camera));
        const test::Image screen = Screen();
        // Two opposite corners, the middle and a point next to the seams at 256 catch a tile that
        // is absent or misplaced, which a single sample could miss.
        for (const auto& [x, y] : {std::pair{0u, 0u}, {320u, 240u}, {639u, 479u}, {255u, 256u}})
            EXPECT_TRUE(Near(At(screen, x, y), c.expected)) << c.what << " at " << x << ", " << y;
        sim->DeleteAttributeHandlers(Guid(0x60, 0, 0, n));
    }
}

TEST_F(ScreenEffectTest, ATintKeepsEveryPixelInPlace) {
    // A one-pixel chequer either side of the tile seams: any shift or seam
    // shows as a wrong grey.
    ScreenTint* tint = Make<ScreenTint>("ScreenTint", 1, [](test::AttributePacketBuilder& b) { b.U32(2, 1); });
    ASSERT_NE(tint, nullptr);
    // Black and white are their own luminance, so a wrong level at a sampled pixel points to
    // position and not to the recolouring.
    Fill({0, 0, 0});
    // The samples lie on both sides of 256 and 512 and on the last column and row. A pixel is
    // white where x + y is even: (254, 254) is painted, (255, 254) stays black.
    for (int32_t x : {254, 255, 256, 257, 511, 512, 639})
        for (int32_t y : {254, 255, 256, 257, 479})
            if ((x + y) % 2 == 0) {
                const RECT r = {x, y, x + 1, y + 1};
                D3DDevice_Clear(1, &r, 0xF0, 0xFFFFFFFFu, 1.0f, 0);
            }
    tint->HandleEvents(CMsg(iMsgDoRender, camera));
    const test::Image screen = Screen();
    for (int32_t x : {254, 255, 256, 257, 511, 512, 639})
        for (int32_t y : {254, 255, 256, 257, 479}) {
            const int level = (x + y) % 2 == 0 ? 255 : 0;
            EXPECT_TRUE(Near(At(screen, uint32_t(x), uint32_t(y)), {level, level, level})) << x << ", " << y;
        }
}

TEST_F(ScreenEffectTest, A640By480CameraIsCoveredBySixTiles) {
    ScreenTint* tint = Make<ScreenTint>("ScreenTint", 1, [](test::AttributePacketBuilder&) {});
    ASSERT_NE(tint, nullptr);
    EXPECT_EQ(tint->mode, ScreenTint::MODE_NONE);
    // Tiles of 256 pixels need three across for 640 and two down for 480, so 3 x 2 = 6. The mode
    // is passed in, so it doesn't matter that the entity itself stays at MODE_NONE, its value when
    // the packet sets none.
    EXPECT_EQ(tint->DrawTiles(camera, ScreenTint::MODE_GREYSCALE), 6);
}

// Goldens cover the whole corner of the picture, where the tests above sample single pixels. The
// file name ends in the type or mode number, so renumbering either would compare against the wrong
// image.
TEST_F(ScreenEffectTest, GoldensOfEachBlurTypeAndTintMode) {
    for (int32_t type = 0; type < 3; ++type) {
        Glow* glow = Make<Glow>("Glow", 1, [&](test::AttributePacketBuilder& b) {
            b.F32(Glow::CMD_Threshold, 0.5f).U32(Glow::CMD_BlurPasses, 2).U32(Glow::CMD_BlurType, uint32_t(type));
            b.F32(Glow::CMD_Intensity, 2.0f);
        });
        ASSERT_NE(glow, nullptr);
        Scene();
        glow->Render(camera);
        EXPECT_TRUE(test::MatchesGolden("glow_blur_type_" + std::to_string(type), Corner(Screen(), 256)));
        // The next round creates its glow under the same id, so this one has to be gone first.
        sim->DeleteAttributeHandlers(Guid(0x60, 0, 0, 1));
    }
    for (int32_t mode = 1; mode <= 4; ++mode) {
        ScreenTint* tint = Make<ScreenTint>("ScreenTint", 2, [&](test::AttributePacketBuilder& b) {
            b.U32(ScreenTint::CMD_Mode, uint32_t(mode)).U32(ScreenTint::CMD_TintRed, 40).U32(ScreenTint::CMD_TintBlue, 20);
            // Red, green, blue and alpha, sent one byte at a time under consecutive ids from
            // CMD_ColourRed on.
            const uint8_t colour[4] = {255, 80, 0, 96};
            for (uint32_t i = 0; i < 4; ++i) b.Command(ScreenTint::CMD_ColourRed + i, &colour[i], 1);
        });
        ASSERT_NE(tint, nullptr);
        Scene();
        tint->HandleEvents(CMsg(iMsgDoRender, camera));
        EXPECT_TRUE(test::MatchesGolden("screen_tint_mode_" + std::to_string(mode), Corner(Screen(), 256)));
        sim->DeleteAttributeHandlers(Guid(0x60, 0, 0, 2));
    }
}

}  // namespace

namespace {

// Shadow casters over the display-list and shader extensions (the latter
// owns the caster records).
class ShadowCasterEntityTest : public test::SimManagerTest {
protected:
    void RegisterExtensions() override {
        ASSERT_TRUE(QpWorldPluginAttach());
        ASSERT_TRUE(CLevel::PluginAttach());
        ASSERT_TRUE(CSystemCommands::PluginAttach());
        ASSERT_TRUE(CEventHandler::PluginAttach());
        ASSERT_TRUE(QpMatFXPluginAttach());
        ASSERT_TRUE(TOVU::QpDisplayListPluginAttach());
        ASSERT_TRUE(TOVU::QpTOVUMaterialPluginAttach());
        ASSERT_TRUE(TOVU::QpShaderPluginAttach());
    }
    void SetUp() override {
        test::SimManagerTest::SetUp();
        if (HasFatalFailure()) return;
        CClassFactory::Register("ShadowCaster", CreateFromPacket<ShadowCaster>, sizeof(ShadowCaster));
        QVS::ClumpHelper::Open();
        world = QpWorldCreate(&box);
        CLevel::SetActiveWorld(world);
        clump = models::UnitCubeClump();
        // A caster works on a clone of this clump, so the fixture stays the owner of the original
        // and destroys it itself in TearDown, after the resource record.
        records.push_back(CResourceManager::Add("caster", &resource, "qvID_CLUMP", clump, 0));
        list = TOVU::QpDisplayListCreate(15, 0, 4);
        // A caster finds the list through the camera in the render message, so the list must hang
        // on the camera before anything is rendered.
        QpDisplayListSetOnCamera(screenCamera, list);
    }
    void TearDown() override {
        // The list is emptied first, because its elements point to records that name the casters'
        // clumps. It is then taken off the camera before it is destroyed, so the camera is not
        // left with a dangling pointer.
        TOVU::QpDisplayListReset(list);
        QpDisplayListSetOnCamera(screenCamera, nullptr);
        TOVU::QpDisplayListDestroy(list);
        sim->DeleteAllEntities();
        CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEntity);
        for (CResource* r : records) delete r;
        QpClumpDestroy(clump);
        CLevel::SetActiveWorld(nullptr);
        QpWorldDestroy(world);
        QVS::ClumpHelper::Close();
        test::SimManagerTest::TearDown();
    }
    // Creates a caster on the fixture's clump: the system section names the resource by its
    // 16-byte id, and the class section sets the caster's own values. These differ from one
    // another where they can (3, 0.25, 1), so a mix-up of fields would show in the record. A mark
    // of 0 leaves the caster to request its own shadow; 1 marks its clump instead.
    ShadowCaster* Place(uint32_t n, uint32_t mark) {
        const std::vector<uint8_t> guid = test::GuidBytes(resource);
        test::AttributePacketBuilder b;
        b.Create("ShadowCaster").Instance(Guid(0x70, 0, 0, n));
        b.Section("CSystemCommands").Command(0, guid.data(), 16);
        b.Section("ShadowCaster").U32(ShadowCaster::CMD_C, 3).F32(ShadowCaster::CMD_B, 0.25f).U32(ShadowCaster::CMD_E, 1);
        b.U32(ShadowCaster::CMD_Mark, mark);
        Create(b);
        return Find<ShadowCaster>(Guid(0x70, 0, 0, n));
    }

    // The corner with the greater coordinates comes first.
    const QvBBox box = {{100, 100, 100}, {-100, -100, -100}};
    const Guid resource{0x71, 0, 0, 1};
    QpWorld* world = nullptr;
    QpClump* clump = nullptr;
    TOVU::QpDisplayList* list = nullptr;
    std::vector<CResource*> records;
};

TEST_F(ShadowCasterEntityTest, AnUnmarkedCasterRequestsItsShadowEveryRender) {
    ShadowCaster* caster = Place(1, 0);
    ASSERT_NE(caster, nullptr);
    ASSERT_NE(caster->GetClump(), nullptr);
    EXPECT_NE(caster->GetClump(), clump);  // a clone of the resource
    caster->HandleEvents(CMsg(iMsgDoRender, screenCamera));
    caster->HandleEvents(CMsg(iMsgDoRender, screenCamera));
    // Each render message adds its own request, so two messages leave two elements in the shadow
    // layer; requests are not merged.
    const auto& shadow = list->pLayers[TOVU::QpShaderLayer_Shadow].elements;
    ASSERT_EQ(shadow.size(), 2u);
    const auto* record = static_cast<const ShadowCasterRecord*>(shadow[0]->pData);
    EXPECT_EQ(record->clump, caster->GetClump());
    EXPECT_EQ(record->blurPasses, 3u);            // C
    EXPECT_FLOAT_EQ(record->intensity, 0.25f);    // B
    // Place sends no value for this field or for the bounding sphere, so 8 and 0 are the caster's
    // defaults.
    EXPECT_EQ(record->unused, 8u);                // A, carried
    EXPECT_EQ(record->showBoundingBox, 1u);       // E
    EXPECT_EQ(record->showBoundingSphere, 0u);    // D
    // A camera without a display list gets no request.
    QpDisplayListSetOnCamera(screenCamera, nullptr);
    EXPECT_FALSE(caster->RequestShadow(screenCamera));
    QpDisplayListSetOnCamera(screenCamera, list);
}

TEST_F(ShadowCasterEntityTest, AMarkedCasterIsLeftToTheZoneWorld) {
    // The same set-up as above apart from the mark, so the empty shadow layer at the end is due to
    // the mark alone.
    ShadowCaster* caster = Place(1, 1);
    ASSERT_NE(caster, nullptr);
    EXPECT_TRUE(IsClumpShadowCaster(caster->GetClump()));
    caster->HandleEvents(CMsg(iMsgDoRender, screenCamera));
    EXPECT_TRUE(list->pLayers[TOVU::QpShaderLayer_Shadow].elements.empty());
}

}  // namespace
