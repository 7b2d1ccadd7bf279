// The host output on SDL's silent audio driver: the host pulls 10 ms
// periods, the ring hands frames to the host's thread, drops what finds it
// full, plays silence and counts an underrun when it runs dry; a host without
// audio leaves the device working.
#include "platform/sound/hostoutput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/sound/softwaredevice.h"

namespace {

using namespace platform::sound;

TEST(HostOutput, TheRingDropsWhatFindsItFullAndRunsDryIntoSilence) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    char why[128] = "";
    HostOutput* out = OpenHostOutput(kOutputRate, why, sizeof why);
    ASSERT_NE(out, nullptr) << why;
    const uint32_t channels = HostOutputChannels(out);
    EXPECT_TRUE(channels == 6 || channels == 2) << channels;
    EXPECT_EQ(HostOutputPeriod(out), kOutputRate / 100) << "a whole number of milliseconds";
    // The host pulls from the start, so the ring may have run dry already.
    const uint64_t dryBefore = GetHostOutputCounts(out).underruns;
    // Two tenths of a second at once: the ring holds one tenth.
    constexpr size_t kFrames = kOutputRate / 5;
    const std::vector<int16_t> six(kFrames * 6, 1000), stereo(kFrames * 2, 1000);
    QueueHostOutput(out, six.data(), stereo.data(), kFrames);
    HostOutputCounts counts = GetHostOutputCounts(out);
    EXPECT_GE(counts.dropped, kFrames - kOutputRate / 10);
    EXPECT_LT(counts.dropped, kFrames);
    // The host plays what the ring held; the pull that finds it short counts
    // the dry spell's one underrun, and a ring run dry counts no more until
    // it is primed again, however many pulls find it empty meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        const HostOutputCounts c = GetHostOutputCounts(out);
        if (c.played + c.dropped == kFrames && c.underruns > dryBefore) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // five more pulls of the empty ring
    counts = GetHostOutputCounts(out);
    EXPECT_EQ(counts.played + counts.dropped, kFrames) << "every frame queued was played or dropped";
    EXPECT_EQ(counts.underruns, dryBefore + 1);
    QueueHostOutput(nullptr, six.data(), stereo.data(), kFrames);  // nothing, no crash
    EXPECT_EQ(HostOutputPeriod(nullptr), 0u);
    CloseHostOutput(out);
}

TEST(HostOutput, WithoutHostAudioTheDeviceStillOpensAndRenders) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    SoftwareDeviceConfig config;
    config.hostOutput = true;
    SoftwareDevice device(config);
    ASSERT_EQ(device.Open(), Result::kOk);
    EXPECT_EQ(device.HostChannels(), 0u);
    EXPECT_EQ(device.HostCounts().played, 0u);
    EXPECT_EQ(device.Release(), Result::kOk);

    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(device.Open(), Result::kOk);
    EXPECT_NE(device.HostChannels(), 0u);
    EXPECT_EQ(device.Release(), Result::kOk);
    EXPECT_EQ(device.HostChannels(), 0u);
}

}  // namespace
