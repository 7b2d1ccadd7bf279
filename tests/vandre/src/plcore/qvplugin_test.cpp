/*
 * Registers extensions on a registry, runs their callbacks on raw object memory and checks
 * offsets, sizes, call order and errors. The callbacks are plain functions, so they log into the
 * global calls list and take their orders from failingOffset and rightsAnswer. Open picks the
 * allocator and opens memory before the registry module; a test then registers extensions, sizes
 * an object from currentSize and initialises it. TearDown closes the modules in reverse. Expected
 * numbers depend on test::kReportsChecks, since a checking build puts a 4-byte guard word on both
 * sides of an extension's data.
 */
#include "vandre/src/plcore/qvplugin.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "tests/vandre/qvdoubles.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvengine.h"

namespace {

// What the callbacks were called with: kind ('c', 'd', 'y' copy) and offset.
struct Call {
    char kind;
    int32_t offset;
    bool operator==(const Call& other) const { return kind == other.kind && offset == other.offset; }
};
std::vector<Call> calls;
// No extension sits at -1, so by default no constructor fails.
int32_t failingOffset = -1;

void* Construct(void* object, int32_t offset, int32_t /*size*/) {
    // Logged before the answer is chosen, so a failing constructor still shows up in calls.
    calls.push_back({'c', offset});
    return offset == failingOffset ? nullptr : object;
}
void* Destruct(void* object, int32_t offset, int32_t /*size*/) {
    calls.push_back({'d', offset});
    return object;
}
void* Copy(void* dst, const void* src, int32_t offset, int32_t size) {
    calls.push_back({'y', offset});
    std::memcpy(static_cast<unsigned char*>(dst) + offset,
                static_cast<const unsigned char*>(src) + offset, static_cast<size_t>(size));
    return dst;
}

class QvPluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        failingOffset = -1;
        // Reading the error also clears it, so one left by an earlier test can't be taken for this
        // test's.
        QvError pending;
        QvErrorGet(&pending);
    }

    // Alloc and free are switched as a pair, and before the first allocation, so that a block goes
    // back to the allocator it came from. The registry opens last because its entries come from
    // the memory module. The flag is set once both opens succeed, as a failed ASSERT returns from
    // here.
    void Open(bool freeLists = true) {
        QVSRCGLOBAL(objectAlloc) = freeLists ? _qvFreeListAllocReal : MallocWrapper;
        QVSRCGLOBAL(objectFree) = freeLists ? _qvFreeListFreeReal : FreeWrapper;
        _qvFreeListEnable(freeLists);
        ASSERT_TRUE(_qvMemoryOpen(&memory.table));
        ASSERT_TRUE(_qvPluginRegistryOpen());
        opened = true;
    }

    void TearDown() override {
        if (opened) {
            _qvPluginRegistryClose();
            _qvMemoryClose();
        }
        // These globals outlive the fixture, so a run without free lists must put the free-list
        // functions back for the next test.
        QVSRCGLOBAL(objectAlloc) = _qvFreeListAllocReal;
        QVSRCGLOBAL(objectFree) = _qvFreeListFreeReal;
        _qvFreeListEnable(true);
    }

    static int32_t PendingError() {
        QvError error;
        QvErrorGet(&error);
        return error.errorCode;
    }

    // Object memory of the registry's current size, pointer-aligned.
    static std::vector<uint64_t> Object(const QvPluginRegistry& registry) {
        // Rounds up to whole 8-byte units: 116 bytes give (116 + 7) / 8 = 15 units, or 120 bytes.
        return std::vector<uint64_t>((registry.currentSize + 7) / 8, 0);
    }

    test::RecordingEngineDebugHandler debug;
    test::RecordingMemoryTable memory;
    // A member, so it still exists when TearDown closes the module, which writes to it. The size
    // 100 is no multiple of 8, so alignment shows in the offsets.
    QvPluginRegistry registry = QVPLUGINREGISTRY(100);
    bool opened = false;
};

TEST(QvObject, HeaderIsFourBytesThenTheParent) {
    EXPECT_EQ(offsetof(QvObject, type), 0u);
    EXPECT_EQ(offsetof(QvObject, subType), 1u);
    EXPECT_EQ(offsetof(QvObject, flags), 2u);
    EXPECT_EQ(offsetof(QvObject, privateFlags), 3u);
    EXPECT_EQ(offsetof(QvObject, parent), alignof(void*));
    EXPECT_EQ(sizeof(QvObject), 2 * sizeof(void*));
    const QvObject object = {4, 0, 0, 0x21, nullptr};
    EXPECT_EQ(qvObjectGetPrivateFlags(&object), 0x21);
}

TEST_F(QvPluginTest, ExtensionsAreAppendedOnPointerBoundaries) {
    Open();
    if constexpr (test::kReportsChecks) {
        // A word, the data rounded up to 4 bytes, a word.
        EXPECT_EQ(_qvPluginRegistryAddPlugin(&registry, 5, 0x101, nullptr, nullptr, nullptr), 104);
        // The guard word takes 100 to 104, the 5 bytes round up to 8 and reach 112, and the second
        // word ends at 116.
        EXPECT_EQ(registry.currentSize, 116);
        // A bare extension still takes its two words.
        EXPECT_EQ(_qvPluginRegistryAddPlugin(&registry, 0, 0x102, nullptr, nullptr, nullptr), 120);
        EXPECT_EQ(registry.currentSize, 124);
        EXPECT_EQ(_qvPluginRegistryAddPlugin(&registry, 4, 0x103, nullptr, nullptr, nullptr), 128);
        EXPECT_EQ(registry.currentSize, 136);
        // From 136 the data starts at 144, with padding before the leading word.
        EXPECT_EQ(_qvPluginRegistryAddPlugin(&registry, 8, 0x104, nullptr, nullptr, nullptr), 144);
        // Rounding 136 + 4 up to a multiple of 8 gives 144, so the leading word sits at 140, right
        // against the data, and 136 to 140 is unused. Data and trailing word end at 144 + 8 + 4 =
        // 156.
        EXPECT_EQ(registry.currentSize, 156);
    } else {
        EXPECT_EQ(_qvPluginRegistryAddPlugin(&registry, 5, 0x101, nullptr, nullptr, nullptr), 104);
        // Without guard words 100 is padded to 104, and 5 bytes rounded to 8 end at 112.
        EXPECT_EQ(registry.currentSize, 112);
    }
    for (const QvPluginRegEntry* entry = registry.firstEntry; entry; entry = entry->next)
        EXPECT_EQ(entry->offset % static_cast<int32_t>(sizeof(void*)), 0) << entry->pluginId;
    EXPECT_EQ(_qvPluginRegistryGetPluginOffset(&registry, 0x101), 104);
    EXPECT_EQ(_qvPluginRegistryGetPluginOffset(&registry, 0x999), -1);
}

TEST_F(QvPluginTest, DuplicateIdKeepsTheFirstRegistration) {
    Open();
    const int32_t first = _qvPluginRegistryAddPlugin(&registry, 4, 0x40C, nullptr, nullptr, nullptr);
    const int32_t size = registry.currentSize;
    // The repeat asks for 64 bytes, yet gets the first offset back and adds no room. The return
    // value looks like success, so the pending error is what tells the caller.
    EXPECT_EQ(_qvPluginRegistryAddPlugin(&registry, 64, 0x40C, nullptr, nullptr, nullptr), first);
    EXPECT_EQ(registry.currentSize, size);
    EXPECT_EQ(PendingError(), E_QV_PLUGININIT);
    if constexpr (test::kReportsChecks) {
        const std::vector<std::string> messages = debug.TextsOf(qvDEBUGMESSAGE);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("Plugin ,Vendor ID = 0x04, Object ID = 0x0c, already registered.\n"),
                  std::string::npos);
        EXPECT_EQ(debug.TextsOf(qvDEBUGERROR).size(), 1u);
    }
}

TEST_F(QvPluginTest, SizeLimitsAndBadSizesAreRefused) {
    Open();
    EXPECT_TRUE(_qvPluginRegistrySetStaticPluginsSize(&registry, 16));
    EXPECT_EQ(registry.maximumSize, 116);
    EXPECT_EQ(registry.staticSizeSet, 1);
    // The words (or, without them, the padding up to 104) take their share.
    const int32_t fits = test::kReportsChecks ? 8 : 12;
    EXPECT_EQ(_qvPluginRegistryAddPlugin(&registry, fits + 1, 0x1, nullptr, nullptr, nullptr), -1);
    EXPECT_GE(_qvPluginRegistryAddPlugin(&registry, fits, 0x1, nullptr, nullptr, nullptr), 0);
    EXPECT_FALSE(_qvPluginRegistrySetStaticPluginsSize(&registry, 16));

    // A negative size or one that overflows the object's size is refused.
    QvPluginRegistry other = QVPLUGINREGISTRY(100);
    EXPECT_EQ(_qvPluginRegistryAddPlugin(&other, -4, 0x2, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(_qvPluginRegistryAddPlugin(&other, INT32_MAX, 0x2, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(other.currentSize, 100);
    EXPECT_EQ(other.firstEntry, nullptr);
    // The negative size trips the one assert; running out of room or overflowing is refused
    // without one.
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(debug.TextsOf(qvDEBUGASSERT).size(), 1u);  // "size >= 0"
    }
}

TEST_F(QvPluginTest, RegistrationNeedsTheModule) {
    // Open was not called, so opened is still false and TearDown closes nothing.
    EXPECT_EQ(_qvPluginRegistryAddPlugin(&registry, 4, 0x1, nullptr, nullptr, nullptr), -1);
    if constexpr (test::kReportsChecks) {
        const std::vector<std::string> asserts = debug.TextsOf(qvDEBUGASSERT);
        ASSERT_EQ(asserts.size(), 1u);
        EXPECT_NE(asserts[0].find("toolkitRegEntries"), std::string::npos);
    }
}

TEST_F(QvPluginTest, ConstructorsRunInOrderAndAFailureUnwinds) {
    Open();
    const int32_t a = _qvPluginRegistryAddPlugin(&registry, 4, 0x1, Construct, Destruct, Copy);
    const int32_t b = _qvPluginRegistryAddPlugin(&registry, 4, 0x2, Construct, Destruct, Copy);
    const int32_t c = _qvPluginRegistryAddPlugin(&registry, 4, 0x3, Construct, Destruct, Copy);
    std::vector<uint64_t> object = Object(registry);

    EXPECT_EQ(_qvPluginRegistryInitObject(&registry, object.data()), object.data());
    EXPECT_EQ(calls, (std::vector<Call>{{'c', a}, {'c', b}, {'c', c}}));
    calls.clear();
    EXPECT_EQ(_qvPluginRegistryDeInitObject(&registry, object.data()), &registry);
    EXPECT_EQ(calls, (std::vector<Call>{{'d', c}, {'d', b}, {'d', a}}));

    calls.clear();
    // The third constructor fails, so the two that succeeded are undone, newest first. The failed
    // one gets no destructor call and has to clean up after itself.
    failingOffset = c;
    EXPECT_EQ(_qvPluginRegistryInitObject(&registry, object.data()), nullptr);
    EXPECT_EQ(calls, (std::vector<Call>{{'c', a}, {'c', b}, {'c', c}, {'d', b}, {'d', a}}));
    EXPECT_TRUE(debug.TextsOf(qvDEBUGMESSAGE).empty());
}

TEST_F(QvPluginTest, CopyRunsEveryCopyFunction) {
    Open();
    const int32_t a = _qvPluginRegistryAddPlugin(&registry, 4, 0x1, nullptr, nullptr, Copy);
    // Default callbacks leave the data alone.
    const int32_t b = _qvPluginRegistryAddPlugin(&registry, 4, 0x2, nullptr, nullptr, nullptr);
    std::vector<uint64_t> source = Object(registry);
    std::vector<uint64_t> destination = Object(registry);
    // Initialising sets the guard words that a build with QVDEBUG compares when it copies, so the
    // message check at the end depends on it.
    ASSERT_TRUE(_qvPluginRegistryInitObject(&registry, source.data()));
    ASSERT_TRUE(_qvPluginRegistryInitObject(&registry, destination.data()));
    auto* src = reinterpret_cast<unsigned char*>(source.data());
    auto* dst = reinterpret_cast<unsigned char*>(destination.data());
    std::memcpy(src + a, "abcd", 4);
    std::memcpy(src + b, "wxyz", 4);

    EXPECT_EQ(_qvPluginRegistryCopyObject(&registry, dst, src), &registry);
    EXPECT_EQ(calls, (std::vector<Call>{{'y', a}}));
    EXPECT_EQ(std::memcmp(dst + a, "abcd", 4), 0);
    // Without a copy function the registry doesn't move the bytes itself, and the destination
    // keeps its zeros.
    EXPECT_NE(std::memcmp(dst + b, "wxyz", 4), 0);
    EXPECT_TRUE(debug.TextsOf(qvDEBUGMESSAGE).empty());
}

#if QVDEBUG
TEST_F(QvPluginTest, OverrunPluginMemoryIsReported) {
    Open();
    const int32_t a = _qvPluginRegistryAddPlugin(&registry, 6, 0x1, nullptr, nullptr, nullptr);
    std::vector<uint64_t> object = Object(registry);
    auto* bytes = reinterpret_cast<unsigned char*>(object.data());
    ASSERT_TRUE(_qvPluginRegistryInitObject(&registry, bytes));

    uint32_t leading;
    uint32_t trailing;
    std::memcpy(&leading, bytes + a - 4, 4);
    // The 6 bytes round up to 8, which puts the trailing word at a + 8. Writing a byte or two too
    // many stays inside that rounding and leaves both words intact.
    std::memcpy(&trailing, bytes + a + 8, 4);
    EXPECT_EQ(leading, qvPLUGINVALIDATIONCODE);
    EXPECT_EQ(trailing, qvPLUGINVALIDATIONCODE);
    EXPECT_TRUE(_qvPluginRegistryValidateObject(&registry, bytes));

    // Writing 9 bytes into a 6-byte extension reaches the trailing word.
    std::memset(bytes + a, 0x55, 9);
    EXPECT_FALSE(_qvPluginRegistryValidateObject(&registry, bytes));
    std::vector<uint64_t> copy = Object(registry);
    ASSERT_TRUE(_qvPluginRegistryInitObject(&registry, copy.data()));
    _qvPluginRegistryCopyObject(&registry, copy.data(), bytes);
    _qvPluginRegistryDeInitObject(&registry, bytes);

    // Copying checks the source before and after the copy callbacks, and destruction checks once
    // more, hence three messages in this order.
    const std::vector<std::string> messages = debug.TextsOf(qvDEBUGMESSAGE);
    const std::vector<std::string> expected = {
        "Source object plugin memory is corrupt at copy",
        "Source object plugin memory has become corrupt during copy",
        "Object plugin memory is corrupt at destruction",
    };
    ASSERT_EQ(messages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NE(messages[i].find(expected[i]), std::string::npos) << messages[i];
}
#endif

// Answering 4 less than the registered size keeps the size written apart from the size in memory:
// 24 gives 20, and 4 gives 0.
int32_t SizeOf(const void* /*object*/, int32_t /*offset*/, int32_t size) { return size - 4; }
bool rightsAnswer = false;
bool Rights(void* /*object*/, int32_t /*offset*/, int32_t /*size*/, uint32_t extraData) {
    return rightsAnswer && extraData == 7;
}

TEST_F(QvPluginTest, StreamCallbacksSizesAndRights) {
    Open();
    _qvPluginRegistryAddPlugin(&registry, 4, 0x1, nullptr, nullptr, nullptr);  // writes 0 bytes
    _qvPluginRegistryAddPlugin(&registry, 24, 0x2, nullptr, nullptr, nullptr);  // writes 20
    _qvPluginRegistryAddPlugin(&registry, 0, 0x3, nullptr, nullptr, nullptr);   // no size function
    EXPECT_EQ(_qvPluginRegistryAddPluginStream(&registry, 0x1, nullptr, nullptr, SizeOf),
              _qvPluginRegistryGetPluginOffset(&registry, 0x1));
    EXPECT_GE(_qvPluginRegistryAddPluginStream(&registry, 0x2, nullptr, nullptr, SizeOf), 0);
    EXPECT_EQ(_qvPluginRegistryAddPluginStream(&registry, 0x9, nullptr, nullptr, SizeOf), -1);
    EXPECT_EQ(_qvPluginRegistryAddPlgnStrmlwysCB(&registry, 0x9, nullptr), -1);

    std::vector<uint64_t> object = Object(registry);
    ASSERT_TRUE(_qvPluginRegistryInitObject(&registry, object.data()));
    // An extension with data costs its size plus a 12-byte sub-chunk header. 0x1 answers 0 and 0x3
    // has no size function, so neither adds anything, not even a header.
    EXPECT_EQ(_qvPluginRegistryGetSize(&registry, object.data()), 20 + 12);

    // No rights callback is attached yet. Null stands alike for a missing callback, a callback
    // that answers false and an unknown id; the registry pointer stands for a granted right.
    EXPECT_EQ(_qvPluginRegistryInvokeRights(&registry, 0x2, object.data(), 7), nullptr);
    EXPECT_EQ(_qvPluginRegistryAddPlgnStrmRightsCB(&registry, 0x2, Rights),
              _qvPluginRegistryGetPluginOffset(&registry, 0x2));
    EXPECT_EQ(_qvPluginRegistryInvokeRights(&registry, 0x2, object.data(), 7), nullptr);
    rightsAnswer = true;
    EXPECT_EQ(_qvPluginRegistryInvokeRights(&registry, 0x2, object.data(), 7), &registry);
    EXPECT_EQ(_qvPluginRegistryInvokeRights(&registry, 0x9, object.data(), 7), nullptr);
    // SetUp doesn't reset this global, so the test does.
    rightsAnswer = false;
}

// Close forgets every registration and gives back every entry, with free
// lists on and off.
class QvPluginCloseTest : public QvPluginTest, public ::testing::WithParamInterface<bool> {};

TEST_P(QvPluginCloseTest, CloseForgetsEveryRegistration) {
    Open(GetParam());
    // Two registries take turns, odd ids in one and even ids in the other, so the close has to
    // find and reset both.
    QvPluginRegistry other = QVPLUGINREGISTRY(40);
    for (uint32_t id = 1; id <= 70; ++id)  // more than one block of entries
        ASSERT_GE(_qvPluginRegistryAddPlugin(id % 2 ? &registry : &other, 4, id, nullptr, nullptr,
                                             nullptr),
                  0);

    // Counted before the close, so the hint check further down covers what opening and registering
    // allocated and nothing later.
    const size_t registrations = memory.allocations.size();
    EXPECT_TRUE(_qvPluginRegistryClose());
    EXPECT_EQ(registry.currentSize, 100);
    EXPECT_EQ(registry.firstEntry, nullptr);
    EXPECT_EQ(registry.lastEntry, nullptr);
    EXPECT_EQ(other.currentSize, 40);
    EXPECT_EQ(other.firstEntry, nullptr);
    _qvMemoryClose();
    // Memory is closed above, ahead of the leak check, and clearing the flag keeps TearDown from
    // closing twice.
    opened = false;
    EXPECT_TRUE(memory.live.empty());

    // Every entry (and, without free lists, the list of registries) came
    // from the engine's memory with the engine's hint.
    ASSERT_GT(registrations, 0u);
    for (size_t i = 0; i < registrations; ++i)
        EXPECT_EQ(memory.allocations[i].hint, qvMEMHINTENGINE) << i;
}

INSTANTIATE_TEST_SUITE_P(FreeLists, QvPluginCloseTest, ::testing::Bool());

}  // namespace
