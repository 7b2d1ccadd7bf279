/*
 * Sends the driver's system requests through its device record and checks the answers, the global
 * state and the calls that reach the recording device. Opening picks a video mode from the adapter
 * list, closing gives the object back, and the queries in between describe modes and subsystems.
 * The first fixture opens the driver by hand on a fixed list of five modes. The second begins with
 * a started engine and reopens it, so it can check what starting and stopping do.
 */
#include "vandre/driver/xbox/qvxbdevice.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/gfx/recordingdevice.h"
#include "tests/vandre/driver/xbox/xbdevicefixture.h"
#include "tests/vandre/qvdoubles.h"
#include "tests/vandre/qvmathfixture.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvengine.h"

namespace gfx = platform::gfx;

namespace {

// Goes through the record's function pointer, as the engine would. The result says whether the
// driver accepted the request.
bool Request(int32_t request, void* out, void* inOut = nullptr, int32_t number = 0) {
    return _qvDeviceGetHandle()->fpSystemRequest(request, out, inOut, number);
}

// Fills table slots beforehand, so a slot the driver did not write can be recognised. It returns
// true, unlike the null standard.
bool Sentinel(void*, void*, int32_t) { return true; }

// Takes the format before the rate, while the structure wants rate and flags first, so the
// arguments are reordered here.
gfx::D3DDISPLAYMODE Mode(uint32_t w, uint32_t h, uint32_t format, uint32_t rate, uint32_t flags) {
    return {w, h, rate, flags, format};
}

// The adapter list of these tests: mode 0 is the default.
const std::vector<gfx::D3DDISPLAYMODE> modes = {
    Mode(640, 480, gfx::D3DFMT_LIN_A8R8G8B8, 60, 0x20),
    Mode(640, 480, gfx::D3DFMT_LIN_A8R8G8B8, 50, 0x40),
    Mode(720, 480, gfx::D3DFMT_LIN_R5G6B5, 60, 0x40),
    Mode(640, 480, gfx::D3DFMT_LIN_X8R8G8B8, 50, 0x20),
    Mode(1280, 720, gfx::D3DFMT_LIN_A8R8G8B8, 60, 0x1C0),
};

// The driver opened (and closed at the end) on the recording device.
class QvXbDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Opening the driver sets the flush-to-zero bit, 0x8000, and nothing here clears it on
        // closing. The register is saved so that later tests run with the floating-point mode they
        // had.
        mxcsr = _mm_getcsr();
        _mm_setcsr(mxcsr & ~0x8000u);  // whatever opened a device before
        // The modes must be in place before Open, which looks the configuration up among them.
        device.SetAdapterModes(modes);
    }
    void TearDown() override {
        // Asked only when the driver is open, because closing without an open raises an assertion.
        if (_QvXbDeviceGlobals.object != nullptr) Request(qvDEVICEREQUESTCLOSE, nullptr);
        _mm_setcsr(mxcsr);
    }
    bool Open(const QvXboxDeviceConfig* config) {
        // The configuration travels as an integer holding its address; null becomes 0 and asks for
        // the defaults.
        const QvEngineOpenArgs args = {reinterpret_cast<uintptr_t>(config)};
        return Request(qvDEVICEREQUESTOPEN, nullptr, const_cast<QvEngineOpenArgs*>(&args));
    }
    int32_t Int(int32_t request) {
        // Starts at a value the queries here never expect, so a request that stores nothing is
        // noticed.
        int32_t value = -1;
        EXPECT_TRUE(Request(request, &value)) << request;
        return value;
    }

    test::RecordingDevice device;
    test::RecordingEngineDebugHandler debug;
    unsigned mxcsr = 0;
};

TEST_F(QvXbDeviceTest, RecordIsTheDriversAndRegisterCopiesIt) {
    const QvDevice* record = _qvDeviceGetHandle();
    EXPECT_EQ(record->gamma, 1.0f);
    EXPECT_EQ(record->nearScreenZ, 0.0f);
    EXPECT_EQ(record->farScreenZ, 1.0f);
    EXPECT_NE(record->fpIm2DRenderIndexedPrimitive, nullptr);
    for (QvDeviceUnusedFunction unused : record->fpUnused) EXPECT_EQ(unused, nullptr);
    QvDevice copy;
    // Every byte is filled first, so the comparison below shows that the whole record was copied
    // and not just some fields.
    std::memset(&copy, 0xAB, sizeof copy);
    QvMemoryFuncTable table = {};
    EXPECT_TRUE(Request(qvDEVICEREQUESTREGISTER, &copy, &table));
    EXPECT_EQ(std::memcmp(&copy, record, sizeof copy), 0);
}

TEST_F(QvXbDeviceTest, StandardsFillEverySlotBelowTheLength) {
    // One slot more than there are standards, to catch a write past the end.
    QvStandardFunc table[qvSTANDARDNUMFUNCTIONS + 1];
    for (QvStandardFunc& slot : table) slot = Sentinel;
    ASSERT_TRUE(Request(qvDEVICEREQUESTSTANDARDS, table, nullptr, qvSTANDARDNUMFUNCTIONS));
    EXPECT_EQ(table[qvSTANDARDCAMERABEGINUPDATE], _qvXbCameraBeginUpdate);
    EXPECT_EQ(table[qvSTANDARDRASTERSHOWRASTER], _qvXbRasterShowRaster);
    EXPECT_EQ(table[qvSTANDARDCAMERACLEAR], _qvXbCameraClear);
    EXPECT_EQ(table[qvSTANDARDRASTERGETMIPLEVELS], _qvXbRasterGetMipLevels);
    // 0 and 22 are the null standard.
    EXPECT_EQ(table[0], table[qvSTANDARDHINTRENDERF2B]);
    EXPECT_FALSE(table[0](nullptr, nullptr, 0));
    EXPECT_EQ(table[qvSTANDARDNUMFUNCTIONS], Sentinel);

    for (QvStandardFunc& slot : table) slot = Sentinel;
    // With a length of 5 only slots 0 to 4 may be written. The loop below runs up to and including
    // the extra slot.
    ASSERT_TRUE(Request(qvDEVICEREQUESTSTANDARDS, table, nullptr, 5));
    EXPECT_EQ(table[qvSTANDARDRASTERCREATE], _qvXbRasterCreate);
    for (int32_t slot = 5; slot <= qvSTANDARDNUMFUNCTIONS; ++slot)
        EXPECT_EQ(table[slot], Sentinel) << slot;
}

TEST_F(QvXbDeviceTest, OpenWithoutAConfigurationTakesModeZero) {
    // SetUp cleared the bit, so finding it set after Open shows that Open did it.
    EXPECT_FALSE(_mm_getcsr() & 0x8000);
    ASSERT_TRUE(Open(nullptr));
    EXPECT_TRUE(_mm_getcsr() & 0x8000);  // flush-to-zero from now on
    const QvXboxDeviceConfig& config = _QvXbDeviceGlobals.configuration;
    // Size, format, flags and rate all come from mode 0 of the list.
    EXPECT_EQ(config.backBufferWidth, 640u);
    EXPECT_EQ(config.backBufferFormat, gfx::D3DFMT_LIN_A8R8G8B8);
    EXPECT_EQ(config.presentFlags, 0x20u);
    EXPECT_EQ(config.refreshRate, 60u);
    EXPECT_EQ(config.multiSampleType, 0x11u);
    EXPECT_EQ(config.autoDepthStencilFormat, gfx::D3DFMT_D24S8);
    EXPECT_EQ(config.presentationInterval, 0x80000000u);
    EXPECT_EQ(_QvXbDeviceGlobals.backBufferDepth, 32u);
    EXPECT_EQ(_QvXbDeviceGlobals.depthBufferBits, 32u);
    EXPECT_STREQ(_QvXbDeviceGlobals.subsystemName, "Xbox");
    EXPECT_EQ(Int(qvDEVICEREQUESTNUMVIDEOMODES), 5);
    EXPECT_EQ(Int(qvDEVICEREQUESTCURRENTVIDEOMODE), 0);
    EXPECT_EQ(Int(qvDEVICEREQUESTNUMSUBSYSTEMS), 1);
    EXPECT_EQ(Int(qvDEVICEREQUESTCURRENTSUBSYSTEM), 0);
    EXPECT_EQ(Int(qvDEVICEREQUESTMAXTEXTURESIZE), 4096);
    EXPECT_TRUE(Request(qvDEVICEREQUESTFOCUS, nullptr));
    // Requests without a handler are refused, a negative number included.
    for (const int32_t request : {9, 12, 17, 18, 20, 21, 23, -1})
        EXPECT_FALSE(Request(request, nullptr)) << request;
    // The second element guards the first: the identifier is 16 bits wide and must not spill over.
    uint16_t id[2] = {0xFFFF, 0xFFFF};
    EXPECT_TRUE(Request(qvDEVICEREQUESTDEVICEID, id));
    EXPECT_EQ(id[0], 8);
    EXPECT_EQ(id[1], 0xFFFF);
}

TEST_F(QvXbDeviceTest, AConfigurationMatchesItsFirstMode) {
    struct Case {
        const char* what;
        QvXboxDeviceConfig config;
        int32_t mode;  // -1: no match
    };
    const auto config = [](uint32_t w, uint32_t h, uint32_t format, uint32_t flags,
                           uint32_t rate) {
        // The depth format is a 16-bit one, unlike the default, which is why the loop expects 16
        // depth bits.
        return QvXboxDeviceConfig{w, h, format, 1, 0, 1, gfx::D3DFMT_LIN_D16, flags, rate, 1};
    };
    // In the first case mode 0 has the right size and format but flags 0x20, so mode 1 is taken,
    // at any rate since 0 was asked for. The third fits mode 3 except for its rate of 50, and
    // adding 0x200 in the fourth lifts that condition. In the fifth, 0x1CF masked with 0x1F0 is
    // 0x1C0, the flags of mode 4.
    const Case cases[] = {
        {"any refresh rate", config(640, 480, gfx::D3DFMT_LIN_A8R8G8B8, 0x40, 0), 1},
        {"a swizzled format matches its linear twin", config(640, 480, gfx::D3DFMT_A8R8G8B8, 0x20, 60), 0},
        {"the refresh rate must match", config(640, 480, gfx::D3DFMT_X8R8G8B8, 0x20, 60), -1},
        {"flag 0x200 takes any rate", config(640, 480, gfx::D3DFMT_X8R8G8B8, 0x220, 60), 3},
        {"flags under 0x1F0 must match", config(1280, 720, gfx::D3DFMT_LIN_A8R8G8B8, 0x1C0 | 0x0F, 60), 4},
        {"other flags must not differ", config(1280, 720, gfx::D3DFMT_LIN_A8R8G8B8, 0x40, 60), -1},
        {"no such size", config(800, 600, gfx::D3DFMT_LIN_A8R8G8B8, 0, 0), -1},
    };
    for (const Case& c : cases) {
        // Cleared for each case, because the error texts and the release calls are counted per
        // case.
        debug.reports.clear();
        device.log.clear();
        const bool opened = Open(&c.config);
        EXPECT_EQ(opened, c.mode >= 0) << c.what;
        if (opened) {
            EXPECT_EQ(Int(qvDEVICEREQUESTCURRENTVIDEOMODE), c.mode) << c.what;
            EXPECT_EQ(_QvXbDeviceGlobals.depthBufferBits, 16u) << c.what;
            // The caller's configuration is kept byte for byte, so a swizzled format is stored as
            // given and not replaced by that of the matching mode.
            EXPECT_EQ(std::memcmp(&_QvXbDeviceGlobals.configuration, &c.config, sizeof c.config), 0);
            // Closed within the loop, so the next case opens from a closed state.
            Request(qvDEVICEREQUESTCLOSE, nullptr);
        } else {
            // The object goes back to the device: nothing is left open.
            EXPECT_EQ(_QvXbDeviceGlobals.object, nullptr) << c.what;
            EXPECT_EQ(device.Calls("Direct3D_Release").size(), 1u) << c.what;
            if constexpr (test::kReportsChecks) {
                ASSERT_EQ(debug.TextsOf(qvDEBUGERROR).size(), 1u) << c.what;
                EXPECT_NE(debug.TextsOf(qvDEBUGERROR)[0].find(
                              "The device config parameters don't match anyavailable video mode."),
                          std::string::npos);
            }
        }
    }
}

TEST_F(QvXbDeviceTest, VideoModesAreDescribedAndTaken) {
    ASSERT_TRUE(Open(nullptr));
    struct Case {
        int32_t index;
        QvVideoMode mode;
    };
    // Width, height, depth, flags, rate and raster format. The flags follow the mode's present
    // flags: 0x20 shows as 2, 0x40 as 0x200, and 0x1C0 as 0x200, 0x400 and 0x800 together. Bit 1
    // is set in all three.
    const Case cases[] = {
        {0, {640, 480, 32, 1 | 2, 60, 0x500}},
        {2, {720, 480, 16, 1 | 0x200, 60, 0x200}},
        {4, {1280, 720, 32, 1 | 0x200 | 0x400 | 0x800, 60, 0x500}},
    };
    for (const Case& c : cases) {
        QvVideoMode mode = {};
        ASSERT_TRUE(Request(qvDEVICEREQUESTVIDEOMODEINFO, &mode, nullptr, c.index));
        EXPECT_EQ(std::memcmp(&mode, &c.mode, sizeof mode), 0) << c.index;
    }
    QvVideoMode mode = {};
    // The valid numbers are 0 to 4, so 5 is the first one past the end.
    EXPECT_FALSE(Request(qvDEVICEREQUESTVIDEOMODEINFO, &mode, nullptr, 5));
    EXPECT_FALSE(Request(qvDEVICEREQUESTVIDEOMODEINFO, &mode, nullptr, -1));
    EXPECT_FALSE(Request(qvDEVICEREQUESTUSEVIDEOMODE, nullptr, nullptr, 5));

    // Choosing a mode after opening rewrites the size, format and flags of the configuration and
    // the colour depth derived from them.
    ASSERT_TRUE(Request(qvDEVICEREQUESTUSEVIDEOMODE, nullptr, nullptr, 2));
    const QvXboxDeviceConfig& config = _QvXbDeviceGlobals.configuration;
    EXPECT_EQ(config.backBufferWidth, 720u);
    EXPECT_EQ(config.backBufferFormat, gfx::D3DFMT_LIN_R5G6B5);
    EXPECT_EQ(config.presentFlags, 0x40u);
    EXPECT_EQ(_QvXbDeviceGlobals.backBufferDepth, 16u);
    EXPECT_EQ(Int(qvDEVICEREQUESTCURRENTVIDEOMODE), 2);
}

TEST_F(QvXbDeviceTest, SubSystemsAreOneNamedXbox) {
    ASSERT_TRUE(Open(nullptr));
    EXPECT_TRUE(Request(qvDEVICEREQUESTUSESUBSYSTEM, nullptr, nullptr, 0));
    EXPECT_FALSE(Request(qvDEVICEREQUESTUSESUBSYSTEM, nullptr, nullptr, 1));
    EXPECT_TRUE(debug.TextsOf(qvDEBUGERROR).empty());  // set subsystem fails silently
    QvSubSystemName name = {};
    EXPECT_TRUE(Request(qvDEVICEREQUESTSUBSYSTEMINFO, &name, nullptr, 0));
    EXPECT_STREQ(name.name, "Xbox");
    // Unlike the refused selection above, this refusal sets the engine's error, so exactly one
    // error text is expected at the end.
    EXPECT_FALSE(Request(qvDEVICEREQUESTSUBSYSTEMINFO, &name, nullptr, 1));
    QvError error;
    QvErrorGet(&error);
    EXPECT_EQ(error.errorCode, E_QV_DEVICEERROR);
    if constexpr (test::kReportsChecks) {
        ASSERT_EQ(debug.TextsOf(qvDEBUGERROR).size(), 1u);
        EXPECT_NE(debug.TextsOf(qvDEBUGERROR)[0].find("Invalid subsystem number"), std::string::npos);
    }
}

TEST_F(QvXbDeviceTest, CloseWithoutOpenAssertsAndSucceeds) {
    // Closing with nothing open still succeeds; the assertion text is the only sign of it.
    EXPECT_TRUE(Request(qvDEVICEREQUESTCLOSE, nullptr));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(test::AssertConditions(debug.TextsOf(qvDEBUGASSERT)),
                  (std::vector<std::string>{
                      "(_QvXbDeviceGlobals.object != NULL) && \"XbDeviceSystemOpen wasn't called\""}));
    }
}

TEST(QvXbDeviceFormats, DepthAndRasterFormatOfDeviceFormats) {
    struct Case {
        uint32_t format, depth, rasterFormat;
    };
    // Depth and raster format are separate lookups, and a format that a lookup does not list gives
    // 0, as 0x0B and 0x2A do in both.
    const Case cases[] = {{0x02, 0, 0x100}, {0x10, 0, 0x100}, {0x1C, 16, 0xA00},
                          {0x11, 16, 0x200}, {0x06, 32, 0x500}, {0x1E, 32, 0x600},
                          {0x0B, 0, 0},      {0x2A, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(XbFindDepth(c.format), c.depth) << c.format;
        EXPECT_EQ(XbFindRWFormat(c.format), c.rasterFormat) << c.format;
    }
}

// Start and stop through the engine, on a device reopened with a configuration.
class QvXbDeviceStartTest : public test::XbStartedDeviceTest {
protected:
    // The base fixture has already started the engine, so it is stopped and closed first. The
    // adapter list is then reduced to one mode built from the configuration itself, so Open finds
    // a match and the flags are left for the start to judge.
    bool Restart(const QvXboxDeviceConfig& config) {
        QvEngineStop();
        Request(qvDEVICEREQUESTCLOSE, nullptr);
        device.SetAdapterModes({Mode(config.backBufferWidth, config.backBufferHeight,
                                     config.backBufferFormat, 60, config.presentFlags)});
        const QvEngineOpenArgs args = {reinterpret_cast<uintptr_t>(&config)};
        if (!Request(qvDEVICEREQUESTOPEN, nullptr, const_cast<QvEngineOpenArgs*>(&args))) return false;
        // Cleared between opening and starting, so the reports and calls that the tests examine
        // come from the start alone.
        debug.reports.clear();
        device.log.clear();
        return QvEngineStart();
    }
};

TEST_F(QvXbDeviceStartTest, StartReportsPresentFlagsThatDoNotFitAndGoesOn) {
    struct Case {
        uint32_t width, height, flags;
        const char* report;  // null: none
    };
    // Flag 0x80 belongs with a height of 240, in both directions. Flag 0x40 needs 720x480 or
    // 1280x720, so in the last case only 0x100 is reported, as the width is not 640.
    const Case cases[] = {
        {640, 240, 0x80, nullptr},
        {640, 240, 0, "D3DPRESENTFLAG_FIELD needs to be specified with video modes that have half the height."},
        {640, 480, 0x80, "D3DPRESENTFLAG_FIELD can only be used with video modes that have half the height."},
        {640, 480, 0x40, "D3DPRESENTFLAG_PROGRESSIVE can only be used with the resolutions 720x480 or 1280x720."},
        {720, 480, 0x140, "D3DPRESENTFLAG_10X11PIXELASPECTRATIO can only be used with video modes that are 640 pixels wide."},
    };
    for (const Case& c : cases) {
        QvXboxDeviceConfig config;
        QvXboxDeviceConfigGetDefaultValues(&config);
        config.backBufferWidth = c.width;
        config.backBufferHeight = c.height;
        config.presentFlags = c.flags;
        // A restart succeeds even when the flags do not fit: the mismatch is reported, and the
        // device and its default surfaces are created all the same.
        ASSERT_TRUE(Restart(config)) << c.height << " " << c.flags;
        const std::vector<std::string> errors = Errors();
        if (c.report == nullptr) {
            EXPECT_TRUE(errors.empty()) << c.height;
        } else {
            if constexpr (test::kReportsChecks) {
                ASSERT_EQ(errors.size(), 1u) << c.report;
                EXPECT_NE(errors[0].find(c.report), std::string::npos) << errors[0];
            }
        }
        EXPECT_EQ(device.Calls("Direct3D_CreateDevice"),
                  std::vector<std::string>{"Direct3D_CreateDevice(0, 1, 64, @, @)"});
        EXPECT_NE(_QvXbDeviceGlobals.defaultColourSurface, nullptr);
        EXPECT_NE(_QvXbDeviceGlobals.defaultDepthSurface, nullptr);
    }
    // Stop: shaders off before the modules close, then the device goes.
    device.log.clear();
    ASSERT_TRUE(QvEngineStop());
    EXPECT_EQ(_QvXbDeviceGlobals.device, nullptr);
    // Both prefixes are taken in one query, so the result keeps their relative order and shows
    // that the pixel shader is unset before the device is released.
    const std::vector<std::string> stop = Log({"D3DDevice_SetPixelShader", "D3DDevice_Release"});
    ASSERT_EQ(stop.size(), 2u);
    EXPECT_EQ(stop[0], "D3DDevice_SetPixelShader(null)");
    EXPECT_EQ(stop[1], "D3DDevice_Release()");
}

}  // namespace
