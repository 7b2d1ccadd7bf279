#include "vidra/source/vd/cmn/qvvd_xbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gfx/rasterstates.h"
#include "tests/support/configuration.h"
#include "tests/basaltcore/recordingabort.h"
#include "tests/support/vidra/chunksource.h"
#include "tests/support/vidra/moviewriter.h"
#include "tests/support/vidra/vidrahooks.h"
#include "tests/trellis/shape/shapefixture.h"
#include "tests/vandre/tool/2d/qz2dfixture.h"
#include "tests/vidra/playerfixture.h"
#include "trellis/shape/graphobject.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vidra/source/av/cmn/avplayer.h"
#include "vidra/source/decoder/cmn/vidra_vp6_codec.h"
#include "vidra/source/vd/cmn/yuvconvert.h"

namespace {

using namespace Vidra;
using vidratest::Bytes;

struct DriverDeleter {
    void operator()(VD_DRIVER* d) const { delete d; }
};

// The console driver over the software device, drawing into the 64 x 64
// golden view; pictures from a decoder reading a movie held in memory.
class DriverTest : public test::Toolkit2dTest {
protected:
    void SetUp() override {
        Trellis::GraphObject::SetAllocator(&shapeAllocator);
        test::Toolkit2dTest::SetUp();
        if (HasFatalFailure()) return;
        BeginGoldenView();
        if (HasFatalFailure()) return;
        QvCameraEndUpdate(goldenCamera);  // the driver begins its own updates
    }
    void TearDown() override {
        driver.reset();
        decoder.reset();
        source.reset();
        test::Toolkit2dTest::TearDown();
        EXPECT_EQ(hooks.Live(), 0u);
        Trellis::GraphObject::SetAllocator(nullptr);
    }
    // A decoder on a movie of mbCols x mbRows macroblocks.
    FRAME* Open(uint32_t mbCols, uint32_t mbRows, uint32_t frames = 3) {
        movie = vidratest::WriteMovie(static_cast<uint16_t>(16 * mbCols), static_cast<uint16_t>(16 * mbRows), 25, 1,
                                      vidratest::MakeVp6Frames(mbRows, mbCols, frames, 10, 9));
        source.emplace(movie);
        decoder.reset(VidraNew<DECODER>("Vidra::DECODER", source->Source(1)));
        if (decoder->SetCodec(CreateVP6Codec(), decoder->GetChunk()) != 2) return nullptr;
        return decoder->GetFrame(0);
    }
    QV_VD_DRIVER_XBOX* Create(FRAME* first, uint32_t mode = VD_YUY2) {
        driver.reset(QV_VD_DRIVER_XBOX::Create(decoder.get(), first, mode, goldenCamera));
        return driver.get();
    }
    // Fits a W x H picture to the golden view.
    void Fit(float w, float h) {
        driver->SetScale(64.0f / w, 64.0f / h);
        driver->SetPosition(-32.0f, -32.0f, 0);
    }
    void Clear() {
        QvRGBA background = {0x10, 0x20, 0x40, 0xFF};
        QvCameraClear(goldenCamera, &background, qvCAMERACLEARIMAGE | qvCAMERACLEARZ);
    }
    // The texture's rows as YUY2, read back through a lock.
    std::vector<uint8_t> TextureRows(int32_t w, int32_t h) {
        std::vector<uint8_t> rows;
        uint8_t* pixels = QvRasterLock(driver->GetRaster(), 0, qvRASTERLOCKREAD);
        if (pixels == nullptr) return rows;
        const int32_t pitch = QvRasterGetStride(driver->GetRaster());
        for (int32_t y = 0; y < h; ++y) rows.insert(rows.end(), pixels + y * pitch, pixels + y * pitch + 2 * w);
        QvRasterUnlock(driver->GetRaster());
        return rows;
    }
    // The picture's YUY2 rows as the converter makes them from its planes.
    static std::vector<uint8_t> Expected(const FRAME* frame) {
        const FRAME_PLANES& p = frame->GetPlanes();
        std::vector<uint8_t> out(static_cast<size_t>(p.m_YWidth) * 2 * p.m_YHeight + 8);
        uint8_t* at = out.data() + (8 - reinterpret_cast<uintptr_t>(out.data()) % 8) % 8;
        EXPECT_EQ(ConvertYUV420(p.m_pY, p.m_pU, p.m_pV, p.m_YStride, p.m_YWidth, p.m_YHeight, at, 2 * p.m_YWidth,
                                YUV_MODE_YUY2),
                  YUV_OK);
        return std::vector<uint8_t>(at, at + static_cast<size_t>(p.m_YWidth) * 2 * p.m_YHeight);
    }
    size_t Reports(const std::string& message) const {
        size_t n = 0;
        for (const test::RecordedAbort& a : aborts.aborts) n += a.text.find(message) != std::string::npos;
        return n;
    }
    // Indices of the device's log lines that begin with `prefix`.
    std::vector<size_t> LogAt(const std::string& prefix) const {
        std::vector<size_t> at;
        for (size_t i = 0; i < device.log.size(); ++i)
            if (device.log[i].rfind(prefix, 0) == 0) at.push_back(i);
        return at;
    }

    test::AligningAllocator shapeAllocator;
    vidratest::VidraHooks hooks;
    test::RecordingAbortHandler aborts;
    Bytes movie;
    std::optional<vidratest::MemoryChunkSource> source;
    std::unique_ptr<DECODER> decoder;
    std::unique_ptr<QV_VD_DRIVER_XBOX, DriverDeleter> driver;  // deleted through the base
};

TEST_F(DriverTest, YuyTextureAndTheCroppedFlippedQuad) {
    FRAME* first = Open(20, 15);  // 320 x 240
    ASSERT_NE(first, nullptr);
    device.log.clear();
    QV_VD_DRIVER_XBOX* d = Create(first);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(hooks.Tags().back(), "Vidra::QV_VD_DRIVER_XBOX");
    EXPECT_EQ(LogAt("D3DDevice_CreateTexture(320, 240, 0, 0, 36, 0, @)").size(), 1u);
    EXPECT_EQ(QvRasterGetWidth(d->GetRaster()), 320);
    EXPECT_EQ(QvRasterGetHeight(d->GetRaster()), 240);
    EXPECT_EQ(static_cast<void*>(QvXboxRasterGetExtension(d->GetRaster())->resource), d->GetTexture());
    // Top-left corner at (0, 0), bottom-right at (640, 480); texels 24 in
    // from every side, row 24 at the bottom.
    d->SetPosition(-320, -240, 7);
    d->SetScale(2.0f, 2.0f);
    struct Corner {
        float x, y, u, v;
    } corners[] = {{0, 480, 24, 24}, {640, 480, 296, 24}, {0, 0, 24, 216}, {640, 0, 296, 216}};
    for (int i = 0; i < 4; ++i) {
        const QvIm2DVertex& q = d->GetQuad()[i];
        EXPECT_FLOAT_EQ(q.x, corners[i].x) << i;
        EXPECT_FLOAT_EQ(q.y, corners[i].y) << i;
        EXPECT_FLOAT_EQ(q.u, corners[i].u) << i;
        EXPECT_FLOAT_EQ(q.v, corners[i].v) << i;
        EXPECT_EQ(q.colour, 0xFFFFFFFFu);
        EXPECT_FLOAT_EQ(q.z, QvIm2DGetNearScreenZ() + 0.02f);
    }
    decoder->ReleaseFrame(first);
    EXPECT_TRUE(aborts.aborts.empty());
}

// Update converts from the frame's planes into the lock's pitch, gives the
// frame back and draws with the YUV state on, then off; destruction
// releases the texture.
TEST_F(DriverTest, UpdateConvertsReleasesAndDrawsTheGolden) {
    FRAME* first = Open(6, 4);  // 96 x 64: the quad shows 48 x 16 texels
    ASSERT_NE(first, nullptr);
    QV_VD_DRIVER_XBOX* d = Create(first);
    ASSERT_NE(d, nullptr);
    Fit(96, 64);
    const std::vector<uint8_t> want = Expected(first);
    const int32_t refs = first->m_ReferenceCount;
    Clear();
    device.log.clear();
    // The quad is seen whatever cull mode the frame left, which stays.
    QvRenderStateSet(qvRENDERSTATECULLMODE, reinterpret_cast<void*>(uintptr_t{2}));
    d->Update(first);
    uintptr_t cull = 0;
    QvRenderStateGet(qvRENDERSTATECULLMODE, &cull);
    EXPECT_EQ(cull, 2u);
    EXPECT_EQ(first->m_ReferenceCount, refs - 1);
    // The device held state 160 on for the quad; the cache holds it off after.
    const std::vector<size_t> on = LogAt("D3DDevice_SetRenderState(160, 1)");
    const std::vector<size_t> draws = LogAt("D3DDevice_DrawVerticesUP");
    ASSERT_EQ(on.size(), 1u);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_LT(on[0], draws[0]);
    uint32_t yuv = 1;
    QvXboxGetCachedRenderState(platform::gfx::D3DRS_YUVENABLE, &yuv);
    EXPECT_EQ(yuv, 0u);
    struct State {
        QvRenderState state;
        uintptr_t value;
    } states[] = {{qvRENDERSTATETEXTURERASTER, reinterpret_cast<uintptr_t>(d->GetRaster())},
                  {qvRENDERSTATETEXTUREADDRESS, 3},
                  {qvRENDERSTATESHADEMODE, 2}};
    for (const State& st : states) {
        void* value = nullptr;
        QvRenderStateGet(st.state, &value);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(value), st.value) << st.state;
    }
    EXPECT_TRUE(test::MatchesGolden("vidra_movie_quad", GoldenFrame()));
    EXPECT_EQ(TextureRows(96, 64), want);
    // Draw repeats the picture; NextFrame does nothing.
    Clear();
    d->Draw();
    d->NextFrame();
    EXPECT_TRUE(test::MatchesGolden("vidra_movie_quad", GoldenFrame()));
    EXPECT_TRUE(aborts.aborts.empty());
    device.log.clear();
    driver.reset();
    EXPECT_EQ(LogAt("D3DResource_Release").size(), 1u);
}

// A frame of another codec, and a lock that fails: reported, nothing
// written, the frame still given back.
TEST_F(DriverTest, ForeignFramesAndFailedLocksWriteNothing) {
    FRAME* first = Open(6, 4);
    ASSERT_NE(first, nullptr);
    QV_VD_DRIVER_XBOX* d = Create(first, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Reports("Vidra Error: Unsupported Conversion"), test::Reported(1));
    const std::vector<uint8_t> blank = TextureRows(96, 64);
    first->m_FrameType = FRAME_ZAV;
    int32_t refs = first->m_ReferenceCount;
    d->Update(first);
    first->m_FrameType = FRAME_VP6;
    EXPECT_EQ(Reports("XBox only does VP6"), test::Reported(1));
    EXPECT_EQ(first->m_ReferenceCount, refs - 1);
    EXPECT_EQ(TextureRows(96, 64), blank);
    FRAME* next = decoder->GetFrame(0);
    ASSERT_NE(next, nullptr);
    ASSERT_NE(QvRasterLock(d->GetRaster(), 0, qvRASTERLOCKWRITE), nullptr);  // held: the driver's lock fails
    refs = next->m_ReferenceCount;
    d->Update(next);
    QvRasterUnlock(d->GetRaster());
    EXPECT_EQ(Reports("Cannot lock raster"), test::Reported(1));
    EXPECT_EQ(next->m_ReferenceCount, refs - 1);
    EXPECT_EQ(TextureRows(96, 64), blank);
}

// A movie with its sound interleaved and subtitles, streamed from a file
// and driven as the video manager drives it, to its end.
class MovieTest : public DriverTest {
protected:
    void SetUp() override {
        world.emplace();
        DriverTest::SetUp();
    }
    void TearDown() override {
        player.reset();
        DriverTest::TearDown();
        schedule.Release();
        world.reset();
    }
    struct PlayerDeleter {
        void operator()(AV_PLAYER* p) const { delete p; }
    };
    std::optional<vidratest::PlayerWorld> world;
    std::unique_ptr<AV_PLAYER, PlayerDeleter> player;
    AV_SUBTITLE_ARRAY schedule;
};

TEST_F(MovieTest, PlaysToItsEndOnTheManualClock) {
    constexpr uint32_t kFrames = 10;
    const auto frames = vidratest::MakeVp6Frames(4, 6, kFrames, 5, 11);
    const Bytes file = vidratest::Interleave(vidratest::WriteMovie(96, 64, 25, 1, frames),
                                             vidratest::LevelSound(4 * kFrames), 4);
    world->drive.AddFile("M:movie.vp6", std::string(file.begin(), file.end()));
    const std::string stf = vidratest::StfText({{"FRAME", "STRINGID"}, {"0", "0"}, {"4", "1"}});
    schedule.Parse(stf.data(), stf.size());

    player.reset(VidraNew<AV_PLAYER>("Vidra::AV_PLAYER", "M:movie.vp6", 1048576u, 0u, static_cast<const char*>(nullptr),
                                     204800u, 0u, 0u, 0u));
    ASSERT_NE(player, nullptr);
    AV_PLAYER* p = player.get();
    p->SetSubtitles(&schedule);
    FRAME* current = p->GetFirstFrame(1, 33);
    ASSERT_NE(current, nullptr);
    p->Pause();
    world->Step();  // paused time does not count
    world->Step();
    QV_VD_DRIVER_XBOX* d = Create(current);
    ASSERT_NE(d, nullptr);
    decoder.release();  // the player's decoder: not ours to delete
    d->m_pdecoder = p->GetDecoder();
    Fit(96, 64);
    p->Resume();

    int64_t now = 0;  // ms since Resume
    bool heard = false;
    std::vector<int64_t> due;  // when each picture came due
    std::vector<uint32_t> shown;
    std::vector<const AV_SUBTITLE*> subtitles;
    const std::vector<uint32_t> goldens = {0, 4, kFrames - 1};
    while (current != nullptr && now < 2000) {
        const uint32_t number = p->m_CurrentFrameNumber;
        Clear();
        d->Update(current);
        shown.push_back(number);
        subtitles.push_back(p->GetSubtitle());
        if (std::find(goldens.begin(), goldens.end(), shown.size() - 1) != goldens.end()) {
            EXPECT_TRUE(test::MatchesGolden("vidra_movie_" + std::to_string(shown.size() - 1), GoldenFrame()));
        }
        d->NextFrame();
        current = p->GetFrame(p->GetFramePosition());
        if (current == nullptr) break;
        while (!p->IsFrameDue() && now < 2000) {
            heard = world->Heard(world->Step()) || heard;
            now += 10;
        }
        due.push_back(now);
    }
    // Every picture, numbered by the codec's chunk count (the header and
    // the picture decoded ahead counted), each after the one before.
    ASSERT_EQ(shown.size(), kFrames);
    EXPECT_EQ(shown[0], 0u);
    for (uint32_t n = 1; n < kFrames; ++n) EXPECT_EQ(shown[n], n + 2) << n;
    for (uint32_t n = 0; n < kFrames; ++n) EXPECT_EQ(subtitles[n], schedule.FindByFrame(shown[n])) << n;
    EXPECT_EQ(subtitles.front(), schedule.GetSubtitle(0));
    EXPECT_EQ(subtitles.back(), schedule.GetSubtitle(1));
    // Picture m is due on the first 10 ms step at which the clock, 33 ms
    // ahead, passes frame m at 25 a second: past 40 m - 33 ms.
    ASSERT_EQ(due.size(), kFrames - 1);
    for (size_t i = 0; i < due.size(); ++i) {
        const int64_t at = 40 * static_cast<int64_t>(shown[i + 1]) - 33;
        EXPECT_GT(due[i], at) << i;
        EXPECT_LE(due[i], at + 10) << i;
    }
    int steps = 0;
    while (!p->IsSoundDone() && steps++ < 100) heard = world->Heard(world->Step()) || heard;
    EXPECT_TRUE(p->IsSoundDone());
    EXPECT_TRUE(heard);
    for (const auto& a : aborts.aborts) ADD_FAILURE() << a.text;
    driver.reset();
    player.reset();
}

}  // namespace

namespace {

// A word for the decoder, the raster, the camera and the texture; the quad's
// vertices at the 2D interface's stride.
TEST(DriverLayout, WordSizedHandles) {
    static_assert(sizeof(Vidra::VD_DRIVER) == 2 * sizeof(void*));  // the table and the decoder
    EXPECT_EQ(sizeof(Vidra::QV_VD_DRIVER_XBOX),
              sizeof(Vidra::VD_DRIVER) + 8 * sizeof(float) + 4 * sizeof(QvIm2DVertex) + 3 * sizeof(void*));
}

}  // namespace
