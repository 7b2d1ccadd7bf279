/*
 * Checks that QvRenderStateSet and QvRenderStateGet hand the state number and value to the opened
 * device and return the device's own answer. The fixture patches two function pointers inside the
 * global dOpenDevice, so calls land in the recording functions, which log to stateCalls and reply
 * with stateAnswer. Setting a state also expects curCamera to be non-null, while reading one does
 * not. The last test works without the fixture and runs a real engine from init to term.
 */
#include "vandre/src/qvrenderstate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vandre/qvdoubles.h"
#include "tests/vandre/qvmathfixture.h"
#include "vandre/src/qvengine.h"

namespace {

// A device whose render-state functions note each call and give a scripted
// answer.
struct StateCall {
    bool set;
    int32_t state;
    void* value;
};
std::vector<StateCall> stateCalls;
// Returned by both recording functions; a test turns it false to see the refusal reach the caller,
// and SetUp puts it back to true.
bool stateAnswer = true;

bool RecordingSet(int32_t state, void* value) {
    stateCalls.push_back({true, state, value});
    return stateAnswer;
}
bool RecordingGet(int32_t state, void* value) {
    stateCalls.push_back({false, state, value});
    // Written even when the answer is false. No test starts its value at 77, so finding it there
    // proves the caller's pointer was passed through.
    if (value != nullptr) *static_cast<uint32_t*>(value) = 77;
    return stateAnswer;
}

// The opened device replaced by the recording one; the camera slot empty.
class QvRenderStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The whole device is copied before it is patched, so TearDown can restore it even after a
        // test has replaced it altogether.
        saved = QVSRCGLOBAL(dOpenDevice);
        savedCamera = QVSRCGLOBAL(curCamera);
        QVSRCGLOBAL(dOpenDevice).fpRenderStateSet = RecordingSet;
        QVSRCGLOBAL(dOpenDevice).fpRenderStateGet = RecordingGet;
        QVSRCGLOBAL(curCamera) = nullptr;
        stateCalls.clear();
        stateAnswer = true;
    }
    void TearDown() override {
        QVSRCGLOBAL(dOpenDevice) = saved;
        QVSRCGLOBAL(curCamera) = savedCamera;
    }

    std::vector<std::string> Asserts() const {
        return test::AssertConditions(debug.TextsOf(qvDEBUGASSERT));
    }

    test::RecordingEngineDebugHandler debug;
    QvDevice saved;
    QvCamera* savedCamera;
};

TEST_F(QvRenderStateTest, SetInsideACameraUpdateForwardsTheDevicesAnswer) {
    alignas(16) unsigned char camera[64] = {};
    // A non-null slot is enough to count as inside a camera update here.
    QVSRCGLOBAL(curCamera) = reinterpret_cast<QvCamera*>(camera);
    int raster = 0;
    EXPECT_TRUE(QvRenderStateSet(qvRENDERSTATETEXTURERASTER, &raster));
    stateAnswer = false;
    EXPECT_FALSE(QvRenderStateSet(qvRENDERSTATESRCBLEND, reinterpret_cast<void*>(5)));
    ASSERT_EQ(stateCalls.size(), 2u);
    EXPECT_TRUE(stateCalls[0].set);
    EXPECT_EQ(stateCalls[0].state, qvRENDERSTATETEXTURERASTER);
    EXPECT_EQ(stateCalls[0].value, &raster);
    EXPECT_EQ(stateCalls[1].state, qvRENDERSTATESRCBLEND);
    EXPECT_EQ(stateCalls[1].value, reinterpret_cast<void*>(5));
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(QvRenderStateTest, SetOutsideACameraUpdateReportsAndStillForwards) {
    EXPECT_TRUE(QvRenderStateSet(qvRENDERSTATEZTESTENABLE, nullptr));
    ASSERT_EQ(stateCalls.size(), 1u);
    EXPECT_EQ(stateCalls[0].state, qvRENDERSTATEZTESTENABLE);
    // The missing camera is reported but does not stop the call: the forwarding above is expected
    // in any build, the assertion text just where checks are reported.
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(Asserts(), (std::vector<std::string>{"QVSRCGLOBAL(curCamera)"}));
    }
}

TEST_F(QvRenderStateTest, GetNeedsNoCamera) {
    uint32_t value = 0;
    EXPECT_TRUE(QvRenderStateGet(qvRENDERSTATEFOGENABLE, &value));
    EXPECT_EQ(value, 77u);
    stateAnswer = false;
    EXPECT_FALSE(QvRenderStateGet(qvRENDERSTATEFOGENABLE, &value));
    ASSERT_EQ(stateCalls.size(), 2u);
    EXPECT_FALSE(stateCalls[0].set);
    EXPECT_EQ(stateCalls[0].value, &value);
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(QvRenderStateTest, WithoutAnOpenedDeviceNothingIsCalled) {
    // A value-initialised device has null function pointers, so both calls return false and value
    // keeps its 5.
    QVSRCGLOBAL(dOpenDevice) = QvDevice{};
    uint32_t value = 5;
    EXPECT_FALSE(QvRenderStateGet(qvRENDERSTATEFOGENABLE, &value));
    EXPECT_FALSE(QvRenderStateSet(qvRENDERSTATEFOGENABLE, nullptr));
    EXPECT_EQ(value, 5u);
    EXPECT_TRUE(stateCalls.empty());
}

// Through a started engine the states reach the driver and read back.
TEST(QvRenderStateEngine, StatesReachTheDriver) {
    test::RecordingEngineDebugHandler debug;
    test::RecordingMemoryTable memory;
    const QvEngineOpenArgs args = {0};
    ASSERT_TRUE(QvEngineInit(&memory.table, 0, 4096));
    ASSERT_TRUE(QvEngineOpen(&args));
    ASSERT_TRUE(QvEngineStart());

    alignas(16) unsigned char camera[64] = {};
    QVSRCGLOBAL(curCamera) = reinterpret_cast<QvCamera*>(camera);
    uint32_t value = 0;
    EXPECT_TRUE(QvRenderStateGet(qvRENDERSTATEVERTEXALPHAENABLE, &value));
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(QvRenderStateSet(qvRENDERSTATEVERTEXALPHAENABLE, reinterpret_cast<void*>(1)));
    EXPECT_TRUE(QvRenderStateGet(qvRENDERSTATEVERTEXALPHAENABLE, &value));
    EXPECT_EQ(value, 1u);
    // The slot points at a local array, so it is emptied before the test ends and the array goes
    // away.
    QVSRCGLOBAL(curCamera) = nullptr;

    // A restart brings the device's states back to their start values.
    ASSERT_TRUE(QvEngineStop());
    ASSERT_TRUE(QvEngineStart());
    EXPECT_TRUE(QvRenderStateGet(qvRENDERSTATEVERTEXALPHAENABLE, &value));
    EXPECT_EQ(value, 0u);

    ASSERT_TRUE(QvEngineStop());
    ASSERT_TRUE(QvEngineClose());
    ASSERT_TRUE(QvEngineTerm());
    EXPECT_TRUE(debug.TextsOf(qvDEBUGASSERT).empty());
}

}  // namespace
