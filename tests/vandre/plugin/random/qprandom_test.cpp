// The engine's random generator: its slice of the engine globals, the
// sequences of the default seed and of seed 0, the 31-bit range, drawing
// while the engine is closed and the test seam.
#include "vandre/plugin/random/qprandom.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/vandre/qvstartedengine.h"

namespace {

std::vector<uint32_t> Draws(uint32_t count) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < count; ++i) out.push_back(QpRandom());
    return out;
}

class RandomPlugin : public test::StartedEngineTest {
protected:
    void RegisterExtensions() override { ASSERT_TRUE(QpRandomPluginAttach()); }
};

TEST_F(RandomPlugin, OpeningSeedsTheDefaultSequenceInTheEngineGlobals) {
    const int32_t offset = QvEngineGetPluginOffset(qpRANDOMPLUGINID);
    ASSERT_GT(offset, 0);
    // The slice's first pointer is the state, allocated at open for the engine's life.
    const uint32_t* state =
        *reinterpret_cast<uint32_t* const*>(reinterpret_cast<const uint8_t*>(&qvEngineInstance) + offset);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(Draws(6), (std::vector<uint32_t>{0x51D6AE49, 0x0F180C5A, 0x7FDB87BF, 0x359548E6, 0x0FDE8FA7,
                                               0x6454ACF5}));
    QpRandomSeed(0);
    EXPECT_EQ(Draws(6), (std::vector<uint32_t>{0x76A3063B, 0x743FE085, 0x181A69C4, 0x758D3B4B, 0x7A003EAC,
                                               0x0926E949}));
    QpRandomSeed(qpRANDOM_DEFAULT_SEED);
    const std::vector<uint32_t> first = Draws(4000);
    EXPECT_EQ(first[0], 0x51D6AE49u);
    for (uint32_t value : first) ASSERT_LT(value, 0x80000000u);
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(RandomPlugin, SuppliedValuesComeFirstThenTheSequenceGoesOn) {
    QpRandomSeed(7);
    const std::vector<uint32_t> plain = Draws(2);
    QpRandomSeed(7);
    const uint32_t next[] = {5, 0xFFFFFFFFu};
    QpRandomTest::SupplyNext(next, 2);
    EXPECT_EQ(Draws(4), (std::vector<uint32_t>{5, 0x7FFFFFFFu, plain[0], plain[1]}));
    QpRandomTest::SupplyNext(nullptr, 0);
}

TEST_F(RandomPlugin, AClosedEngineDrawsZeroWithAReportAndFreesTheState) {
    const uint8_t* slice = reinterpret_cast<const uint8_t*>(&qvEngineInstance) +
                           QvEngineGetPluginOffset(qpRANDOMPLUGINID);
    ASSERT_TRUE(QvEngineStop());
    EXPECT_EQ(*reinterpret_cast<uint32_t* const*>(slice), nullptr);
    EXPECT_EQ(QpRandom(), 0u);
    QpRandomSeed(1);
    EXPECT_EQ(Asserts().size(), test::Reported(2));
}

}  // namespace
