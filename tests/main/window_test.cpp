// The program with a window, under a virtual X server: after 120 frames of
// the front end the window shows exactly the device's last frame (each
// device pixel a 2 x 2 block at scale 2), and the run ends in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/program.h"
#include "platform/gfx/softdevice.h"
#include "platform/gfx/windowsink.h"
#include "system/launchsettings.h"
#include "tests/main/sampleroot.h"

namespace {

constexpr uint32_t kFrames = 120;
constexpr uint32_t kScale = 2;

TEST(ProgramWindow, TheWindowShowsTheDevicesLastFrameAndTheRunEndsInOrder) {
    test::SampleRoot root("halden-window");
    static LaunchSettings settings;
    const char* const words[] = {"tovu_halden", "-window", "-scale", "2", "-mainloop", "FrontendMainLoop"};
    ParseLaunchSettings(6, words, &settings);
    ASSERT_TRUE(ProgramStart(settings));
    platform::gfx::WindowSink* window = ProgramWindow();
    ASSERT_NE(window, nullptr) << "no window under the virtual X server";
    EXPECT_EQ(window->Scale(), kScale);
    while (ProgramFrames() < kFrames && ProgramFrame()) {
    }
    EXPECT_EQ(ProgramFrames(), kFrames);

    std::vector<uint32_t> shown;
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(window->ReadBack(&shown, &width, &height));
    const platform::gfx::SoftDevice* device = platform::gfx::InstalledSoftDevice();
    ASSERT_NE(device, nullptr);
    const std::vector<uint32_t>& frame = device->LastFrame();
    ASSERT_EQ(width, 640 * kScale);
    ASSERT_EQ(height, 480 * kScale);
    ASSERT_EQ(frame.size(), size_t{640} * 480);
    EXPECT_GT(window->Presented(), kFrames / 2);
    size_t differing = 0, lit = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t want = frame[(y / kScale) * 640 + x / kScale] & 0x00FFFFFFu;
            differing += shown[size_t{y} * width + x] != want;
            lit += want != 0;
        }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(lit, 0u) << "the front end drew something";

    EXPECT_EQ(ProgramStop(), kFrames);
    EXPECT_EQ(ProgramWindow(), nullptr);
}

}  // namespace
