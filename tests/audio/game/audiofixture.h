#pragma once

// The audio system started over a recording allocator and the software sound
// device (whose capture tests read), the driver thread off (tests run its
// pass), the manual clock, the debug print, reports and assertions recorded,
// and the sound library's aborts thrown. Every test ends with the audio
// system shut down and the sound and music libraries reset.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/game/cmn/asession.h"
#include "audio/game/cmn/soundprovider.h"
#include "audio/game/sys/adebug.h"
#include "audio/game/sys/asystem.h"
#include "audio/game/sys/audiosys.h"
#include "audio/orvane/pathi.h"
#include "audio/snd/cmn/sndi.h"
#include "audio/snd/xbox/sndplat.h"
#include "basaltcore/debug/print.h"
#include "platform/sound/softwaredevice.h"
#include "tests/audio/snd/capturefixture.h"
#include "tests/support/configuration.h"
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

    // The next 10 ms of the mix.
    std::vector<int16_t> Next() { return CaptureNext(clock, device, kFrames); }

    ManualClock clock;
    RecordingDebugMonitor monitor;
    RecordingAssertHandler asserts;
    RecordingReportTarget reports;
    RecordingAllocator allocator;
    platform::sound::SoftwareDevice device{{platform::sound::RenderMode::kOnDemand, 48000}};
    platform::sound::Device* previous = nullptr;
};

// The audio system of the audio tests held beside another fixture (a
// framework's, a game object's world).
class AudioRig : public AudioTest {
public:
    void TestBody() override {}
    using AudioTest::asserts;
    using AudioTest::allocator;
    using AudioTest::Next;
    using AudioTest::Reported;
    using AudioTest::reports;
    using AudioTest::Start;

    // The audio system's update at `ms`, then the loudest bin mean of the
    // next 10 ms: a steady tone's level.
    double HeardAt(uint32_t ms) {
        Audio_SystemUpdate(ms);
        return LoudestMean(Next());
    }
    static double LoudestMean(const std::vector<int16_t>& mix) {
        double loudest = 0.0;
        for (int bin = 0; bin < 6; ++bin) loudest = std::max(loudest, std::fabs(CaptureMean(mix, bin)));
        return loudest;
    }
    // Whether the handle names a sound still playing (one that takes a position).
    static bool Playing(uint32_t handle) {
        const float at[3] = {0, 0, 0};
        return handle != 0 && Audio_SetSoundPosition(handle, at);
    }
};

}  // namespace test
