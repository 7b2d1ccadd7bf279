/*
 * Checks the registry that maps type names to resource handlers, the list of live handlers, and
 * the helper that reads stream data into allocated memory. Registering a name and constructing a
 * handler are separate things: lookup goes through a hash table of names, while the Init and
 * Shutdown hooks walk a list that constructors and destructors maintain. Both are shared by the
 * whole process, so each test takes out the names it put in. The stream tests pair a small memory
 * stream with an allocator that counts references and blocks, which makes ownership visible.
 */
#include "framework/core/resourcemanager/resourcehandler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstreamfixture.h"
#include "vandre/src/qvstream.h"

namespace {

// The least a handler needs to be constructed and registered. The registry tests never load
// through it, so Load may return null.
class TestHandler : public CResourceHandler {
public:
    void* Load(const char*, const char*, const char*, QvStream*, uint32_t, uint32_t*) override {
        return nullptr;
    }
    bool Unload(const char*, void*) override { return true; }
};

// What each report says: the message, which for a bare check is its expression.
std::vector<std::string> Expressions(const test::RecordingAssertHandler& handler) {
    std::vector<std::string> out;
    for (const test::RecordedAssert& report : handler.reports) out.push_back(report.message);
    return out;
}

// This and the next text must match the registry's own source word for word, because a bare check
// reports its expression. Rewording either check there means changing it here.
const char* const kAddFailed =
    "GetCResourceHandlerHash().Add(CommonHash(pTypeName), this) == CResourceHandlerHash::ADD_OK";
const char* const kRemoveFailed =
    "GetCResourceHandlerHash().Remove(CommonHash(pTypeName)) == CResourceHandlerHash::REM_OK";

TEST(ResourceHandlerRegistry, TypeNamesAreFoundWithoutRegardToCase) {
    test::RecordingAssertHandler asserts;
    TestHandler text;
    EXPECT_TRUE(text.Register("TEXT"));
    // Both spellings reach the same entry, while a longer name that merely starts alike does not.
    EXPECT_EQ(CResourceHandler::FindHandler("TEXT"), &text);
    EXPECT_EQ(CResourceHandler::FindHandler("text"), &text);
    EXPECT_EQ(CResourceHandler::FindHandler("TEXTS"), nullptr);
    EXPECT_EQ(CResourceHandler::FindHandler("never"), nullptr);
    EXPECT_TRUE(text.Unregister("Text"));
    EXPECT_EQ(CResourceHandler::FindHandler("TEXT"), nullptr);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST(ResourceHandlerRegistry, ASecondRegistrationAssertsAndTheFirstKeepsTheType) {
    test::RecordingAssertHandler asserts;
    TestHandler first;
    TestHandler second;
    first.Register("TEXT");
    EXPECT_FALSE(second.Register("TEXT"));
    // Being the current owner makes no difference: the name is taken, so this asserts as well and
    // the list below holds the message twice.
    EXPECT_FALSE(first.Register("text"));  // the same handler again
    EXPECT_EQ(Expressions(asserts), test::Reported({kAddFailed, kAddFailed}));
    EXPECT_EQ(CResourceHandler::FindHandler("TEXT"), &first);

    asserts.reports.clear();
    first.Unregister("TEXT");
    // A missing name asserts but still returns true, so the result does not tell whether anything
    // was removed.
    EXPECT_TRUE(first.Unregister("TEXT"));  // no longer there
    EXPECT_EQ(Expressions(asserts), test::Reported({kRemoveFailed}));
    EXPECT_EQ(CResourceHandler::FindHandler("TEXT"), nullptr);
}

TEST(ResourceHandlerRegistry, AHandlerOfNineTypesIsFoundUnderEach) {
    test::RecordingAssertHandler asserts;
    // More than one name may point to a single handler, but each has to be unregistered
    // separately.
    const char* const names[] = {"qvID_WORLD",   "qvID_TEXDICTIONARY",   "qvID_ATOMIC",
                                 "qvID_HANIMANIMATION", "qvID_2DMAESTRO", "qvID_2DFONT",
                                 "qvID_PITEXDICTIONARY", "qvID_MTEFFECTDICT", "qvID_ITXD"};
    TestHandler graphics;
    for (const char* name : names) graphics.Register(name);
    for (const char* name : names) EXPECT_EQ(CResourceHandler::FindHandler(name), &graphics) << name;
    for (const char* name : names) graphics.Unregister(name);
    for (const char* name : names) EXPECT_EQ(CResourceHandler::FindHandler(name), nullptr) << name;
    EXPECT_TRUE(asserts.reports.empty());
    // Holds only if no other test in the process has left a name behind.
    EXPECT_TRUE(GetCResourceHandlerHash().IsEmpty());
}

// Logs "name.Init" / "name.Shutdown" into a shared text.
class HookHandler : public TestHandler {
public:
    HookHandler(std::string name, std::string* log) : m_name(std::move(name)), m_log(log) {}
    void Init() override { *m_log += m_name + ".Init "; }
    void Shutdown() override { *m_log += m_name + ".Shutdown "; }

private:
    std::string m_name;
    std::string* m_log;
};

TEST(ResourceHandlerRegistry, InitAllAndShutdownAllReachEveryHandlerInConstructionOrder) {
    std::string log;
    HookHandler a("a", &log);
    // With no type name it is absent from the hash table, so its entries in the log prove that the
    // hooks walk the list of constructed handlers.
    HookHandler unnamed("b", &log);  // registers no type name
    HookHandler c("c", &log);
    ASSERT_TRUE(a.Register("AAA"));
    ASSERT_TRUE(c.Register("CCC"));
    CResourceHandler::InitAll();
    CResourceHandler::ShutdownAll();
    // Shutdown runs in the same order as Init, not in reverse.
    EXPECT_EQ(log, "a.Init b.Init c.Init a.Shutdown b.Shutdown c.Shutdown ");
    a.Unregister("AAA");
    c.Unregister("CCC");
}

TEST(ResourceHandlerRegistry, TheListKeepsLiveHandlersInConstructionOrder) {
    // Handlers constructed elsewhere may already be listed, so positions are counted from here.
    const size_t before = GetCResourceHandlerList().size();
    // On the heap, so that a can be destroyed before b and c, which a local could not be.
    auto* a = new TestHandler;
    TestHandler b;
    auto* c = new TestHandler;
    std::vector<CResourceHandler*>& list = GetCResourceHandlerList();
    ASSERT_EQ(list.size(), before + 3);
    EXPECT_EQ(list[before], a);
    EXPECT_EQ(list[before + 1], &b);
    EXPECT_EQ(list[before + 2], c);
    delete a;
    // The later entries move up without changing order: b goes from before + 1 to before, and c
    // follows it.
    ASSERT_EQ(list.size(), before + 2);
    EXPECT_EQ(list[before], &b);
    EXPECT_EQ(list[before + 1], c);
    delete c;
    EXPECT_EQ(list.size(), before + 1);
}

// Counts references and blocks, keeps the parameter record it was given, and can refuse.
class CountingAllocator : public Zu::Allocator::IAllocator {
public:
    void* Alloc(uint32_t size, Zu::Allocator::AllocParam* params) override {
        lastSize = size;
        // Without a parameter record the type becomes 0xFFFFFFFF, which cannot be mistaken for a
        // real type such as the 2 used below.
        lastParamType = params ? params->m_type : 0xFFFFFFFFu;
        lastParamValue = params ? params->m_value : 0;
        // A refused request still records its size and parameters but is not counted as a live
        // block.
        if (failAlloc) return nullptr;
        ++liveBlocks;
        return ::operator new(size);
    }
    void Free(void* block, uint32_t size) override {
        lastFreeSize = size;
        --liveBlocks;
        ::operator delete(block);
    }
    uint32_t AddRef() override { return ++refs; }
    // Just counts; reaching zero destroys nothing, since the fixture owns the allocator.
    uint32_t Release() override { return --refs; }

    uint32_t refs = 0;
    int liveBlocks = 0;
    uint32_t lastSize = 0;
    uint32_t lastParamType = 0;
    uintptr_t lastParamValue = 0;
    // Starts at a value other than 0, so a freed size of 0 is known to have been passed in.
    uint32_t lastFreeSize = 99;
    bool failAlloc = false;
};

class StreamData : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(engine.Opened());
        // Forty distinct bytes: 0, 7, 14 and so on, wrapping at 256, so the byte at index 37 is
        // 259 - 256 = 3. Reading from a wrong offset therefore shows up in a comparison.
        for (int i = 0; i < 40; ++i) source.push_back(static_cast<uint8_t>(i * 7));
        // Taken after the vector is full, because growing it could move the bytes the stream
        // reads. The vector and the block must both outlive the stream.
        block = {source.data(), static_cast<uint32_t>(source.size())};
        stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        ASSERT_NE(stream, nullptr);
    }
    void TearDown() override { EXPECT_TRUE(QvStreamClose(stream, nullptr)); }

    test::EngineStreamModules engine;
    std::vector<uint8_t> source;
    QvMemoryBlock block;
    QvStream* stream = nullptr;
    CountingAllocator allocator;
};

TEST_F(StreamData, ReadsTheGivenSizeIntoABlockFromTheRecordsAllocator) {
    uint8_t skipped[4];
    // Moves the stream on, to show that the data is read from the current position and not from
    // the start.
    ASSERT_EQ(QvStreamRead(stream, skipped, 4), 4u);
    {
        // The record takes a reference on the allocator and gives it back when it is destroyed,
        // hence the inner scope. Its data pointer stays null until GetDataFromStream has
        // allocated.
        LoadInfo info(stream, 30, &allocator, Zu::Allocator::AllocParam(2, uintptr_t{64}));
        EXPECT_EQ(allocator.refs, 1u);
        EXPECT_EQ(info.m_pData, nullptr);
        EXPECT_EQ(GetDataFromStream(info), RET_SUCCESS);
        EXPECT_EQ(allocator.lastSize, 30u);
        EXPECT_EQ(allocator.lastParamType, 2u);
        EXPECT_EQ(allocator.lastParamValue, 64u);
        ASSERT_NE(info.m_pData, nullptr);
        EXPECT_EQ(std::memcmp(info.m_pData, source.data() + 4, 30), 0);
        FreeStreamData(info.m_pData, &allocator);
        EXPECT_EQ(allocator.lastFreeSize, 0u);
    }
    EXPECT_EQ(allocator.refs, 0u);
    // The block was freed inside the scope. Had the record's destructor freed it again, this would
    // be -1.
    EXPECT_EQ(allocator.liveBlocks, 0);
}

TEST_F(StreamData, AShortStreamLeavesTheBlockInTheRecord) {
    // One byte more than the 40 the stream holds. The block is kept with what could be read, and
    // the caller has to free it as after a success.
    LoadInfo info(stream, 41, &allocator, Zu::Allocator::AllocParam());
    EXPECT_EQ(GetDataFromStream(info), RET_SHORT_READ);
    ASSERT_NE(info.m_pData, nullptr);
    EXPECT_EQ(std::memcmp(info.m_pData, source.data(), 40), 0);
    EXPECT_EQ(allocator.liveBlocks, 1);
    FreeStreamData(info.m_pData, &allocator);
}

TEST_F(StreamData, NoMemoryReadsNothing) {
    allocator.failAlloc = true;
    LoadInfo info(stream, 8, &allocator, Zu::Allocator::AllocParam());
    EXPECT_EQ(GetDataFromStream(info), RET_NO_MEMORY);
    EXPECT_EQ(info.m_pData, nullptr);
    // Preset to a value that differs from source[0], which is 0, so the check below shows that the
    // failed call did not move the stream.
    uint8_t first = 0xFF;
    EXPECT_EQ(QvStreamRead(stream, &first, 1), 1u);
    EXPECT_EQ(first, source[0]);
}

}  // namespace
