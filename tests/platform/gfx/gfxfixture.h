#pragma once

// A made device over the recording double: a 64 x 32 linear A8R8G8B8 back
// buffer with a 24-bit depth buffer, reports kept by a recording monitor.

#include <gtest/gtest.h>

#include "platform/gfx/d3d.h"
#include "tests/support/gfx/recordingdevice.h"
#include "tests/support/recording.h"

namespace gfxtest {

namespace gfx = platform::gfx;

inline gfx::D3DPRESENT_PARAMETERS Parameters(uint32_t width, uint32_t height,
                                             gfx::D3DFORMAT depth = gfx::D3DFMT_D24S8) {
    gfx::D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.BackBufferFormat = gfx::D3DFMT_LIN_A8R8G8B8;
    p.BackBufferCount = 1;
    p.EnableAutoDepthStencil = 1;
    p.AutoDepthStencilFormat = depth;
    return p;
}

class DeviceTest : public ::testing::Test {
protected:
    static constexpr uint32_t kWidth = 64;
    static constexpr uint32_t kHeight = 32;

    void SetUp() override {
        ASSERT_NE(gfx::Direct3DCreate8(), nullptr);
        const gfx::D3DPRESENT_PARAMETERS p = Parameters(kWidth, kHeight);
        gfx::D3DDevice* device = nullptr;
        ASSERT_EQ(gfx::Direct3D_CreateDevice(0, 1, 0x40, &p, &device), gfx::D3D_OK);
        baseline = device_.PhysicalBytesInUse();
        device_.log.clear();
    }
    void TearDown() override {
        gfx::D3DDevice_Release();
        gfx::Direct3D_Release();
        EXPECT_EQ(device_.PhysicalBytesInUse(), 0u) << "memory left behind";
    }
    // The device refused the last call and said so (and nothing else since `reports`).
    void ExpectRefused(uint32_t reportsBefore, const std::string& text) {
        EXPECT_EQ(device_.ReportCount(), reportsBefore + 1);
        EXPECT_NE(device_.LastReport().find(text), std::string::npos) << device_.LastReport();
    }

    test::RecordingDebugMonitor monitor_;
    test::RecordingDevice device_{16u << 20};
    uint32_t baseline = 0;
};

}  // namespace gfxtest
