#pragma once

// A started decoder instance for the VP6 tests, freed at the end; with a
// recording allocator installed so every test also checks for leaked blocks.

#include <gtest/gtest.h>

#include "tests/support/recording.h"
#include "tests/support/vp6/vp6driver.h"
#include "videodecoder/vp6boolreader.h"
#include "videodecoder/vp6decoder.h"
#include "videodecoder/vp6header.h"
#include "videodecoder/vp6instance.h"
#include "videodecoder/vp6macroblock.h"

namespace vp6test {

class Vp6Fixture : public ::testing::Test {
protected:
    void SetUp() override { Vp6::VP6_SetAllocator(&m_allocator); }
    void TearDown() override {
        Vp6::FreeInstance(m_instance);
        m_instance = nullptr;
        EXPECT_TRUE(m_allocator.live.empty()) << m_allocator.live.size() << " blocks left";
        Vp6::VP6_SetAllocator(nullptr);
    }
    Vp6::PB_INST* Start(uint32_t width, uint32_t height) {
        Vp6::VP6_StartDecoder(&m_instance, width, height);
        return m_instance;
    }
    // Reads only the header of a frame kept in `m_frame`.
    int Header(const Bytes& frame) {
        m_frame = frame;
        m_instance->frameDataSize = static_cast<uint32_t>(m_frame.size());
        Vp6::StartBitReader(&m_instance->bitReader, m_frame.data(), m_instance->frameDataSize);
        return Vp6::ReadFrameHeader(m_instance);
    }
    // One whole frame through the decoder's interface.
    int Decode(const Bytes& frame) {
        return Vp6::VP6_DecodeFrameToYUV(m_instance, frame.data(), static_cast<uint32_t>(frame.size()), 0, 0);
    }
    // The header of a frame kept in `m_frame` and the coefficient models of
    // its first partition (what follows the header on key frames), through
    // the decoder's own steps; the header's result.
    int Begin(const Bytes& frame) {
        m_frame = frame;
        if (Vp6::StartFrame(m_instance, m_frame.data(), static_cast<uint32_t>(m_frame.size())) == 0) return 0;
        Vp6::ReadCoefficientModels(m_instance);
        return 1;
    }

    test::RecordingAllocator m_allocator;
    Vp6::PB_INST* m_instance = nullptr;
    Bytes m_frame;
};

}  // namespace vp6test
