#include "lumo/lumoplayer.h"

#include <gtest/gtest.h>

#include <string>

#include "lumo/dogmaallocator.h"
#include "lumo/lumomemstats.h"
#include "tests/lumo/lumotestvalues.h"

namespace {

using test::LumoTestHost;
using test::TestPrimitive;

TEST(LumoPlayerTest, CallbackTableHasTheSlotsInOrderAndRequiresThirtyTwo) {
    int required = 0;
    for (uint32_t i = 0; i < LUMO_NUM_FUNC_SLOTS; ++i) {
        EXPECT_EQ(gLumoFuncSlots[i].offset, i * sizeof(void*));
        required += gLumoFuncSlots[i].required;
    }
    EXPECT_EQ(required, 32);
    EXPECT_STREQ(gLumoFuncSlots[39].expression, "gLumoFuncs.pfnUndefinedVariable");
    EXPECT_STREQ(gLumoFuncSlots[36].expression, "gLumoFuncs.pfnGetDateTime");

    LumoTestHost host;  // memory, assert and print only
    gLumoFuncs.pfnMemFreeSize = nullptr;
    EXPECT_FALSE(LumoCheckFuncs());
    ASSERT_EQ(host.asserts.size(), test::Reported(32 - 4));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(host.asserts[0].expression, "gLumoFuncs.pfnSetBackgroundColour");
    }
    ASSERT_NE(gLumoFuncs.pfnMemFreeSize, nullptr);  // defaulted to pfnMemFree
    void* block = gLumoFuncs.pfnMemAlloc(10);
    gLumoFuncs.pfnMemFreeSize(block, 999);
    EXPECT_TRUE(host.live.empty());
}

TEST(LumoPlayerTest, InitParmsDefaults) {
    const LumoInitParms parms;
    const int32_t expected[] = {512, 512, 64, 256, 64, 256, 384, 64, 384, 32, 256, 1024, 128, 8};
    const int32_t actual[] = {parms.iButtonSetSize, parms.iInputSetSize, parms.iListenerSetSize,
                              parms.iActionPoolSize, parms.iMaxIntervalTimers, parms.iMaxButtonInstances,
                              parms.iMaxNewMovieClips, parms.iMaxQueuedInputs, parms.iValueStackSize,
                              parms.iFrameStackSize, parms.iNewValueListSize, parms.iStringPoolSize,
                              parms.iRegArraySize, parms.iMaxZombies};
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), std::begin(actual)));
    EXPECT_EQ(parms.bReserved, 0);
    EXPECT_EQ(parms.bDumpZombieReferences, 0);
}

TEST(LumoPlayerTest, ShutdownReportsBothPools) {
    LumoTestHost host;
    LumoAllocatorInit(16384, 16384, 16384, 16384);
    void* kept = gpNonGCPoolManager->Allocate(20);  // 28 bytes: class 32
    void* freed = gpNonGCPoolManager->Allocate(4);  // class 16
    gpNonGCPoolManager->Deallocate(freed, 4);
    LumoAllocatorShutdown();
    (void)kept;  // the pages go with the manager
    const std::string expected =
        "--+-Lumo NonGC Items Pool Shutdown\n"
        "  +- Items In Free Lists:0x1\n"
        "  +- Items Allocated    :0x1   <-- !Warning! Shutting down with items allocated!!!\n"
        "  +- Bytes Allocated    :0x20\n"
        "  +- Bytes In Free Lists:0x10\n"
        "  +- Total Bytes Used   :0x30\n"
        "--+-Lumo Garbage Collected Items Pool Shutdown\n"
        "  +- Items In Free Lists:0x0\n"
        "  +- Bytes In Free Lists:0x0\n"
        "  +- Total Bytes Used   :0x0\n";
    EXPECT_EQ(host.Printed(), expected);
    EXPECT_TRUE(host.asserts.empty());
    EXPECT_EQ(gpNonGCPoolManager, nullptr);
}

TEST(LumoPlayerTest, AllocatorOrderAgainstTheCore) {
    LumoTestHost host;
    LumoSetCoreInitialized(true);
    LumoAllocatorInit(16384, 16384, 16384, 16384);
    EXPECT_EQ(gpNonGCPoolManager, nullptr);
    LumoSetCoreInitialized(false);
    LumoAllocatorInit(16384, 16384, 16384, 16384);
    LumoSetCoreInitialized(true);
    LumoAllocatorShutdown();
    EXPECT_NE(gpNonGCPoolManager, nullptr);
    LumoSetCoreInitialized(false);
    LumoAllocatorShutdown();
    EXPECT_EQ(host.AssertTexts(), test::Reported({"Lumo Allocator must be initialized before Lumo Core!",
                                                            "Lumo Allocator must be shutdown after Lumo Core!"}));
}

TEST(LumoPlayerTest, DebugPrintIsCutAt4095Characters) {
    LumoTestHost host;
    const std::string text(5000, 'x');
    LumoDebugPrintf(3, "%s", text.c_str());
    ASSERT_EQ(host.prints.size(), 1u);
    EXPECT_EQ(host.prints[0], std::string(4095, 'x'));
    host.prints.clear();
    LumoDebugPrintf(0, "%d-%s", 7, "ok");
    EXPECT_EQ(host.prints, std::vector<std::string>{"7-ok"});
}

TEST(LumoPlayerTest, SizedBlocksReadTheirSizeBack) {
    test::LumoTestPlayer player;
    const LumoMemStats before = gLumoMemStats;
    void* small = LumoAllocSized(24);
    void* large = LumoAllocSized(4000);
    LumoFreeSized(small);
    LumoFreeSized(large);
    EXPECT_EQ(gLumoMemStats.mnAllocBytes - before.mnAllocBytes, 4024u);
    EXPECT_EQ(gLumoMemStats.mnFreeBytes - before.mnFreeBytes, 4024u);
    LumoFreeSized(small);  // a second free
    EXPECT_EQ(player.AssertTexts(), test::Reported({"Buffer Deallocated with the wrong Size!!!!"}));
}

TEST(LumoPlayerTest, AtofReadsLikeTheLibrary) {
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {{"  3.5e2xyz", 350.0}, {"-0.25", -0.25}, {"abc", 0.0}, {"", 0.0}, {"\t\n12", 12.0}};
    for (const Case& c : cases) EXPECT_EQ(LumoAtof(c.text), c.value) << c.text;
}

class LumoKindTableTest : public test::LumoValueTest {};

TEST_F(LumoKindTableTest, NamesAndSizesByKind) {
    struct Case {
        uint32_t kind;
        const char* name;
    };
    const Case cases[] = {{LumoVFT_xxx, "xxx"}, {LumoVFT_StringValue, "String"}, {LumoVFT_Extern, "Extern"},
                          {LumoVFT_CharLevelInst, "CharLevelInst"}, {LumoVFT_Mouse, "Mouse"},
                          {LumoVFT_StringObject, "StringObject"}, {LumoVFT_DisplayListHead, "DisplayListHead"}};
    TestPrimitive* value = new TestPrimitive(LumoVFT_Integer);
    for (const Case& c : cases) {
        value->mValueBitfield.mnVtblIndex = c.kind;
        EXPECT_STREQ(LumoGetTypeName(value), c.name);
    }
    EXPECT_TRUE(player.asserts.empty());
    value->mValueBitfield.mnVtblIndex = 50;
    EXPECT_STREQ(LumoGetTypeName(value), "INVALID");
    EXPECT_EQ(LumoGetSizeOfLumoValue(value), 0u);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"eType < LumoVFT_NumVFTs", "eType < LumoVFT_NumVFTs"}));
    value->mValueBitfield.mnVtblIndex = LumoVFT_Integer;
    EXPECT_EQ(LumoGetSizeOfLumoValue(value), 24u);  // header and the payload word
    DestroyNow(value);
}

}  // namespace
