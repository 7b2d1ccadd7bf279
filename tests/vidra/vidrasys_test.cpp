/*
 * Tests the system object that sends allocations to installed hooks, and the assert macros that
 * report a failure and let the code go on.
 */
#include "vidra/source/decoder/cmn/vidrasys.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/basaltcore/recordingabort.h"
#include "tests/support/configuration.h"
#include "tests/support/vidra/vidrahooks.h"

namespace {

void* NoAlloc(const char*, uint32_t, uint32_t, uint32_t, uint32_t) { return nullptr; }
void NoFree(void*) {}

TEST(VidraSystem, InitedOnlyWithBothHooks) {
    Vidra::VidraSystem sys;
    EXPECT_FALSE(sys.IsInited());
    sys.m_AllocHook = &NoAlloc;
    EXPECT_FALSE(sys.IsInited());
    sys.m_AllocHook = nullptr;
    sys.m_FreeHook = &NoFree;
    EXPECT_FALSE(sys.IsInited());
    // The free hook alone is set at this point.
    EXPECT_EQ(sys.Alloc("t", 4, 0, 0, 0), nullptr);  // no hook: nothing, no crash
    sys.m_AllocHook = &NoAlloc;
    EXPECT_TRUE(sys.IsInited());
}

TEST(VidraSystem, AllocAndFreePassEveryArgumentToTheHooks) {
    vidratest::VidraHooks hooks;
    void* block = Vidra::vidra_sys.Alloc("Vidra::DECODER", 40, 32, 4, 0);
    ASSERT_NE(block, nullptr);
    // The alignment applies to the address 4 bytes into the block, not to its start: a block at
    // 0x101C qualifies, since 0x1020 is a multiple of 32.
    EXPECT_EQ((reinterpret_cast<uintptr_t>(block) + 4) % 32, 0u);
    Vidra::vidra_sys.Free(block);
    Vidra::vidra_sys.Free(nullptr);  // not passed on
    EXPECT_EQ(hooks.log, (std::vector<std::string>{"alloc Vidra::DECODER 40 32 4 0", "free"}));
    EXPECT_EQ(hooks.Live(), 0u);
}

TEST(VidraSystem, AssertReportsThroughTheAbortPathAndGoesOn) {
    test::RecordingAbortHandler aborts;
    int reached = 0;
    // The expected text below finds this line by counting back seven from its own, so the distance
    // between the two must stay the same.
    VIDRA_ASSERT(reached == 1, "Null codec");
    ++reached;
    EXPECT_TRUE(VIDRA_CHECK(reached == 1, "unused"));
    EXPECT_FALSE(VIDRA_CHECK(reached == 2, "second"));
    ASSERT_EQ(aborts.aborts.size(), test::Reported(2));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(aborts.aborts[0].text, std::string("VIDRA_ASSERT in tests/vidra/vidrasys_test.cpp at ") +
                                             std::to_string(__LINE__ - 7) + " \n reached == 1 \n Null codec\n ");
        // The check that held left no report, so the failed one is entry 1.
        EXPECT_NE(aborts.aborts[1].text.find(" \n reached == 2 \n second\n "), std::string::npos);
    }
    EXPECT_EQ(reached, 1);
}

}  // namespace
