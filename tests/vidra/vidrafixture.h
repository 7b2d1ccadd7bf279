#pragma once

// What the video library's tests share: the system object's logging hooks,
// the shape library's allocator, a recorder of reports, and pictures taken
// from frames or from a direct decode of the same VP6 frames for comparison.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/allocator.h"
#include "tests/trellis/shape/shapefixture.h"
#include "tests/basaltcore/recordingabort.h"
#include "tests/support/vidra/moviewriter.h"
#include "tests/support/vidra/vidrahooks.h"
#include "trellis/shape/graphobject.h"
#include "videodecoder/vp6decoder.h"
#include "vidra/source/decoder/cmn/vidrabase.h"
#include "vidra/source/decoder/cmn/vidrasys.h"

namespace vidratest {

// The visible samples of a picture, plane after plane.
using Picture = std::vector<uint8_t>;

inline void AppendPlane(Picture& out, const uint8_t* plane, int32_t stride, int32_t width, int32_t height) {
    for (int32_t y = 0; y < height; ++y) out.insert(out.end(), plane + y * stride, plane + y * stride + width);
}

inline Picture PictureOf(const Vidra::FRAME* frame) {
    Picture out;
    if (frame == nullptr || frame->m_Planes.m_pY == nullptr) return out;
    const Vidra::FRAME_PLANES& p = frame->m_Planes;
    AppendPlane(out, p.m_pY, p.m_YStride, p.m_YWidth, p.m_YHeight);
    AppendPlane(out, p.m_pU, p.m_UVStride, p.m_UVWidth, p.m_UVHeight);
    AppendPlane(out, p.m_pV, p.m_UVStride, p.m_UVWidth, p.m_UVHeight);
    return out;
}

// The pictures of frames[i] for each i in `decode`, decoding exactly those
// frames in that order with the decoder library itself.
inline std::vector<Picture> DirectDecode(uint32_t width, uint32_t height, const std::vector<Vp6Frame>& frames,
                                         const std::vector<size_t>& decode) {
    std::vector<Picture> pictures;
    Vp6::PB_INST* instance = nullptr;
    if (Vp6::VP6_StartDecoder(&instance, width, height) == 0) return pictures;
    for (size_t i : decode) {
        EXPECT_EQ(Vp6::VP6_DecodeFrameToYUV(instance, frames[i].data.data(),
                                            static_cast<uint32_t>(frames[i].data.size()), width, height),
                  0);
        Vp6::YUV_FRAME_DESC d{};
        Vp6::VP6_GetOutputFrame(instance, &d);
        Picture out;
        AppendPlane(out, d.yPlane, d.yStride, d.yWidth, d.yHeight);
        AppendPlane(out, d.uPlane, d.uvStride, d.uvWidth, d.uvHeight);
        AppendPlane(out, d.vPlane, d.uvStride, d.uvWidth, d.uvHeight);
        pictures.push_back(out);
    }
    Vp6::VP6_StopDecoder(&instance);
    return pictures;
}

// A decoder in a block of the system object, as a player makes it.
inline std::unique_ptr<Vidra::DECODER> MakeDecoder(const Vidra::AV_CHUNK_SOURCE& source) {
    return std::unique_ptr<Vidra::DECODER>(Vidra::VidraNew<Vidra::DECODER>("Vidra::DECODER", source));
}

class VidraTest : public ::testing::Test {
protected:
    VidraTest() { Trellis::GraphObject::SetAllocator(&shapeAllocator); }
    ~VidraTest() override { Trellis::GraphObject::SetAllocator(nullptr); }
    void TearDown() override {
        EXPECT_EQ(hooks.Live(), 0u) << "blocks left: " << hooks.LiveTags().size();
        EXPECT_TRUE(shapeAllocator.live.empty());
    }

    // The report texts whose message contains `message`.
    size_t Reports(const std::string& message) const {
        size_t n = 0;
        for (const test::RecordedAbort& a : aborts.aborts) n += a.text.find(message) != std::string::npos;
        return n;
    }

    test::AligningAllocator shapeAllocator;  // shapes want their pixel alignment
    VidraHooks hooks;
    test::RecordingAbortHandler aborts;
};

}  // namespace vidratest
