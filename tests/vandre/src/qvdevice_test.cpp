/*
 * Sends system requests through _qvDeviceSystemRequest and checks which ones the core answers by
 * itself when the device does not. Two devices go through one loop, the first with a request
 * function that refuses and the second with no function, and meet requests that have a default and
 * then requests that must fail. The fixture keeps a recording debug handler and the last error
 * read, so a refusal shows both as a raised error and as a report text.
 */
#include "vandre/src/qvdevice.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/vandre/qvdoubles.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvengine.h"

namespace {

// Returning false leaves the request to the core's own defaults.
bool AnswersNothing(int32_t, void*, void*, int32_t) { return false; }

class QvDeviceTest : public ::testing::Test {
protected:
    // An error left pending by an earlier test would otherwise turn up in the first TakeError.
    void SetUp() override { QvErrorGet(&error); }

    // Reading also clears: the second pass of the device loop expects E_QV_NOERROR although the
    // first pass raised five errors.
    QvError TakeError() {
        QvErrorGet(&error);
        return error;
    }

    test::RecordingEngineDebugHandler debug;
    QvError error;
};

// A device whose request function answers nothing still has one sub-system.
TEST_F(QvDeviceTest, CoreDefaultsForASilentDevice) {
    QvDevice silent = {};
    silent.fpSystemRequest = AnswersNothing;
    QvDevice empty = {};  // no request function at all behaves alike

    for (QvDevice* device : {&silent, &empty}) {
        // Neither expected answer is -5, so a request that returns true without writing its value
        // is noticed.
        int32_t value = -5;
        EXPECT_TRUE(_qvDeviceSystemRequest(device, qvDEVICEREQUESTNUMSUBSYSTEMS, &value, nullptr, 0));
        EXPECT_EQ(value, 1);
        EXPECT_TRUE(_qvDeviceSystemRequest(device, qvDEVICEREQUESTCURRENTSUBSYSTEM, &value, nullptr, 0));
        EXPECT_EQ(value, 0);
        QvSubSystemName name = {};
        EXPECT_TRUE(_qvDeviceSystemRequest(device, qvDEVICEREQUESTSUBSYSTEMINFO, &name, nullptr, 0));
        EXPECT_STREQ(name.name, "Only rendering sub system");
        EXPECT_TRUE(_qvDeviceSystemRequest(device, qvDEVICEREQUESTUSESUBSYSTEM, nullptr, nullptr, 0));
        EXPECT_TRUE(_qvDeviceSystemRequest(device, qvDEVICEREQUESTFINALISESTART, nullptr, nullptr, 0));
        EXPECT_TRUE(_qvDeviceSystemRequest(device, qvDEVICEREQUESTINITIATESTOP, nullptr, nullptr, 0));
        EXPECT_EQ(TakeError().errorCode, E_QV_NOERROR);

        // Only sub-system 0 exists; other requests have no default.
        struct Refused {
            int32_t request;
            int32_t number;
        };
        for (const Refused refused : {Refused{qvDEVICEREQUESTSUBSYSTEMINFO, 1},
                                      Refused{qvDEVICEREQUESTUSESUBSYSTEM, 1},
                                      Refused{qvDEVICEREQUESTNUMVIDEOMODES, 0},
                                      Refused{qvDEVICEREQUESTOPEN, 0},
                                      Refused{qvDEVICEREQUESTMAXTEXTURESIZE, 0}}) {
            EXPECT_FALSE(_qvDeviceSystemRequest(device, refused.request, &name, nullptr,
                                                refused.number))
                << refused.request;
            const QvError raised = TakeError();
            EXPECT_EQ(raised.errorCode, E_QV_SYSTEMREQUEST);
            EXPECT_EQ(raised.pluginId, static_cast<uint32_t>(qvCOREPLUGINID));
        }
    }
    if constexpr (test::kReportsChecks) {
        const std::vector<std::string> errors = debug.TextsOf(qvDEBUGERROR);
        // Two devices times five refused requests; the defaults answered before them must add no
        // error report.
        ASSERT_EQ(errors.size(), 10u);
        EXPECT_NE(errors[0].find("E_QV_SYSTEMREQUEST : A system request call has failed, request code : 0xe"),
                  std::string::npos)
            << errors[0];
    }
}

// A null device is stopped by a check that names the parameter, and the caller gets false.
TEST_F(QvDeviceTest, NoDeviceIsRefused) {
    int32_t count = 0;
    EXPECT_FALSE(_qvDeviceSystemRequest(nullptr, qvDEVICEREQUESTNUMSUBSYSTEMS, &count, nullptr, 0));
    if constexpr (test::kReportsChecks) {
        ASSERT_EQ(debug.TextsOf(qvDEBUGASSERT).size(), 1u);
        EXPECT_NE(debug.TextsOf(qvDEBUGASSERT)[0].find("device"), std::string::npos);
    }
}

}  // namespace
