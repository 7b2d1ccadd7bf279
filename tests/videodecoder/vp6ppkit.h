#pragma once

// A postprocessing record of a chosen size with its buffers, and frame
// buffers of its layout, for the postprocessing and scaling tests.

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/videodecoder/vp6fixture.h"
#include "videodecoder/vp6decoder.h"
#include "videodecoder/vp6postproc.h"

namespace vp6test {

class PostProcFixture : public Vp6Fixture {
protected:
    void SetUp() override {
        Vp6Fixture::SetUp();
        Vp6::VP6_InitLibrary();
    }
    // A record for `width` x `height` (multiples of 16) with every block's
    // quantiser index at `q`; the frames filled with `fill`.
    Vp6::PP_INST* Make(uint32_t width, uint32_t height, uint32_t q = 0, uint8_t fill = 100) {
        Start(width, height);
        m_pp = m_instance->postProc;
        EXPECT_TRUE(Vp6::AllocatePostProcBuffers(m_pp, q));
        m_pp->ppQIndex = q;
        const size_t bytes = size_t{m_instance->yPlaneSize} + m_instance->geometry.yStride +
                             2 * size_t{m_instance->uvPlaneSize};
        m_source.assign(bytes, fill);
        m_dest.assign(bytes, 0);
        return m_pp;
    }
    uint8_t& Y(std::vector<uint8_t>& frame, uint32_t x, uint32_t y) {
        return frame[m_pp->ppYOrigin + size_t{y} * m_pp->ppYStride + x];
    }
    uint8_t& U(std::vector<uint8_t>& frame, uint32_t x, uint32_t y) {
        return frame[m_pp->ppUOrigin + size_t{y} * m_pp->ppUVStride + x];
    }
    // Luma column x from `top`, `count` rows.
    std::vector<int> Column(std::vector<uint8_t>& frame, uint32_t x, uint32_t top, uint32_t count) {
        std::vector<int> out;
        for (uint32_t y = top; y < top + count; ++y) out.push_back(Y(frame, x, y));
        return out;
    }
    std::vector<int> Row(std::vector<uint8_t>& frame, uint32_t y, uint32_t left, uint32_t count) {
        std::vector<int> out;
        for (uint32_t x = left; x < left + count; ++x) out.push_back(Y(frame, x, y));
        return out;
    }

    Vp6::PP_INST* m_pp = nullptr;
    std::vector<uint8_t> m_source, m_dest;
};

}  // namespace vp6test
