#pragma once

// The decoders allocate through the codec hooks: the fixture installs the C
// heap there and records the library's debug print, where a decoder reports
// data that runs short.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "audio/snd/codec/sndcodec.h"
#include "tests/support/recording.h"

namespace test {

class CodecTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = SNDCODEC_hooks();
        SNDCODEC_sethooks({[](int32_t bytes, const char*) { return std::malloc(static_cast<size_t>(bytes)); },
                           [](void* p) { std::free(p); },
                           [](void* d, const void* s, int32_t n) { std::memcpy(d, s, static_cast<size_t>(n)); }});
    }
    void TearDown() override { SNDCODEC_sethooks(m_saved); }

    RecordingDebugMonitor monitor;

private:
    SNDCODECHOOKS m_saved{};
};

}  // namespace test
