#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lumo/lumo_stage.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumosavedinput.h"
#include "lumo/lumovaluepools.h"
#include "tests/support/lumo_test_player.h"

namespace {

void Unused() { ADD_FAILURE() << "a host callback ran during start-up or shutdown"; }

// The test host's memory, assert and print slots, and every other slot that
// start-up requires pointing at a sink that fails the test when called.
void FillRequiredSlots() {
    for (const LumoFuncSlot& slot : gLumoFuncSlots) {
        char* where = reinterpret_cast<char*>(&gLumoFuncs) + slot.offset;
        void* current;
        std::memcpy(&current, where, sizeof current);
        if (!slot.required || current) continue;
        void (*sink)() = Unused;
        std::memcpy(where, &sink, sizeof sink);
    }
}

class LumoPlayerLifeTest : public ::testing::Test {
protected:
    LumoPlayerLifeTest() { LumoAllocatorInit(16384, 16384, 16384, 16384); }
    ~LumoPlayerLifeTest() override {
        if (LumoIsCoreInitialized()) LumoShutdown();
        LumoAllocatorShutdown();
        EXPECT_EQ(host.Printed().find("!Warning!"), std::string::npos) << host.Printed();
    }
    test::LumoTestHost host;  // fails on host memory left at the end
};

TEST_F(LumoPlayerLifeTest, StartsWithDefaultsAndStopsLeavingNoHostMemory) {
    FillRequiredSlots();
    LumoInit(nullptr);
    EXPECT_TRUE(host.asserts.empty());
    EXPECT_TRUE(LumoIsCoreInitialized());
    ASSERT_NE(gpPool, nullptr);
    ASSERT_NE(gpZombieVector, nullptr);
    EXPECT_NE(gpReleaseAtEndVector, nullptr);

    LumoInit(nullptr);  // a second start is refused
    EXPECT_EQ(host.AssertTexts(), test::Reported({"!bInitialized"}));

    LumoShutdown();
    EXPECT_FALSE(LumoIsCoreInitialized());
    EXPECT_EQ(gpPool, nullptr);
    EXPECT_EQ(gpZombieVector, nullptr);
    EXPECT_FALSE(LumoIsShuttingDown());
    LumoShutdown();  // and a stop of a stopped core
    EXPECT_EQ(host.AssertTexts(), test::Reported({"!bInitialized", "bInitialized"}));
}

TEST_F(LumoPlayerLifeTest, ReportsEmptyRequiredSlotsAndASmallRegisterArray) {
    gLumoFuncs.pfnMemFreeSize = nullptr;
    LumoInitParms parms;
    parms.iRegArraySize = 4;
    parms.iMaxZombies = 0;
    LumoInit(&parms);
    const std::vector<std::string> texts = host.AssertTexts();
    ASSERT_EQ(texts.size(), test::Reported(1 + 28));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(texts[0],
                  "(initParms.iRegArraySize > 4) && \"Register Array Size must be at least 4. Movies regularly use "
                  "these\"");
        EXPECT_EQ(texts[1], "gLumoFuncs.pfnSetBackgroundColour");
        EXPECT_EQ(texts.back(), "gLumoFuncs.pfnGetStageWidth");
    }
    EXPECT_NE(gLumoFuncs.pfnMemFreeSize, nullptr);  // defaulted to pfnMemFree
    EXPECT_EQ(gpZombieVector, nullptr);             // 0 zombies: no vector
    EXPECT_TRUE(LumoIsCoreInitialized());
}

TEST_F(LumoPlayerLifeTest, InputIsWarnedBeforeStartDroppedInPlaybackAndQueuedOnceInARow) {
    LumoAddInput(1, 0, 2);
    EXPECT_EQ(host.Printed(), "WARNING: trying to add input when Lumo not initalized\n");

    FillRequiredSlots();
    LumoInitParms parms;
    parms.iMaxQueuedInputs = 3;
    LumoInit(&parms);
    LumoAddInput(65, 0, 2);
    LumoAddInput(65, 0, 2);  // the same word again is dropped
    LumoAddAnalogInput(0.25f, -0.5f, 3, LumoInputType_LeftAnalogStick);
    LumoAddInput(66, 1, 5);
    LumoAddInput(67, 0, 2);  // past the list's size
    ASSERT_EQ(gpPool->nQueuedInputs, 3);
    EXPECT_EQ(gpPool->aQueuedInputs[0], (65u << 17) | (2u << 2) | 1u);
    EXPECT_EQ(gpPool->aQueuedInputs[1], (501u << 17) | (3u << 2) | 1u);
    EXPECT_EQ(gpPool->aQueuedInputs[2], (66u << 17) | (1u << 10) | (5u << 2) | 1u);
    EXPECT_EQ(gpPool->leftStick.fValue2, -0.5f);
    EXPECT_EQ(gpPool->leftStick.nController, 3);

    const uint8_t buffer[] = {0};
    LumoPlaySavedInputs(buffer, sizeof buffer);
    LumoClearInputQueue();  // playback owns the queue
    EXPECT_EQ(gpPool->nQueuedInputs, 3);
    LumoStopSavedInputs();
    LumoClearInputQueue();
    EXPECT_EQ(gpPool->nQueuedInputs, 0);

    EXPECT_TRUE(LumoSetInputMask(nullptr));
    EXPECT_FALSE(LumoSetInputMask("_level0.menu"));  // no movie: nothing to name
    EXPECT_TRUE(host.asserts.empty());
}

}  // namespace
