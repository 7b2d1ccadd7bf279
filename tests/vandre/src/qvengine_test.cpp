/*
 * Drives the engine from not initialised through ready, opened and started and back again, and
 * checks what the steps set up, refuse and undo. The fixture hands the engine a recording memory
 * table and keeps a debug handler, so that tests can refuse allocations, read reports and find
 * blocks that were not returned. The logged plug-in callbacks share the global pluginLog, which
 * shows when engine slices are constructed and destroyed. Some tests use a device double to refuse
 * chosen requests and to see the order in which requests arrive. TearDown brings the engine down
 * from whatever state a test ends in.
 */
#include "vandre/src/qvengine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vandre/qvdevicedouble.h"
#include "tests/vandre/qvdoubles.h"
#include "vandre/driver/xbox/qvxbdevice.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvstream.h"

namespace {

// An engine plug-in that notes its constructor and destructor calls.
struct PluginLog {
    std::vector<std::string> calls;
    // Registration gives -1 on failure and a positive offset otherwise, so the default matches no
    // registered plug-in and no constructor fails.
    int32_t failingOffset = -1;
};
PluginLog pluginLog;

// The engine takes a null result as a failed constructor. The call is logged before the result is
// chosen, so a failing constructor appears in the log as well.
void* LoggedOpen(void* instance, int32_t offset, int32_t size) {
    pluginLog.calls.push_back("open " + std::to_string(offset) + " " + std::to_string(size));
    return offset == pluginLog.failingOffset ? nullptr : instance;
}
void* LoggedClose(void* instance, int32_t offset, int32_t size) {
    pluginLog.calls.push_back("close " + std::to_string(offset) + " " + std::to_string(size));
    return instance;
}

class QvEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The log is global and would carry calls, and a failing offset, from one test into the
        // next.
        pluginLog = PluginLog();
        QvError pending;
        QvErrorGet(&pending);
    }

    // The order matters: stopping leads to the opened state, closing to ready, and term is refused
    // while the engine is open. The second condition reads the status again after the stop, so a
    // started engine passes through both steps. Tests may therefore end in any state, provided
    // that the stop and the close are not refused here.
    void TearDown() override {
        if (QVSRCGLOBAL(engineStatus) == qvENGINESTATUSSTARTED) QvEngineStop();
        if (QVSRCGLOBAL(engineStatus) == qvENGINESTATUSOPENED) QvEngineClose();
        QvEngineTerm();
        EXPECT_EQ(QVSRCGLOBAL(engineStatus), qvENGINESTATUSNOTINIT);
        EXPECT_TRUE(memory.live.empty()) << memory.live.size() << " blocks left";
    }

    bool Open() {
        const QvEngineOpenArgs args = {0};
        return QvEngineOpen(&args);
    }

    // The open is tried only after a successful init, so one ASSERT_TRUE covers both steps.
    bool InitAndOpen() { return QvEngineInit(&memory.table, 0, 4096) && Open(); }

    // Taking the error also clears it, which is why tests call this to discard an old error before
    // the call they are interested in.
    static QvError PendingError() {
        QvError error;
        QvErrorGet(&error);
        return error;
    }

    std::vector<std::string> Asserts() const { return debug.TextsOf(qvDEBUGASSERT); }

    test::RecordingEngineDebugHandler debug;
    // The engine still frees blocks through this table during TearDown, which GoogleTest runs
    // before the fixture's members are destroyed.
    test::RecordingMemoryTable memory;
};

TEST_F(QvEngineTest, AFullRunPassesEveryState) {
    ASSERT_TRUE(QvEngineInit(&memory.table, 0, 0x8000));
    EXPECT_EQ(QVSRCGLOBAL(engineStatus), qvENGINESTATUSREADY);
    EXPECT_EQ(QVSRCGLOBAL(arenaSizeAtInit), 0x8000u);
    EXPECT_EQ(QVSRCGLOBAL(memoryTable).qvmalloc, memory.table.qvmalloc);
    EXPECT_EQ(QVSRCGLOBAL(objectAlloc), _qvFreeListAllocReal);
    const int32_t offset = QvEngineRegisterPlugin(12, 0x7701, LoggedOpen, LoggedClose);
    // Plug-in data lies behind the engine's own globals in the instance block, so an offset inside
    // QvGlobals would let a plug-in overwrite them.
    ASSERT_GT(offset, static_cast<int32_t>(sizeof(QvGlobals)));
    EXPECT_EQ(QvEngineGetPluginOffset(0x7701), offset);
    // The core modules and the driver's raster extension are in.
    EXPECT_GT(QvEngineGetPluginOffset(qvERRORPLUGINID), 0);
    EXPECT_GT(QvEngineGetPluginOffset(qvRENDERPIPELINEPLUGINID), 0);
    EXPECT_GT(QvEngineGetPluginOffset(qvIM3DPLUGINID), 0);
    EXPECT_GE(QvRasterGetPluginOffset(qvDEVICEPLUGINID), static_cast<int32_t>(sizeof(QvRaster)));

    ASSERT_TRUE(Open());
    EXPECT_EQ(QVSRCGLOBAL(engineStatus), qvENGINESTATUSOPENED);
    EXPECT_EQ(_qvGetNumEngineInstances(), 1);
    // Opening takes over the device's request function; later requests go through the opened
    // device held in the globals.
    EXPECT_EQ(QVSRCGLOBAL(dOpenDevice).fpSystemRequest, _qvDeviceGetHandle()->fpSystemRequest);
    EXPECT_EQ(QVSRCGLOBAL(dOpenDevice).gamma, 1.0f);
    EXPECT_EQ(QvIm2DGetNearScreenZ(), 0.0f);
    EXPECT_EQ(QvIm2DGetFarScreenZ(), 1.0f);
    EXPECT_EQ(QVSRCGLOBAL(standardFunctions)[qvSTANDARDRASTERCREATE], _qvXbRasterCreate);
    // Opening alone constructs no engine plug-in data. That happens in QvEngineStart, and
    // QvEngineStop undoes it.
    EXPECT_TRUE(pluginLog.calls.empty());

    ASSERT_TRUE(QvEngineStart());
    EXPECT_EQ(QVSRCGLOBAL(engineStatus), qvENGINESTATUSSTARTED);
    // The callbacks receive the offset and the size given at registration, here 12 bytes.
    EXPECT_EQ(pluginLog.calls, std::vector<std::string>{"open " + std::to_string(offset) + " 12"});
    EXPECT_EQ(QvEngineGetMetrics(), nullptr);

    ASSERT_TRUE(QvEngineStop());
    EXPECT_EQ(QVSRCGLOBAL(engineStatus), qvENGINESTATUSOPENED);
    EXPECT_EQ(pluginLog.calls.back(), "close " + std::to_string(offset) + " 12");
    ASSERT_TRUE(QvEngineClose());
    EXPECT_EQ(QVSRCGLOBAL(engineStatus), qvENGINESTATUSREADY);
    EXPECT_EQ(_qvGetNumEngineInstances(), 0);
    ASSERT_TRUE(QvEngineTerm());
    EXPECT_TRUE(Asserts().empty());
    EXPECT_TRUE(debug.TextsOf(qvDEBUGERROR).empty());
}

TEST_F(QvEngineTest, StartedEngineServesStreamsThroughItsOwnModules) {
    ASSERT_TRUE(InitAndOpen());
    EXPECT_GT(QvEngineGetPluginOffset(qvSTREAMPLUGINID), 0);
    EXPECT_GT(QvEngineGetPluginOffset(qvCHUNKGROUPPLUGINID), 0);
    ASSERT_TRUE(QvEngineStart());
    uint8_t bytes[] = {1, 2, 3, 4, 5};
    QvMemoryBlock block = {bytes, sizeof bytes};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    ASSERT_NE(stream, nullptr);
    uint8_t out[8] = {};
    // Eight bytes are asked for but the memory block holds five, so the read is short and reports
    // 5 instead of failing.
    EXPECT_EQ(QvStreamRead(stream, out, sizeof out), 5u);
    EXPECT_EQ(out[4], 5);
    EXPECT_TRUE(QvStreamClose(stream, nullptr));
    // The matrix module is attached too: matrices come from its free list.
    QvMatrix* matrix = QvMatrixCreate();
    ASSERT_NE(matrix, nullptr);
    EXPECT_TRUE(QvMatrixDestroy(matrix));
    ASSERT_TRUE(QvEngineStop());
    EXPECT_TRUE(Asserts().empty());
}

// Finds the last free byte of the instance block by registering an empty probe slice, then one
// slice that is a byte too large, then one that fits exactly.
TEST_F(QvEngineTest, EngineSlicesFillTheInstanceBlockAndNoMore) {
    ASSERT_TRUE(QvEngineInit(&memory.table, 0, 0));
    const int32_t probe = QvEngineRegisterPlugin(0, 0x7702, LoggedOpen, LoggedClose);
    ASSERT_GT(probe, 0);
    EXPECT_EQ(probe % static_cast<int32_t>(sizeof(void*)), 0);
    if constexpr (test::kReportsChecks) {
        // The next slice's data starts 8 bytes on (the probe's trailing word and
        // the next leading word) and must leave room for its trailing word.
        const int32_t rest = qvENGINEINSTANCESIZE - (probe + 8) - 4;
        // The oversized request comes first: it must fail without using up space, or the exact fit
        // after it would not land at probe + 8.
        EXPECT_EQ(QvEngineRegisterPlugin(rest + 1, 0x7703, LoggedOpen, LoggedClose), -1);
        EXPECT_EQ(QvEngineRegisterPlugin(rest, 0x7703, LoggedOpen, LoggedClose), probe + 8);
    }
    // Starting places the validation words up to the block's last byte.
    ASSERT_TRUE(Open());
    ASSERT_TRUE(QvEngineStart());
    ASSERT_TRUE(QvEngineStop());
    // A message containing "corrupt" would mean that a validation word was overwritten between
    // start and stop.
    for (const std::string& message : debug.TextsOf(qvDEBUGMESSAGE))
        EXPECT_EQ(message.find("corrupt"), std::string::npos) << message;
}

TEST_F(QvEngineTest, RegistrationOnlyWhileNoInstanceIsOpen) {
    ASSERT_TRUE(InitAndOpen());
    // The offsets are fixed once an instance block exists, so the registry refuses additions until
    // the engine is closed again. The same ID is accepted after the close, which shows that the
    // refusal left no entry behind.
    EXPECT_EQ(QvEngineRegisterPlugin(4, 0x7704, nullptr, nullptr), -1);
    EXPECT_EQ(PendingError().errorCode, E_QV_PLUGININIT);
    if constexpr (test::kReportsChecks) {
        ASSERT_EQ(Asserts().size(), 1u);
        EXPECT_NE(Asserts()[0].find("engineInstancesOpened == 0"), std::string::npos);
    }
    ASSERT_TRUE(QvEngineClose());
    const int32_t offset = QvEngineRegisterPlugin(4, 0x7704, nullptr, nullptr);
    EXPECT_GT(offset, 0);

    // Term forgets every registration.
    ASSERT_TRUE(QvEngineTerm());
    ASSERT_TRUE(QvEngineInit(&memory.table, 0, 0));
    EXPECT_EQ(QvEngineGetPluginOffset(0x7704), -1);
    // The engine's own modules are registered again by the new init, unlike the test's plug-in.
    EXPECT_GT(QvEngineGetPluginOffset(qvERRORPLUGINID), 0);
}

TEST_F(QvEngineTest, SecondInitIsRefusedBeforeAnythingChanges) {
    ASSERT_TRUE(QvEngineInit(&memory.table, 0, 100));
    // The three arguments all differ from the first init, so a refusal that came too late would
    // show in the memory functions, the free list choice or the arena size.
    EXPECT_FALSE(QvEngineInit(nullptr, qvENGINEINITNOFREELISTS, 200));
    EXPECT_EQ(QVSRCGLOBAL(engineStatus), qvENGINESTATUSREADY);
    EXPECT_EQ(QVSRCGLOBAL(arenaSizeAtInit), 100u);
    // The live free lists still hand out and take back their entries.
    EXPECT_EQ(QVSRCGLOBAL(objectAlloc), _qvFreeListAllocReal);
    EXPECT_EQ(QVSRCGLOBAL(objectFree), _qvFreeListFreeReal);
    EXPECT_EQ(QVSRCGLOBAL(memoryTable).qvmalloc, memory.table.qvmalloc);
}

// The flag makes the engine allocate objects one by one instead of from pools. The sizes are
// checked before the open, so they cover only what the init allocated.
TEST_F(QvEngineTest, WithoutFreeListsEveryObjectIsAHeapBlock) {
    ASSERT_TRUE(QvEngineInit(&memory.table, qvENGINEINITNOFREELISTS, 0));
    EXPECT_EQ(QVSRCGLOBAL(objectAlloc), MallocWrapper);
    // No block was reserved: the registry entries are single blocks.
    ASSERT_FALSE(memory.allocations.empty());
    for (const test::RecordedAllocation& allocation : memory.allocations)
        EXPECT_LE(allocation.size, sizeof(QvPluginRegEntry)) << allocation.size;
    ASSERT_TRUE(Open());
    ASSERT_TRUE(QvEngineStart());
    ASSERT_TRUE(QvEngineStop());
    ASSERT_TRUE(QvEngineClose());
    ASSERT_TRUE(QvEngineTerm());
    EXPECT_TRUE(memory.live.empty());
    // The next init decides again.
    ASSERT_TRUE(QvEngineInit(&memory.table, 0, 0));
    EXPECT_EQ(QVSRCGLOBAL(objectAlloc), _qvFreeListAllocReal);
}

// A refused term must leave the registry and the opened instance usable, which the final start
// proves.
TEST_F(QvEngineTest, TermWhileOpenChangesNothing) {
    ASSERT_TRUE(InitAndOpen());
    EXPECT_FALSE(QvEngineTerm());
    EXPECT_EQ(QVSRCGLOBAL(engineStatus), qvENGINESTATUSOPENED);
    EXPECT_GT(QvEngineGetPluginOffset(qvERRORPLUGINID), 0);
    EXPECT_TRUE(QvEngineStart());
}

TEST_F(QvEngineTest, OpenChecksStateAndArguments) {
    const QvEngineOpenArgs args = {0};
    // No init has run yet, so the state is refused even though the arguments are valid. The null
    // arguments are tried once the state is right, so the two errors cannot be confused.
    EXPECT_FALSE(QvEngineOpen(&args));
    EXPECT_EQ(PendingError().errorCode, E_QV_BADENGINESTATE);

    ASSERT_TRUE(QvEngineInit(&memory.table, 0, 0));
    EXPECT_FALSE(QvEngineOpen(nullptr));
    EXPECT_EQ(PendingError().errorCode, E_QV_NULLP);
    EXPECT_EQ(QVSRCGLOBAL(engineStatus), qvENGINESTATUSREADY);
    if constexpr (test::kReportsChecks) {
        const std::vector<std::string> errors = debug.TextsOf(qvDEBUGERROR);
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_NE(errors[0].find("E_QV_BADENGINESTATE"), std::string::npos);
        EXPECT_NE(errors[1].find("E_QV_NULLP"), std::string::npos);
    }
    EXPECT_EQ(_qvGetNumEngineInstances(), 0);
}

// Start needs the opened state, stop the started state and close the opened state. The status must
// stay where it was after a refusal.
TEST_F(QvEngineTest, CallsOutOfStateAreRefused) {
    EXPECT_FALSE(QvEngineStart());
    EXPECT_FALSE(QvEngineStop());
    EXPECT_FALSE(QvEngineClose());
    ASSERT_TRUE(InitAndOpen());
    EXPECT_FALSE(QvEngineStop());
    ASSERT_TRUE(QvEngineStart());
    EXPECT_FALSE(QvEngineStart());
    EXPECT_FALSE(QvEngineClose());
    EXPECT_EQ(QVSRCGLOBAL(engineStatus), qvENGINESTATUSSTARTED);
    if constexpr (test::kReportsChecks) {
        const std::vector<std::string> asserts = Asserts();
        // In call order: start, stop and close before init are 0 to 2, stop while opened is 3, and
        // start and close while started are 4 and 5. Entries 0 and 4 therefore both come from
        // QvEngineStart.
        ASSERT_EQ(asserts.size(), 6u);
        EXPECT_NE(asserts[0].find("QVSRCGLOBAL(engineStatus) == qvENGINESTATUSOPENED"),
                  std::string::npos);
        EXPECT_NE(asserts[4].find("QVSRCGLOBAL(engineStatus) == qvENGINESTATUSOPENED"),
                  std::string::npos);
    }
}

TEST_F(QvEngineTest, VersionInEveryState) {
    // The version can be read before init, without an engine instance.
    EXPECT_EQ(QvEngineGetVersion(), 0x37002u);
    ASSERT_TRUE(InitAndOpen());
    EXPECT_EQ(QvEngineGetVersion(), 0x37002u);
    ASSERT_TRUE(QvEngineStart());
    EXPECT_EQ(QvEngineGetVersion(), 0x37002u);
}

TEST_F(QvEngineTest, DeviceQueries) {
    ASSERT_TRUE(InitAndOpen());
    EXPECT_EQ(QvEngineGetNumSubSystems(), 1);
    QvSubSystemName name = {};
    EXPECT_EQ(QvEngineGetSubSystemInfo(&name, 0), &name);
    EXPECT_STRNE(name.name, "");
    EXPECT_EQ(QvEngineGetCurrentSubSystem(), 0);
    EXPECT_TRUE(QvEngineSetSubSystem(0));

    EXPECT_EQ(QvEngineGetNumVideoModes(), 1);
    QvVideoMode mode = {};
    ASSERT_EQ(QvEngineGetVideoModeInfo(&mode, 0), &mode);
    EXPECT_EQ(mode.width, 640);
    EXPECT_EQ(mode.height, 480);
    EXPECT_EQ(mode.depth, 32);
    // Masking leaves room for other flags in the mode.
    EXPECT_EQ(mode.flags & qvVIDEOMODEEXCLUSIVE, qvVIDEOMODEEXCLUSIVE);
    EXPECT_EQ(QvEngineGetVideoModeInfo(&mode, 1), nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QV_SYSTEMREQUEST);
    EXPECT_TRUE(QvEngineSetVideoMode(0));
    // Mode 1 does not exist, and the refusal must leave mode 0 selected.
    EXPECT_FALSE(QvEngineSetVideoMode(1));
    EXPECT_EQ(QvEngineGetCurrentVideoMode(), 0);

    ASSERT_TRUE(QvEngineStart());
    EXPECT_EQ(QvEngineGetMaxTextureSize(), 4096);
    EXPECT_TRUE(QvEngineSetFocus(true));
    // The refused video modes raised the same error code, so it is cleared here; otherwise the
    // next check could pass on an old error.
    PendingError();
    // The driver has no texture memory figure.
    EXPECT_EQ(QvEngineGetTextureMemorySize(), -1);
    const QvError error = PendingError();
    EXPECT_EQ(error.errorCode, E_QV_SYSTEMREQUEST);
    EXPECT_EQ(error.pluginId, static_cast<uint32_t>(qvCOREPLUGINID));
    if constexpr (test::kReportsChecks) {
        // The refused modes were reported earlier, so the texture memory request is the last
        // entry.
        EXPECT_NE(debug.TextsOf(qvDEBUGERROR).back().find("request code : 0xc"), std::string::npos);
    }
    // Index 0 is valid, so it is the missing output structure that gives the null result.
    EXPECT_EQ(QvEngineGetVideoModeInfo(nullptr, 0), nullptr);
}

// Lets the device refuse open, start and close in turn. After a refusal the status and the
// instance count must be those from before the call.
TEST_F(QvEngineTest, DeviceRefusalsLeaveTheStateBefore) {
    test::DeviceRequestDouble device;
    ASSERT_TRUE(QvEngineInit(&memory.table, 0, 0));
    device.refuse = {qvDEVICEREQUESTOPEN};
    EXPECT_FALSE(Open());
    EXPECT_EQ(QVSRCGLOBAL(engineStatus), qvENGINESTATUSREADY);
    EXPECT_EQ(_qvGetNumEngineInstances(), 0);

    // Assigning replaces the earlier list, so the open is answered again and only the start is
    // refused.
    device.refuse = {qvDEVICEREQUESTSTART};
    ASSERT_TRUE(Open());
    EXPECT_FALSE(QvEngineStart());
    EXPECT_EQ(QVSRCGLOBAL(engineStatus), qvENGINESTATUSOPENED);

    device.refuse = {qvDEVICEREQUESTCLOSE};
    EXPECT_FALSE(QvEngineClose());
    EXPECT_EQ(QVSRCGLOBAL(engineStatus), qvENGINESTATUSOPENED);
    EXPECT_EQ(_qvGetNumEngineInstances(), 1);
    device.refuse.clear();
}

TEST_F(QvEngineTest, AFailingPluginConstructorFailsTheStart) {
    test::DeviceRequestDouble device;
    ASSERT_TRUE(QvEngineInit(&memory.table, 0, 0));
    const int32_t first = QvEngineRegisterPlugin(4, 0x7705, LoggedOpen, LoggedClose);
    const int32_t second = QvEngineRegisterPlugin(4, 0x7706, LoggedOpen, LoggedClose);
    ASSERT_TRUE(Open());
    pluginLog.failingOffset = second;
    // Drops the requests made by init and open, so that the list below holds just those of the
    // failed start.
    device.requests.clear();
    EXPECT_FALSE(QvEngineStart());
    EXPECT_EQ(QVSRCGLOBAL(engineStatus), qvENGINESTATUSOPENED);
    // The first constructor is undone; the device is stopped again.
    EXPECT_EQ(pluginLog.calls, (std::vector<std::string>{"open " + std::to_string(first) + " 4",
                                                          "open " + std::to_string(second) + " 4",
                                                          "close " + std::to_string(first) + " 4"}));
    // The constructors run after the device's start request. When one fails, the device is stopped
    // directly, without the finalise-start and initiate-stop requests.
    EXPECT_EQ(device.requests, (std::vector<int32_t>{qvDEVICEREQUESTSTART, qvDEVICEREQUESTSTOP}));

    // The fresh log also resets failingOffset to -1, so the same engine can now be started.
    pluginLog = PluginLog();
    ASSERT_TRUE(QvEngineStart());
    EXPECT_EQ(pluginLog.calls.size(), 2u);
}

// The plug-ins are destroyed before the device gets its stop request. If the device refuses, the
// engine stays started although its plug-in data is gone, so the repeated stop must not call the
// destructors again.
TEST_F(QvEngineTest, ARefusedStopDoesNotDestroyThePluginsTwice) {
    test::DeviceRequestDouble device;
    ASSERT_TRUE(QvEngineInit(&memory.table, 0, 0));
    QvEngineRegisterPlugin(4, 0x7707, LoggedOpen, LoggedClose);
    ASSERT_TRUE(Open());
    ASSERT_TRUE(QvEngineStart());
    device.refuse = {qvDEVICEREQUESTSTOP};
    device.requests.clear();
    EXPECT_FALSE(QvEngineStop());
    EXPECT_EQ(QVSRCGLOBAL(engineStatus), qvENGINESTATUSSTARTED);
    EXPECT_EQ(device.requests,
              (std::vector<int32_t>{qvDEVICEREQUESTINITIATESTOP, qvDEVICEREQUESTSTOP}));
    device.refuse.clear();
    EXPECT_TRUE(QvEngineStop());
    EXPECT_EQ(pluginLog.calls.size(), 2u);  // one open, one close
}

TEST_F(QvEngineTest, AFailedInitClosesWhatItOpened) {
    // The registry's entry pool cannot be had: the init fails with nothing
    // left open, and the next one succeeds.
    memory.allowed = 0;
    EXPECT_FALSE(QvEngineInit(&memory.table, 0, 0));
    EXPECT_EQ(QVSRCGLOBAL(engineStatus), qvENGINESTATUSNOTINIT);
    EXPECT_TRUE(memory.live.empty());
    memory.allowed = -1;
    ASSERT_TRUE(QvEngineInit(&memory.table, 0, 0));
}

}  // namespace
