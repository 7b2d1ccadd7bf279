/*
 * Runs the render state vector functions against a scripted device, so that the values a vector
 * takes from the driver are known beforehand. The fixture starts the engine, puts ScriptedGet into
 * the open device's record and empties the map it reads; a test then fills deviceStates and loads
 * a vector from it. The last test uses no fixture and makes its calls with the engine stopped.
 */
#include "vandre/src/pipe/p2/qxrsvector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <map>

#include "tests/vandre/qvstartedengine.h"
#include "vandre/src/pipe/p2/qxpipeline.h"
#include "vandre/src/qvrenderstate.h"

namespace {

// The device's render states, scripted: a state missing from the map is refused.
std::map<int32_t, uintptr_t> deviceStates;

// The raster is stored at pointer width and the other states as 32 bits, since a wider store could
// overwrite what lies beyond a caller's 32-bit variable. A refused state leaves value untouched.
bool ScriptedGet(int32_t state, void* value) {
    const auto found = deviceStates.find(state);
    if (found == deviceStates.end()) return false;
    if (state == qvRENDERSTATETEXTURERASTER)
        *static_cast<uintptr_t*>(value) = found->second;
    else
        *static_cast<uint32_t*>(value) = static_cast<uint32_t>(found->second);
    return true;
}

class QxRenderStateVectorTest : public test::StartedEngineTest {
protected:
    // The base SetUp runs first, so that saved holds the device record of the started engine. The
    // map is a global and would otherwise carry states over from the test before.
    void SetUp() override {
        StartedEngineTest::SetUp();
        saved = QVSRCGLOBAL(dOpenDevice);
        QVSRCGLOBAL(dOpenDevice).fpRenderStateGet = ScriptedGet;
        deviceStates.clear();
    }
    // The saved record goes back before the base TearDown, which therefore no longer meets
    // ScriptedGet.
    void TearDown() override {
        QVSRCGLOBAL(dOpenDevice) = saved;
        StartedEngineTest::TearDown();
    }
    QvDevice saved;
};

TEST_F(QxRenderStateVectorTest, TheModuleOpensWithTheDefaults) {
    const QxRenderStateVector* vector = QxRenderStateVectorGetDefaultRenderStateVector();
    ASSERT_NE(vector, nullptr);
    // The getter hands out the address of the pipeline's own record, not a copy, so a write
    // through it would change the defaults.
    EXPECT_EQ(vector, &_qxPipelineGlobals()->defaultRenderState);
    const uint32_t words[] = {vector->flags,      vector->shadeMode,    vector->srcBlend,
                              vector->destBlend,  vector->addressModeU, vector->addressModeV,
                              vector->filterMode, vector->borderColor,  vector->fogType,
                              vector->fogColor};
    // Flags 7 is 1 + 2 + 4, the three lowest bits on.
    const uint32_t expected[] = {7, 2, 5, 6, 1, 1, 2, 0xFFFFFFFF, 0, 0xFFFFFFFF};
    for (size_t i = 0; i < std::size(words); ++i) EXPECT_EQ(words[i], expected[i]) << i;
    EXPECT_EQ(vector->textureRaster, nullptr);
}

TEST_F(QxRenderStateVectorTest, CreateCopiesTheDefaultOrLoadsTheDriver) {
    QxRenderStateVector* copy = QxRenderStateVectorCreate(false);
    ASSERT_NE(copy, nullptr);
    // memcmp covers the whole record, so the copy has to match byte for byte.
    EXPECT_EQ(std::memcmp(copy, QxRenderStateVectorGetDefaultRenderStateVector(), sizeof *copy), 0);
    QxRenderStateVectorDestroy(copy);

    auto* raster = reinterpret_cast<QvRaster*>(uintptr_t{0x1234560});
    // State 2 answers for both addressing modes, so U and V both load as 3. The raster's address
    // is only compared, never followed.
    deviceStates = {{5, 0}, {6, 1}, {8, 1}, {12, 0}, {7, 1}, {10, 2}, {11, 3},
                    {1, reinterpret_cast<uintptr_t>(raster)}, {2, 3}, {9, 6},
                    {13, 0xFF00FF00}, {16, 2}, {15, 0x80808080}};
    QxRenderStateVector* loaded = QxRenderStateVectorCreate(true);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->flags, 6u);  // z-test and z-write, no perspective or vertex alpha
    EXPECT_EQ(loaded->shadeMode, 1u);
    EXPECT_EQ(loaded->srcBlend, 2u);
    EXPECT_EQ(loaded->destBlend, 3u);
    EXPECT_EQ(loaded->textureRaster, raster);
    EXPECT_EQ(loaded->addressModeU, 3u);
    EXPECT_EQ(loaded->addressModeV, 3u);
    EXPECT_EQ(loaded->filterMode, 6u);
    EXPECT_EQ(loaded->borderColor, 0xFF00FF00u);
    EXPECT_EQ(loaded->fogType, 2u);
    EXPECT_EQ(loaded->fogColor, 0x80808080u);

    // Without the joint addressing state, U and V are read one by one.
    deviceStates.erase(2);
    // 4 and 2 differ from each other and from the 3 loaded before, so swapped or stale modes would
    // show. State 5 turns on the lowest flag, and 6 becomes 7.
    deviceStates[3] = 4;
    deviceStates[4] = 2;
    deviceStates[5] = 1;
    EXPECT_EQ(QxRenderStateVectorLoadDriverState(loaded), loaded);
    EXPECT_EQ(loaded->flags, 7u);
    EXPECT_EQ(loaded->addressModeU, 4u);
    EXPECT_EQ(loaded->addressModeV, 2u);
    QxRenderStateVectorDestroy(loaded);
}

// The pending error is looked at after each call, because the error record keeps the first error
// until it is read.
TEST_F(QxRenderStateVectorTest, NullVectorsReportNullPointer) {
    EXPECT_EQ(QxRenderStateVectorLoadDriverState(nullptr), nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QV_NULLP);
    EXPECT_EQ(QxRenderStateVectorSetDefaultRenderStateVector(nullptr), nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QV_NULLP);
    QxRenderStateVectorDestroy(nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QV_NULLP);
}

TEST_F(QxRenderStateVectorTest, AfterTheStartTheDefaultIsCopied) {
    // The vector starts as zeros, so the 7 and the all-ones colour can only have come from the
    // defaults.
    QxRenderStateVector vector{};
    EXPECT_EQ(QxRenderStateVectorSetDefaultRenderStateVector(&vector), &vector);
    EXPECT_EQ(vector.flags, 7u);
    EXPECT_EQ(vector.fogColor, 0xFFFFFFFFu);
}

TEST(QxRenderStateVectorStopped, NothingBeforeTheEngineStarts) {
    test::RecordingMemoryTable memory;
    test::RecordingEngineDebugHandler debug;
    QvError error;
    // Drains whatever an earlier test left pending; the first error stays until read and would
    // hide the one expected here.
    QvErrorGet(&error);
    QxRenderStateVector vector{};
    const std::function<bool()> calls[] = {
        [] { return QxRenderStateVectorCreate(false) == nullptr; },
        [] { return QxRenderStateVectorGetDefaultRenderStateVector() == nullptr; },
        [&] { return QxRenderStateVectorSetDefaultRenderStateVector(&vector) == nullptr; }};
    for (const auto& call : calls) {
        EXPECT_TRUE(call());
        // Reading also clears the record, so each round sees the error of its own call.
        QvErrorGet(&error);
        EXPECT_EQ(error.errorCode, E_QV_PLUGINNOTINIT);
    }
}

}  // namespace
