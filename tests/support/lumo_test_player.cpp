#include "tests/support/lumo_test_player.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "lumo/lumomemstats.h"
#include "lumo/lumostacks.h"
#include "lumo/lumostring.h"
#include "lumo/lumovaluepools.h"
#include "lumo/string/zustring.h"

namespace test {

namespace {

LumoTestHost* s_host = nullptr;

void* HostAlloc(uint32_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block) return nullptr;
    s_host->live[block] = size;
    s_host->liveBytes += size;
    ++s_host->allocs;
    return block;
}

void HostFreeSize(void* block, uint32_t size) {
    if (!block) return;
    auto it = s_host->live.find(block);
    if (it == s_host->live.end()) {
        ADD_FAILURE() << "host free of a block it never gave";
        return;
    }
    if (size != UINT32_MAX && size != it->second) ++s_host->sizeMismatches;
    s_host->liveBytes -= it->second;
    s_host->live.erase(it);
    ++s_host->frees;
    std::free(block);
}

void HostFree(void* block) { HostFreeSize(block, UINT32_MAX); }

void HostAssert(const char* expression, const char* file, int32_t line) {
    s_host->asserts.push_back({expression, file, line});
}

void HostPrint(const char* format, ...) {
    char text[8192];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    s_host->prints.push_back(text);
}

}  // namespace

LumoTestHost::LumoTestHost() : m_savedFuncs(gLumoFuncs) {
    s_host = this;
    gLumoFuncs = LumoFuncs{};
    gLumoFuncs.pfnMemAlloc = HostAlloc;
    gLumoFuncs.pfnMemFree = HostFree;
    gLumoFuncs.pfnMemFreeSize = HostFreeSize;
    gLumoFuncs.pfnAssertFail = HostAssert;
    gLumoFuncs.pfnDebugPrint = HostPrint;
    // Tests run without a debugger; a failed check must not stop them.
    LumoSetBreakOnAssert(0);
}

LumoTestHost::~LumoTestHost() {
    EXPECT_TRUE(live.empty()) << live.size() << " host blocks left, " << liveBytes << " bytes";
    for (auto& [block, size] : live) std::free(block);
    gLumoFuncs = m_savedFuncs;
    LumoSetBreakOnAssert(1);
    s_host = nullptr;
}

std::vector<std::string> LumoTestHost::AssertTexts() const {
    std::vector<std::string> texts;
    for (const LumoRecordedAssert& a : asserts) texts.push_back(a.expression);
    return texts;
}

std::string LumoTestHost::Printed() const {
    std::string all;
    for (const std::string& text : prints) all += text;
    return all;
}

void LumoTestHost::ClearRecords() {
    asserts.clear();
    prints.clear();
}

LumoTestPlayer::LumoTestPlayer(const LumoInitParms& initParms, bool start, uint32_t pageSize)
    : parms(initParms), m_pageSize(pageSize) {
    if (start) Start();
}

LumoTestPlayer::~LumoTestPlayer() {
    if (m_started) Stop();
}

void LumoTestPlayer::Start() {
    gLumoMemStats.Reset();
    gLumoFrameMemStats.Reset();
    LumoAllocatorInit(m_pageSize, m_pageSize, m_pageSize, m_pageSize);
    LumoSetCoreInitialized(true);
    ZuString::StaticInit();
    gpReleaseAtEndVector = new LumoValueVector(static_cast<uint32_t>(parms.iNewValueListSize));
    gLumoActionInterpreter.InitStacks(parms);
    m_started = true;
}

void LumoTestPlayer::Flush() {
    if (gpReleaseAtEndVector) gpReleaseAtEndVector->ReleaseAll();
}

void LumoTestPlayer::Stop() {
    m_started = false;
    gLumoActionInterpreter.ClearThrownValue();
    gLumoActionInterpreter.stack.PopNIfAny(gLumoActionInterpreter.stack.GetSize());
    for (_LumoValuePtrStack* s : {&gLumoActionInterpreter.thisStack, &gLumoActionInterpreter.contextStack,
                                  &gLumoActionInterpreter.withStack})
        s->Empty();
    while (gLumoActionInterpreter.debugStack.GetSize() > 0) gLumoActionInterpreter.debugStack.Pop();
    Flush();
    ZuString::StaticShutdown();
    delete gpReleaseAtEndVector;
    gpReleaseAtEndVector = nullptr;
    gLumoActionInterpreter.ShutdownStacks();
    DrainBooleanPool();
    DrainIntegerPool();
    DrainFloatPool();
    DrainStringPool();
    LumoSetCoreInitialized(false);
    LumoAllocatorShutdown();
}

}  // namespace test
