/*
 * Drives the dictionary toolkit with a made-up entry type whose callbacks count references and can
 * be told to fail. Each test creates dictionaries through one schema, fills, searches, writes or
 * reads them, and then looks at the reference counts, the list order and the schema's list of
 * dictionaries. Chunks are produced either by the toolkit's own writer or by hand, the latter to
 * give counts, sizes and versions that the writer would not. The callbacks share file-level state
 * that SetUp resets, and TearDown destroys the remaining dictionaries before it closes the schema.
 */
#include "vandre/tool/dict/qzdict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/vandre/qzanimfixture.h"
#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/plcore/qvslist.h"
#include "vandre/src/qvchunk.h"

namespace {

constexpr uint32_t dictChunk = 0x2B;
constexpr uint32_t entryChunk = 0x7D;
constexpr uint32_t nameBytes = 8;

// A named entry with a reference count; its chunk payload is its name in 8 bytes.
struct Entry {
    std::string name;
    // Starts at 1 for whoever created the entry; a dictionary that adds it holds another.
    int refs = 1;
};

// Owns the entries for the whole test. Destroy only lowers a count, so an entry at 0 can still be
// inspected, and the unique_ptr keeps its address fixed while the vector grows.
std::vector<std::unique_ptr<Entry>> pool;
int readsLeft = -1;  // reads that succeed before one fails; negative: all
int oldReads = 0;

Entry* NewEntry(const std::string& name) {
    pool.push_back(std::make_unique<Entry>(Entry{name, 1}));
    return pool.back().get();
}

void* AddRef(void* entry) {
    ++static_cast<Entry*>(entry)->refs;
    return entry;
}

void* Destroy(void* entry) {
    --static_cast<Entry*>(entry)->refs;
    return entry;
}

const char* Name(void* entry) { return static_cast<Entry*>(entry)->name.c_str(); }

// The payload alone; the 12 bytes of the entry's chunk header are added by the dictionary's own
// size calculation.
int32_t Size(void*) { return nameBytes; }

// Reads just the payload, so the stream must already be past the entry's chunk header. The new
// entry carries one reference, which passes to the dictionary being read.
void* Read(QvStream* stream) {
    if (readsLeft == 0) return nullptr;
    if (readsLeft > 0) --readsLeft;
    // One byte more than the payload and zeroed, so that a name filling all 8 bytes is still
    // terminated.
    char name[nameBytes + 1] = {};
    if (QvStreamRead(stream, name, nameBytes) != nameBytes) return nullptr;
    return NewEntry(name);
}

// Unlike Read, this handles the chunk header as well, giving 12 + 8 = 20 bytes an entry. Shorter
// names are padded with zeros and longer ones are cut to 8 bytes.
void* Write(void* entry, QvStream* stream) {
    char name[nameBytes] = {};
    const std::string& text = static_cast<Entry*>(entry)->name;
    std::memcpy(name, text.data(), std::min<size_t>(text.size(), nameBytes));
    if (_qvStreamWriteVersionedChunkHeader(stream, entryChunk, nameBytes, qvLIBRARYCURRENTVERSION,
                                           qvLIBRARYBUILDNUMBER) == nullptr ||
        QvStreamWrite(stream, name, nameBytes) == nullptr)
        return nullptr;
    return entry;
}

// Counts its calls and returns null, so a test has to look at oldReads to tell this result from a
// refusal without any old reader.
QzDict* ReadOld(QvStream*) {
    ++oldReads;
    return nullptr;
}

// Fixture with one schema for the tests to share. A dictionary left behind by a test is cleaned up
// here, but only if it is registered with this schema.
class QzDictTest : public test::AnimEngineTest {
protected:
    void SetUp() override {
        AnimEngineTest::SetUp();
        pool.clear();
        readsLeft = -1;
        oldReads = 0;
        // 0x36000 is the layout version that STRUCT chunks are measured against. No old reader is
        // installed at this point.
        schema = QzDictSchema{"UVAnim", dictChunk, entryChunk, 0x36000, nullptr, nullptr, AddRef,
                              Destroy, Name, Size, Read, nullptr, Write};
        ASSERT_EQ(QzDictSchemaInit(&schema), &schema);
    }

    void TearDown() override {
        // Destroying a dictionary takes it off the list, so entry 0 is a new one each time round
        // and the loop ends. It has to run before the schema is closed, since closing leaves
        // registered dictionaries alone.
        while (_qvSListGetNumEntries(schema.dictionaries) > 0)
            QzDictDestroy(*static_cast<QzDict**>(_qvSListGetEntry(schema.dictionaries, 0)));
        QzDictSchemaDestruct(&schema);
        // A negative count means that a dictionary released a reference it did not hold.
        for (const auto& entry : pool) EXPECT_GE(entry->refs, 0) << entry->name;
        AnimEngineTest::TearDown();
    }

    // The entries' names in list order.
    static std::string Names(QzDict* dict) {
        std::string names;
        QzDictForAllEntries(
            dict,
            [](void* entry, void* data) -> void* {
                *static_cast<std::string*>(data) += Name(entry);
                return entry;
            },
            &names);
        return names;
    }

    QzDict* Filled(const std::vector<Entry*>& entries) {
        QzDict* dict = QzDictSchemaCreateDict(&schema);
        for (Entry* entry : entries) EXPECT_EQ(QzDictAddEntry(dict, entry), dict);
        return dict;
    }

    std::vector<uint8_t> ChunkOf(QzDict* dict) {
        return Written([&](QvStream* s) { EXPECT_EQ(QzDictStreamWrite(dict, s), dict); });
    }

    QzDict* ReadDict(const std::vector<uint8_t>& bytes) {
        // The schema's reader expects the stream to be just past the dictionary chunk's header,
        // which the search arranges. Null can therefore mean no such chunk as well as a failed
        // read.
        return ReadFrom(bytes, [&](QvStream* s) -> QzDict* {
            if (!QvStreamFindChunk(s, dictChunk, nullptr, nullptr)) return nullptr;
            return QzDictSchemaStreamReadDict(&schema, s);
        });
    }

    // A dictionary chunk built by hand: its STRUCT payload and entry names.
    std::vector<uint8_t> HandMade(const std::vector<uint8_t>& structPayload,
                                  const std::vector<std::string>& names,
                                  uint32_t version = qvLIBRARYCURRENTVERSION) {
        return Written([&](QvStream* s) {
            // The dictionary header is given size 0 although content follows, and tests still
            // expect such a chunk to load, so reading cannot depend on this size. The version
            // argument goes to the STRUCT chunk alone.
            _qvStreamWriteVersionedChunkHeader(s, dictChunk, 0, qvLIBRARYCURRENTVERSION, 0x2D);
            _qvStreamWriteVersionedChunkHeader(s, qvID_STRUCT, static_cast<uint32_t>(structPayload.size()),
                                               version, 0x2D);
            QvStreamWrite(s, structPayload.data(), static_cast<uint32_t>(structPayload.size()));
            for (const std::string& name : names) {
                // A local entry rather than a pooled one, so building a chunk does not disturb
                // tests that compare the pool's size.
                Entry entry{name};
                Write(&entry, s);
            }
        });
    }

    static std::vector<uint8_t> Count(uint32_t count, size_t extra = 0) {
        // Bytes after the count are filled with 0xEE, so that a reader taking them for data would
        // not come upon harmless zeros.
        std::vector<uint8_t> payload(4 + extra, 0xEE);
        StoreLE32(payload.data(), count);
        return payload;
    }

    QzDictSchema schema;
};

TEST_F(QzDictTest, AnEmptyDictionaryIs28Bytes) {
    QzDict* dict = QzDictSchemaCreateDict(&schema);
    EXPECT_EQ(QzDictStreamGetSize(dict), 16);
    const std::vector<uint8_t> chunk = ChunkOf(dict);
    // 12 bytes of dictionary header, 12 of STRUCT header and a 4-byte count. The stream size of 16
    // leaves out the outer header, and it is also what that header holds at offset 4.
    ASSERT_EQ(chunk.size(), 28u);
    EXPECT_EQ(LoadLE32(&chunk[0]), dictChunk);
    EXPECT_EQ(LoadLE32(&chunk[4]), 16u);
    EXPECT_EQ(LoadLE32(&chunk[12]), qvID_STRUCT);
    EXPECT_EQ(LoadLE32(&chunk[16]), 4u);
    EXPECT_EQ(LoadLE32(&chunk[24]), 0u);
    QzDict* back = ReadDict(chunk);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Names(back), "");
    EXPECT_EQ(QzDictSchemaGetCurrentDict(&schema), nullptr);  // reading makes nothing current
}

TEST_F(QzDictTest, EntriesRoundTripHoldingTheOnlyReference) {
    Entry* a = NewEntry("walk");
    Entry* b = NewEntry("run");
    QzDict* dict = Filled({a, b});
    EXPECT_EQ(a->refs, 2);
    EXPECT_EQ(QzDictStreamGetSize(dict), 16 + 2 * (12 + 8));
    QzDict* back = ReadDict(ChunkOf(dict));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Names(back), "walkrun");
    // Entries 0 and 1 of the pool are a and b; those after them were made by reading. A count of 1
    // shows that the dictionary took over the reader's reference instead of adding its own, so
    // destroying it brings them to 0.
    for (size_t i = 2; i < pool.size(); ++i) EXPECT_EQ(pool[i]->refs, 1);
    QzDictDestroy(back);
    for (size_t i = 2; i < pool.size(); ++i) EXPECT_EQ(pool[i]->refs, 0);
}

TEST_F(QzDictTest, LookupIsByExactNameInListOrder) {
    Entry* first = NewEntry("idle");
    Entry* second = NewEntry("idle");
    Entry* upper = NewEntry("Idle");
    QzDict* dict = Filled({first, second, upper});
    EXPECT_EQ(QzDictFindNamedEntry(dict, "idle"), first);
    EXPECT_EQ(QzDictFindNamedEntry(dict, "Idle"), upper);
    EXPECT_EQ(QzDictFindNamedEntry(dict, "IDLE"), nullptr);
    // Removing the first moves the last into its place: (third, second).
    EXPECT_EQ(QzDictRemoveEntry(dict, first), dict);
    // The dictionary's reference is gone and the creator's remains.
    EXPECT_EQ(first->refs, 1);
    EXPECT_EQ(QzDictFindNamedEntry(dict, "idle"), second);
    Entry* x = NewEntry("a");
    QzDict* order = Filled({x, NewEntry("b"), NewEntry("c")});
    QzDictRemoveEntry(order, x);
    // Removing "a" from a, b, c puts the last entry in the gap, which gives c, b. Code that needs
    // the order kept cannot rely on it after a removal.
    EXPECT_EQ(Names(order), "cb");
    EXPECT_EQ(QzDictRemoveEntry(order, first), nullptr);  // not there: nothing changes
    EXPECT_EQ(first->refs, 1);
}

TEST_F(QzDictTest, DictionariesOfASchema) {
    QzDict* a = QzDictSchemaCreateDict(&schema);
    QzDict* b = QzDictSchemaCreateDict(&schema);
    QzDict* c = QzDictSchemaCreateDict(&schema);
    EXPECT_EQ(a->schema, &schema);
    QzDictSchemaSetCurrentDict(&schema, a);
    QzDictDestroy(a);
    // Destroying the current dictionary must clear the schema's pointer to it, or the pointer
    // would dangle.
    EXPECT_EQ(QzDictSchemaGetCurrentDict(&schema), nullptr);
    std::vector<QzDict*> seen;
    QzDictSchemaForAllDictionaries(
        &schema,
        [](QzDict* dict, void* data) -> QzDict* {
            static_cast<std::vector<QzDict*>*>(data)->push_back(dict);
            return nullptr;  // stop after the first
        },
        &seen);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], c);  // the last moved into the first's place
    // Names the schema but was never registered with it, so there is nothing to remove.
    QzDict stranger = {&schema, nullptr, 0};
    EXPECT_EQ(QzDictSchemaRemoveDict(&schema, &stranger), nullptr);
    EXPECT_EQ(QzDictSchemaRemoveDict(&schema, b), &schema);
    // Removal only unregisters the dictionary. Adding it back lets TearDown find and destroy it.
    EXPECT_EQ(QzDictSchemaAddDict(&schema, b), &schema);
    debug.reports.clear();
}

TEST_F(QzDictTest, AnEntryInTwoDictionariesSurvivesOne) {
    Entry* shared = NewEntry("jump");
    QzDict* one = Filled({shared});
    QzDict* two = Filled({shared});
    // One reference from the creator and one from each dictionary.
    EXPECT_EQ(shared->refs, 3);
    QzDictDestroy(one);
    EXPECT_EQ(shared->refs, 2);
    EXPECT_EQ(QzDictFindNamedEntry(two, "jump"), shared);
}

TEST_F(QzDictTest, AFailedReadReleasesWhatWasRead) {
    QzDict* dict = Filled({NewEntry("one"), NewEntry("two"), NewEntry("three")});
    const std::vector<uint8_t> chunk = ChunkOf(dict);
    // Destroyed first, so that the list count of 0 checked below speaks only of the dictionary
    // whose read failed.
    QzDictDestroy(dict);
    const size_t before = pool.size();
    // "one" is read and "two" fails, so the pool grows by a single entry, and that entry must have
    // been released again.
    readsLeft = 1;
    EXPECT_EQ(ReadDict(chunk), nullptr);
    ASSERT_EQ(pool.size(), before + 1);
    EXPECT_EQ(pool.back()->refs, 0);
    EXPECT_EQ(_qvSListGetNumEntries(schema.dictionaries), 0);

    // A count the chunk cannot hold, small or huge, ends the same way.
    readsLeft = -1;
    // Two entries follow, so a count of 3 runs out at the third. The huge count must also end in
    // an orderly null.
    for (uint32_t count : {3u, 0x7FFFFFFFu}) {
        EXPECT_EQ(ReadDict(HandMade(Count(count), {"x", "y"})), nullptr) << count;
        EXPECT_EQ(_qvSListGetNumEntries(schema.dictionaries), 0);
    }
    for (size_t i = before; i < pool.size(); ++i) EXPECT_EQ(pool[i]->refs, 0) << pool[i]->name;
    // As a signed 32-bit number this count is -1.
    EXPECT_EQ(ReadDict(HandMade(Count(0xFFFFFFFFu), {})), nullptr);  // negative
    PendingError();
}

TEST_F(QzDictTest, StructChunksOfOtherSizesAndVersions) {
    // Longer than 4 bytes: the count is its first word, the rest skipped.
    QzDict* dict = ReadDict(HandMade(Count(2, 8), {"p", "q"}));
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(Names(dict), "pq");
    // Shorter: no count at all.
    EXPECT_EQ(ReadDict(HandMade({1, 0}, {"p"})), nullptr);
    // Older than the schema's layout, without an old reader, then with one.
    EXPECT_EQ(ReadDict(HandMade(Count(1), {"p"}, 0x35000)), nullptr);
    schema.dictStreamReadOld = ReadOld;
    EXPECT_EQ(ReadDict(HandMade(Count(1), {"p"}, 0x35000)), nullptr);
    // Only the second attempt had a reader to call, so one call accounts for both.
    EXPECT_EQ(oldReads, 1);
    PendingError();
}

TEST_F(QzDictTest, WritingStopsAtTheFirstFailure) {
    schema.entryStreamWrite = [](void*, QvStream*) -> void* { return nullptr; };
    QzDict* dict = Filled({NewEntry("a")});
    Written([&](QvStream* s) { EXPECT_EQ(QzDictStreamWrite(dict, s), nullptr); });
}

TEST_F(QzDictTest, MemoryHintsAndShortMemory) {
    // A copy with its own list once initialised. TearDown empties only the fixture's schema, so
    // whatever this one holds has to be released within the test.
    QzDictSchema other = schema;
    memory.allocations.clear();
    ASSERT_EQ(QzDictSchemaInit(&other), &other);
    QzDict* dict = QzDictSchemaCreateDict(&other);
    // The hints the toolkit chose (the list records carry the list module's own).
    std::vector<uint32_t> hints;
    // Keeps the allocations whose hint has plugin bits, and drops the resize bit so that only the
    // identifying part is compared.
    for (const test::RecordedAllocation& a : memory.allocations)
        if ((a.hint & qvMEMHINTPLUGINMASK) != 0) hints.push_back(a.hint & ~qvMEMHINTRESIZE);
    ASSERT_EQ(hints.size(), 3u);  // the dictionaries, the record, its entries
    EXPECT_EQ(hints[0], 0x4002Bu);
    EXPECT_EQ(hints[1], 0x3002Bu);
    EXPECT_EQ(hints[2], 0x3002Bu);
    QzDictDestroy(dict);

    // Makes allocations fail until the limit is lifted with -1. The dictionary that could not be
    // created must not stay registered.
    memory.allowed = 0;
    EXPECT_EQ(QzDictSchemaCreateDict(&other), nullptr);
    memory.allowed = -1;
    EXPECT_EQ(PendingErrorText(), "0/80000013");
    EXPECT_EQ(_qvSListGetNumEntries(other.dictionaries), 0);

    // A schema closed with a dictionary still registered says so and leaves it.
    QzDict* left = QzDictSchemaCreateDict(&other);
    QzDictAddEntry(left, NewEntry("kept"));
    QzDictSchemaSetCurrentDict(&other, left);
    EXPECT_TRUE(QzDictSchemaDestruct(&other));
    EXPECT_EQ(QzDictSchemaGetCurrentDict(&other), left);
    // The creator's reference and the dictionary's are both still there, so closing the schema
    // released nothing.
    EXPECT_EQ(pool.back()->refs, 2);
    if constexpr (test::kReportsChecks) {
        EXPECT_TRUE(OnlyReport(qvDEBUGMESSAGE, "Dictionary still present on shutdown."));
    }
    // The contents go first, while the record is still valid, and then the record itself.
    _qzDictDestruct(left);
    QvFree(left);
    debug.reports.clear();
}

TEST_F(QzDictTest, NullArgumentsReturnTheFailureValue) {
    EXPECT_EQ(QzDictSchemaInit(nullptr), nullptr);
    EXPECT_EQ(QzDictSchemaCreateDict(nullptr), nullptr);
    EXPECT_EQ(QzDictAddEntry(nullptr, nullptr), nullptr);
    EXPECT_EQ(QzDictFindNamedEntry(nullptr, "a"), nullptr);
    EXPECT_FALSE(QzDictDestroy(nullptr));
    EXPECT_EQ(QzDictSchemaStreamReadDict(&schema, nullptr), nullptr);
    debug.reports.clear();
}

}  // namespace
