#pragma once

// The audio system started over a recording allocator and the software sound
// device (whose capture tests read), the driver thread off (tests run its
// pass), the manual clock, the debug print, reports and assertions recorded,
// and the sound library's aborts thrown. Every test ends with the audio
// system shut down and the sound and music libraries reset.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/game/cmn/asession.h"
#include "audio/game/cmn/soundprovider.h"
#include "audio/game/sys/adebug.h"
#include "audio/game/sys/asystem.h"
#include "audio/orvane/pathi.h"
#include "audio/snd/cmn/sndi.h"
#include "audio/snd/xbox/sndplat.h"
#include "basaltcore/debug/print.h"
#include "platform/sound/softwaredevice.h"
#include "tests/audio/snd/sndfixture.h"
#include "tests/support/kernelfixture.h"
#include "tests/support/recording.h"

namespace test {

class AudioTest : public ::testing::Test {
protected:
    static constexpr size_t kFrames = 480;  // 10 ms of output

    AudioTest() {
        SNDI_resetfortests();
        SNDI_resetbasaltlinkfortests();
        SNDDRV_setthreadenabled(false);
        previous = platform::sound::Install(&device);
        PRINT_init();
        PRINT_setdeviceenable(PRINT_DEV_DEBUGGER, 1);
        ReportAddTarget(0, &reports);
        g_audioDebugMask = 0;
    }
    ~AudioTest() override {
        if (ASystem::GetSingletonPtr() != nullptr) Audio_SystemShutdown();
        ReportRemoveTarget(0);
        SNDI_resetfortests();
        SNDI_resetbasaltlinkfortests();
        SNDDRV_setthreadenabled(true);
        platform::sound::Install(previous);
        PATHI_resetfortest();
        g_audioDebugMask = 0;
    }

    // Starts the audio system; the library's aborts then throw.
    bool Start(const ASessionPoolConfig& config = ASessionPoolConfig{}) {
        const bool ok = Audio_SystemInit(&allocator, &config);
        g_snd.opts.abortfunc = ThrowingAbort;
        g_snd.snapshot.abortfunc = ThrowingAbort;
        return ok;
    }
    static SoundProviderSND9& Provider() { return static_cast<SoundProviderSND9&>(SoundProvider::GetSingleton()); }
    static ASessionManager& Sessions() { return ASessionManager::GetSingleton(); }

    bool Reported(const std::string& text) const { return reports.Text().find(text) != std::string::npos; }
    bool Printed(const std::string& text) const { return monitor.output.find(text) != std::string::npos; }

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
        return frames == 0 ? 0 : sum / static_cast<double>(frames - frames / 2);
    }
    static int Loudest(const std::vector<int16_t>& mix) {
        int best = 0;
        for (int b = 1; b < 6; ++b)
            if (std::fabs(Mean(mix, b)) > std::fabs(Mean(mix, best))) best = b;
        return best;
    }

    ManualClock clock;
    RecordingDebugMonitor monitor;
    RecordingAssertHandler asserts;
    RecordingReportTarget reports;
    RecordingAllocator allocator;
    platform::sound::SoftwareDevice device{{platform::sound::RenderMode::kOnDemand, 48000}};
    platform::sound::Device* previous = nullptr;
};

}  // namespace test
