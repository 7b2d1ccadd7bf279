/*
 * Checks which routines end up in the global gLumoFuncs table as its installers run, and what is
 * left when they go. InstallTempCallbacks writes defaults first; the holder objects then overwrite
 * entries from their constructors, and LumoAuxMemory nulls its three again when destroyed. The
 * fixture clears the table around each test, so counts of filled entries start from zero, and
 * recording helpers capture reports, debug output and allocations.
 */
#include "lumo_layer/lumoauxcallbacks.h"

#include "lumo_layer/animationmanager.h"
#include "lumo_layer/lumoauxrender.h"
#include "lumo_layer/lumoauxsound.h"
#include "lumo_layer/lumoauxtext.h"
#include "lumo_layer/lumocommand.h"

#include <gtest/gtest.h>

#include <string>

#include "lumo/lumocontainers.h"
#include "lumo/lumoplayer.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

class AuxCallbacksTest : public ::testing::Test {
protected:
    void SetUp() override { gLumoFuncs = LumoFuncs{}; }
    void TearDown() override { gLumoFuncs = LumoFuncs{}; }

    // How many of the 43 slots hold a routine.
    static int FilledSlots() {
        int filled = 0;
        for (const LumoFuncSlot& slot : gLumoFuncSlots) {
            void* entry = nullptr;
            // The slots have different function pointer types, so the bytes are copied out by
            // offset instead of being read through one type. This relies on a function pointer
            // being the size of a void*.
            memcpy(&entry, reinterpret_cast<const char*>(&gLumoFuncs) + slot.offset, sizeof(entry));
            filled += entry != nullptr;
        }
        return filled;
    }

    test::RecordingAssertHandler asserts;
    test::RecordingDebugMonitor monitor;
    test::RecordingAllocator allocator;
};

TEST_F(AuxCallbacksTest, TemporaryDefaultsFillTwentyFourEntries) {
    InstallTempCallbacks();
    // The other 19 of the 43 slots stay null, among them the command and text entries checked
    // below, so code has to test those before calling them.
    EXPECT_EQ(FilledSlots(), 24);
    EXPECT_EQ(gLumoFuncs.pfnGetStageWidth(), 640.0f);
    EXPECT_EQ(gLumoFuncs.pfnGetStageHeight(), 480.0f);
    EXPECT_EQ(gLumoFuncs.pfnLoadRenderingUnit(1, 2), 0u);
    EXPECT_EQ(gLumoFuncs.pfnGetExternVariable("x"), nullptr);
    EXPECT_EQ(gLumoFuncs.pfnCommand, nullptr);
    EXPECT_EQ(gLumoFuncs.pfnDrawString, nullptr);

    // No allocator yet: each memory entry reports and yields nothing.
    EXPECT_EQ(gLumoFuncs.pfnMemAlloc(16), nullptr);
    // The address of a local will do here, because the temporary routines report and release
    // nothing.
    int block = 0;
    gLumoFuncs.pfnMemFree(&block);
    gLumoFuncs.pfnMemFreeSize(&block, 4);
    // One report per call in call order, so index 0 is the allocation and index 2 the sized free.
    ASSERT_EQ(asserts.reports.size(), test::Reported(3));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message,
                  "Lumo call back function for memory allocation not implemented or assigned.");
        EXPECT_EQ(asserts.reports[2].message,
                  "Lumo call back function for memory freeing of specified size not implemented or assigned.");
    }
    EXPECT_TRUE(allocator.sizes.empty());
}

TEST_F(AuxCallbacksTest, MemoryGoesThroughTheAllocatorWhileTheHolderLives) {
    InstallTempCallbacks();
    {
        LumoAuxMemory memory(&allocator);
        // The holder keeps one reference on the allocator and gives it back in its destructor,
        // hence 0 after the block.
        EXPECT_EQ(allocator.refs, 1u);
        EXPECT_EQ(LumoAuxMemory::GetInstance(), &memory);
        EXPECT_EQ(memory.GetAllocator(), &allocator);

        void* a = gLumoFuncs.pfnMemAlloc(24);
        void* b = gLumoFuncs.pfnMemAlloc(40);
        ASSERT_NE(a, nullptr);
        // A chain of one empty record: the allocator's defaults.
        ASSERT_EQ(allocator.chains[0].size(), 1u);
        EXPECT_EQ(allocator.chains[0][0], (std::pair<uint32_t, uintptr_t>{0, 0}));
        gLumoFuncs.pfnMemFree(a);
        gLumoFuncs.pfnMemFreeSize(b, 40);
        // The plain free has no size to pass on and hands the allocator 0; the sized one passes
        // its 40 through.
        EXPECT_EQ(allocator.freeSizes, (std::vector<uint32_t>{0, 40}));

        // A refusal comes back to the caller as null and raises no report, as the empty list at
        // the end confirms.
        allocator.refuse = true;
        EXPECT_EQ(gLumoFuncs.pfnMemAlloc(8), nullptr);
    }
    EXPECT_EQ(allocator.refs, 0u);
    EXPECT_EQ(LumoAuxMemory::GetInstance(), nullptr);
    // The destructor writes null and does not bring back the temporary routines, so these entries
    // must not be called once the holder is gone.
    EXPECT_EQ(gLumoFuncs.pfnMemAlloc, nullptr);
    EXPECT_EQ(gLumoFuncs.pfnMemFree, nullptr);
    EXPECT_EQ(gLumoFuncs.pfnMemFreeSize, nullptr);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(AuxCallbacksTest, NullAllocatorIsRefusedAndLeavesTheDefaults) {
    InstallTempCallbacks();
    auto* temporary = gLumoFuncs.pfnMemAlloc;
    {
        LumoAuxMemory memory(nullptr);
        // The failed check does not stop the constructor; it goes on without touching the memory
        // entries.
        EXPECT_EQ(asserts.Expressions(), test::Reported({"m_pAllocator != 0"}));
        EXPECT_EQ(gLumoFuncs.pfnMemAlloc, temporary);
    }
    // The destructor clears the entries even though this holder installed none, so the temporary
    // routines are lost as well.
    EXPECT_EQ(gLumoFuncs.pfnMemAlloc, nullptr);
}

TEST_F(AuxCallbacksTest, AssertAndDebugPrint) {
    {
        LumoDebugCallbacks debug;
        gLumoFuncs.pfnAssertFail("count < 4", "player.cpp", 12);
        // Only the expression is printed; the file name and the number 12 do not appear.
        EXPECT_EQ(monitor.output, "LUMOCallback_AssertFail:count < 4 \n");

        monitor.output.clear();
        gLumoFuncs.pfnDebugPrint("%s=%d\n", "frames", 3);
        EXPECT_EQ(monitor.output, "frames=3\n");

        // Longer than the buffer: cut at its end, never past it.
        monitor.output.clear();
        // The length has to stay above LUMO_DEBUG_PRINT_BUFFER for the cut to happen; one byte of
        // the buffer goes to the terminator, which leaves the size less one.
        const std::string longText(5000, 'x');
        gLumoFuncs.pfnDebugPrint("%s", longText.c_str());
        EXPECT_EQ(monitor.output, std::string(LUMO_DEBUG_PRINT_BUFFER - 1, 'x'));

        gLumoFuncs.pfnDebugSetScreenGrabPending("grab");
        gLumoFuncs.pfnDebugAddSavedInput("ab", 2);
    }
    // The entries outlive the holder.
    EXPECT_NE(gLumoFuncs.pfnAssertFail, nullptr);
    EXPECT_NE(gLumoFuncs.pfnDebugPrint, nullptr);
}

TEST_F(AuxCallbacksTest, ExternEntriesAnswerNothingWithoutActiveData) {
    LumoExternCallbacks externs;
    EXPECT_EQ(externs.GetExternData(), nullptr);
    EXPECT_EQ(gLumoFuncs.pfnGetExternVariable("score"), nullptr);
    // With no active data the value is dropped, so the read that follows still gives null.
    gLumoFuncs.pfnSetExternVariable("score", "3");
    EXPECT_EQ(gLumoFuncs.pfnGetExternVariable("score"), nullptr);
}

// The holders in the module's order: each later installer overwrites what
// the temporary defaults wrote, and only the memory entries are cleared when
// the holders go.
TEST_F(AuxCallbacksTest, InstallOrderBuildsTheTable) {
    InstallTempCallbacks();
    // The temporary routines are remembered so that the checks below can tell a replaced entry
    // from one that was merely filled already.
    auto* tempLoad = gLumoFuncs.pfnLoadAnimation;
    auto* tempAssert = gLumoFuncs.pfnAssertFail;
    auto* tempExtern = gLumoFuncs.pfnGetExternVariable;
    auto* tempUnit = gLumoFuncs.pfnLoadRenderingUnit;
    {
        // Built first and therefore destroyed last, so the memory entries stay usable while the
        // other holders are torn down.
        LumoAuxMemory memory(&allocator);
        EXPECT_EQ(gLumoFuncs.pfnMemAlloc, LUMOCallback_MemAlloc);
        Lumo::AnimationManager animations;
        EXPECT_NE(gLumoFuncs.pfnLoadAnimation, tempLoad);
        EXPECT_EQ(gLumoFuncs.pfnFreeAnimation, Lumo::AnimationManager::FreeAnimation);
        EXPECT_NE(gLumoFuncs.pfnMovieLoaded, nullptr);
        LumoCommand commands(16);
        // The stage is the temporary one until the renderer comes.
        EXPECT_EQ(gLumoFuncs.pfnGetStageWidth(), 640.0f);
        LumoRender render(false);
        EXPECT_NE(gLumoFuncs.pfnLoadRenderingUnit, tempUnit);
        EXPECT_EQ(gLumoFuncs.pfnDrawRenderingUnit, LumoRender::DrawRenderingUnit);
        EXPECT_GE(commands.FindCommand("VideoPlay", 2), 0);
        EXPECT_GE(commands.FindCommand("VideoEnd", 0), 0);
        LumoDebugCallbacks debug;
        EXPECT_NE(gLumoFuncs.pfnAssertFail, tempAssert);
        EXPECT_EQ(gLumoFuncs.pfnAssertFail, LUMOCallback_AssertFail);
        LumoExternCallbacks externs;
        EXPECT_NE(gLumoFuncs.pfnGetExternVariable, tempExtern);
    }
    EXPECT_EQ(gLumoFuncs.pfnMemAlloc, nullptr);
    EXPECT_EQ(gLumoFuncs.pfnAssertFail, LUMOCallback_AssertFail);
    EXPECT_EQ(gLumoFuncs.pfnDrawRenderingUnit, LumoRender::DrawRenderingUnit);
    // The 24 defaults less the three cleared memory entries leave 21; the other five are entries
    // the defaults had left null and the holders filled.
    EXPECT_EQ(FilledSlots(), 26);
    EXPECT_TRUE(asserts.reports.empty());
}

}  // namespace
