#pragma once

// The sound library started over the software sound device, whose capture
// tests read: the driver thread off (the test runs its pass), the manual
// clock moving 10 ms per block, an abort function that throws.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/snd/cmn/sndvoice.h"
#include "platform/sound/softwaredevice.h"
#include "tests/audio/snd/sndfixture.h"
#include "tests/support/kernelfixture.h"

namespace test {

class SndCaptureTest : public ::testing::Test {
protected:
    static constexpr size_t kFrames = 480;  // 10 ms of output
    static constexpr int32_t kHeapBytes = 409'600;

    SndCaptureTest() : heap(kHeapBytes + 16) {
        SNDI_resetfortests();
        SNDDRV_setthreadenabled(false);
        g_snd.opts.abortfunc = ThrowingAbort;
        previous = platform::sound::Install(&device);
        uint8_t* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(heap.data()) + 15) & ~uintptr_t{15});
        EXPECT_EQ(SNDSYS_init(aligned, kHeapBytes, SND_VERSION), 0);
    }
    ~SndCaptureTest() override {
        SNDSYS_restore();
        SNDI_resetfortests();
        SNDDRV_setthreadenabled(true);
        platform::sound::Install(previous);
    }

    // The next 10 ms of the mix: the driver fills the ring, then time passes.
    std::vector<int16_t> Next() {
        SNDDRV_pass();
        clock.Advance(static_cast<int64_t>(kFrames) * platform::kernel::kClockUnitsPerMillisecond / 48);
        std::vector<int16_t> out(kFrames * 6);
        out.resize(device.Capture().Read(platform::sound::CaptureStream::kMix, out.data(), kFrames) * 6);
        return out;
    }
    // Mean of a bin over the block's second half (past any ramp).
    static double Mean(const std::vector<int16_t>& mix, int bin) {
        const size_t frames = mix.size() / 6;
        double sum = 0;
        for (size_t f = frames / 2; f < frames; ++f) sum += mix[f * 6 + bin];
        return sum / static_cast<double>(frames - frames / 2);
    }
    static int Loudest(const std::vector<int16_t>& mix) {
        int best = 0;
        for (int b = 1; b < 6; ++b)
            if (std::fabs(Mean(mix, b)) > std::fabs(Mean(mix, best))) best = b;
        return best;
    }
    template <typename F>
    void Locked(F f) {
        SNDSYS_entercritical();
        f();
        SNDSYS_leavecritical();
    }

    ManualClock clock;
    RecordingDebugMonitor monitor;
    platform::sound::SoftwareDevice device{{platform::sound::RenderMode::kOnDemand, 48000}};
    platform::sound::Device* previous = nullptr;
    std::vector<uint8_t> heap;
    // Data the library may still hold at restore (a bank image).
    std::vector<uint8_t> bank;
};

}  // namespace test
