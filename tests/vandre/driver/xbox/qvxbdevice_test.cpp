#include "vandre/driver/xbox/qvxbdevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/vandre/qvdoubles.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvengine.h"

namespace {

bool Request(int32_t request, void* out, void* inOut = nullptr, int32_t number = 0) {
    return _qvDeviceGetHandle()->fpSystemRequest(request, out, inOut, number);
}

bool Sentinel(void*, void*, int32_t) { return true; }

TEST(QvXbDevice, RecordIsTheHeadlessDevice) {
    const QvDevice* device = _qvDeviceGetHandle();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->gamma, 1.0f);
    EXPECT_EQ(device->nearScreenZ, 0.0f);
    EXPECT_EQ(device->farScreenZ, 1.0f);
    EXPECT_NE(device->fpRenderStateSet, nullptr);
    EXPECT_NE(device->fpIm2DRenderIndexedPrimitive, nullptr);
    for (QvDeviceUnusedFunction unused : device->fpUnused) EXPECT_EQ(unused, nullptr);

    // Register copies the whole record.
    QvDevice copy;
    std::memset(&copy, 0xAB, sizeof copy);
    QvMemoryFuncTable table = {};
    EXPECT_TRUE(Request(qvDEVICEREQUESTREGISTER, &copy, &table));
    EXPECT_EQ(std::memcmp(&copy, device, sizeof copy), 0);
}

TEST(QvXbDevice, StandardsFillEverySlotBelowTheLength) {
    QvStandardFunc table[qvSTANDARDNUMFUNCTIONS + 1];
    for (QvStandardFunc& slot : table) slot = Sentinel;
    ASSERT_TRUE(Request(qvDEVICEREQUESTSTANDARDS, table, nullptr, qvSTANDARDNUMFUNCTIONS));
    EXPECT_EQ(table[qvSTANDARDCAMERABEGINUPDATE], _qvXbCameraBeginUpdate);
    EXPECT_EQ(table[qvSTANDARDRASTERLOCK], _qvXbRasterLock);
    EXPECT_EQ(table[qvSTANDARDCAMERACLEAR], _qvXbCameraClear);
    EXPECT_EQ(table[qvSTANDARDRASTERLOCKPALETTE], _qvXbRasterLockPalette);
    EXPECT_EQ(table[qvSTANDARDRASTERGETMIPLEVELS], _qvXbRasterGetMipLevels);
    // Without arguments every slot fails.
    for (int32_t slot = 0; slot < qvSTANDARDNUMFUNCTIONS; ++slot)
        EXPECT_FALSE(table[slot](nullptr, nullptr, 0)) << slot;
    EXPECT_EQ(table[qvSTANDARDNUMFUNCTIONS], Sentinel);

    // A shorter table is filled only as far as it goes.
    for (QvStandardFunc& slot : table) slot = Sentinel;
    ASSERT_TRUE(Request(qvDEVICEREQUESTSTANDARDS, table, nullptr, 5));
    EXPECT_EQ(table[qvSTANDARDRASTERCREATE], _qvXbRasterCreate);
    for (int32_t slot = 5; slot <= qvSTANDARDNUMFUNCTIONS; ++slot)
        EXPECT_EQ(table[slot], Sentinel) << slot;
}

TEST(QvXbDevice, RequestsItAnswers) {
    struct Answer {
        int32_t request;
        int32_t value;
    };
    for (const Answer answer : {Answer{qvDEVICEREQUESTNUMVIDEOMODES, 1},
                                Answer{qvDEVICEREQUESTCURRENTVIDEOMODE, 0},
                                Answer{qvDEVICEREQUESTNUMSUBSYSTEMS, 1},
                                Answer{qvDEVICEREQUESTCURRENTSUBSYSTEM, 0},
                                Answer{qvDEVICEREQUESTMAXTEXTURESIZE, 4096}}) {
        int32_t value = -1;
        EXPECT_TRUE(Request(answer.request, &value)) << answer.request;
        EXPECT_EQ(value, answer.value) << answer.request;
    }
    // Start and stop make the memory pools, which need a started engine's
    // free lists: the memory manager's tests run them.
    for (const int32_t request : {qvDEVICEREQUESTOPEN, qvDEVICEREQUESTCLOSE, qvDEVICEREQUESTFOCUS})
        EXPECT_TRUE(Request(request, nullptr)) << request;
    // Texture memory, the start's finish and the stop's clean-up are not the driver's.
    for (const int32_t request : {9, int32_t{qvDEVICEREQUESTTEXTUREMEMORY},
                                  int32_t{qvDEVICEREQUESTFINALISESTART},
                                  int32_t{qvDEVICEREQUESTINITIATESTOP}, 20, 21, 23, -1})
        EXPECT_FALSE(Request(request, nullptr)) << request;

    // The device id is a 16-bit word.
    uint16_t id[2] = {0xFFFF, 0xFFFF};
    EXPECT_TRUE(Request(qvDEVICEREQUESTDEVICEID, id));
    EXPECT_EQ(id[0], 8);
    EXPECT_EQ(id[1], 0xFFFF);
}

TEST(QvXbDevice, OneVideoModeAndOneSubSystem) {
    QvVideoMode mode = {};
    ASSERT_TRUE(Request(qvDEVICEREQUESTVIDEOMODEINFO, &mode, nullptr, 0));
    EXPECT_EQ(mode.width, 640);
    EXPECT_EQ(mode.height, 480);
    EXPECT_EQ(mode.depth, 32);
    EXPECT_EQ(mode.flags, qvVIDEOMODEEXCLUSIVE);
    EXPECT_EQ(mode.format, 0x500);
    EXPECT_FALSE(Request(qvDEVICEREQUESTVIDEOMODEINFO, &mode, nullptr, 1));
    EXPECT_FALSE(Request(qvDEVICEREQUESTVIDEOMODEINFO, &mode, nullptr, -1));
    EXPECT_TRUE(Request(qvDEVICEREQUESTUSEVIDEOMODE, nullptr, nullptr, 0));
    EXPECT_FALSE(Request(qvDEVICEREQUESTUSEVIDEOMODE, nullptr, nullptr, 1));
    EXPECT_TRUE(Request(qvDEVICEREQUESTUSESUBSYSTEM, nullptr, nullptr, 0));
    EXPECT_FALSE(Request(qvDEVICEREQUESTUSESUBSYSTEM, nullptr, nullptr, 1));

    test::RecordingEngineDebugHandler debug;
    QvError error;
    QvErrorGet(&error);
    QvSubSystemName name = {};
    EXPECT_TRUE(Request(qvDEVICEREQUESTSUBSYSTEMINFO, &name, nullptr, 0));
    EXPECT_STRNE(name.name, "");
    EXPECT_FALSE(Request(qvDEVICEREQUESTSUBSYSTEMINFO, &name, nullptr, 1));
    QvErrorGet(&error);
    EXPECT_EQ(error.errorCode, E_QV_DEVICEERROR);
    EXPECT_EQ(error.pluginId, static_cast<uint32_t>(qvDEVICEPLUGINID));
#if QVDEBUG
    ASSERT_EQ(debug.TextsOf(qvDEBUGERROR).size(), 1u);
    EXPECT_NE(debug.TextsOf(qvDEBUGERROR)[0].find("Device specific error: Invalid subsystem number"),
              std::string::npos);
#endif
}

}  // namespace
