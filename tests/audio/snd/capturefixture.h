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

// Mean of a bin of six-bin output over the block's second half (past any ramp).
inline double CaptureMean(const std::vector<int16_t>& mix, int bin) {
    const size_t frames = mix.size() / 6;
    double sum = 0;
    for (size_t f = frames / 2; f < frames; ++f) sum += mix[f * 6 + bin];
    return frames == 0 ? 0 : sum / static_cast<double>(frames - frames / 2);
}

// The next `frames` of the mix at 48 kHz: the driver fills the ring, then
// time passes.
inline std::vector<int16_t> CaptureNext(ManualClock& clock, platform::sound::SoftwareDevice& device, size_t frames) {
    SNDDRV_pass();
    clock.Advance(static_cast<int64_t>(frames) * platform::kernel::kClockUnitsPerMillisecond / 48);
    std::vector<int16_t> out(frames * 6);
    out.resize(device.Capture().Read(platform::sound::CaptureStream::kMix, out.data(), frames) * 6);
    return out;
}

// The bin with the largest mean.
inline int CaptureLoudest(const std::vector<int16_t>& mix) {
    int best = 0;
    for (int b = 1; b < 6; ++b)
        if (std::fabs(CaptureMean(mix, b)) > std::fabs(CaptureMean(mix, best))) best = b;
    return best;
}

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

    // The next 10 ms of the mix.
    std::vector<int16_t> Next() { return CaptureNext(clock, device, kFrames); }
    static double Mean(const std::vector<int16_t>& mix, int bin) { return CaptureMean(mix, bin); }
    static int Loudest(const std::vector<int16_t>& mix) { return CaptureLoudest(mix); }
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
