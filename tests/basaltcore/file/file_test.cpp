/*
 * Checks the calls that load, measure and save a whole file in one step. Files come from three
 * places: the fixture's drives, a memory device whose log shows opens, reads and closes, and a
 * lying device that misstates sizes or writes short. Loaded buffers are allocated from chains and
 * belong to the caller, so the tests free them, and several compare the count of live blocks to
 * find leaks. Where a call has a reporting and a quiet form, the list of aborts shows which of
 * them spoke; a fatal report is only recorded there, so the value returned after it can be checked
 * as well.
 */
#include "basaltcore/file/file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "basaltcore/file/bigfile.h"
#include "tests/basaltcore/file/syncfilefixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::AsText;
using test::BigFileKind;
using test::Bytes;

using Zu::Allocator::ALLOC_PARAM_ALIGNMENT;
using Zu::Allocator::ALLOC_PARAM_FILE;
using Zu::Allocator::ALLOC_PARAM_FLAGS;
using Zu::Allocator::ALLOC_PARAM_LINE;
using Zu::Allocator::ALLOC_PARAM_NAME;
using Zu::Allocator::ALLOC_PARAM_NONE;

class SyncFileTest : public test::SyncFileFixture {
protected:
    // The base set-up has to come first, because the device is added to the file system it starts.
    // A negative result from AddDevice means that the device was not added, and the L: paths would
    // then lead nowhere.
    void SetUp() override {
        SyncFileFixture::SetUp();
        ASSERT_GE(BasaltFile::AddDevice(&lying), 0);
    }
    // Takes over the buffer: the bytes are copied out before the block is freed, and the pointer
    // must not be used afterwards. The size is needed because loaded data has no terminator and
    // may contain zeros.
    std::string Take(void* buffer, uint32_t size) {
        std::string text(static_cast<const char*>(buffer), size);
        chains.Free(buffer, 0);
        return text;
    }
    // Keeps the order of the parameters, so a test can check their places and not just their
    // presence.
    std::vector<uint32_t> Types(const test::RecordedAlloc& record) {
        std::vector<uint32_t> types;
        for (const auto& [type, value] : record.params) types.push_back(type);
        return types;
    }

    // AddDevice gets the address of this object, so it is a member that lasts for the whole test
    // and not a local of SetUp.
    test::LyingDevice lying{"L:"};
};

// ---- FILE_load ----

TEST_F(SyncFileTest, LoadReadsTheWholeFileIntoANewBuffer) {
    const std::string content = Bytes(20000);
    ASSERT_TRUE(drives.Write('D', "data/level.bin", content));
    // Taken before the load; since Take frees the buffer, an equal count afterwards means the load
    // left no other block behind.
    const int before = chains.Live();
    uint32_t size = 0;
    void* buffer = FILE_load("D:\\data\\level.bin", &size, 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(size, content.size());
    EXPECT_EQ(Take(buffer, size), content);
    EXPECT_EQ(chains.Live(), before);
    EXPECT_TRUE(aborts.aborts.empty());

    // An empty file is a buffer of no bytes, not a failure.
    ASSERT_TRUE(drives.Write('D', "empty.bin", ""));
    // Starts at 7 so that the 0 below proves the size was written for an empty file too.
    size = 7;
    buffer = FILE_load("D:\\empty.bin", &size, 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(size, 0u);
    chains.Free(buffer, 0);
}

TEST_F(SyncFileTest, BufferRequestCarriesLineFileNameAlignmentAndPlacement) {
    memory.AddFile("M:a.bin", "abc");
    // The expected fourth and fifth parameters of the request. A flag that is not given leaves its
    // place filled with ALLOC_PARAM_NONE and 0, so the list keeps five entries: FILE_FLAG_HIGH
    // alone gives NONE in the fourth place and FLAGS with 1 in the fifth.
    struct Case {
        uint32_t flags;
        uint32_t alignType;
        uintptr_t alignValue;
        uint32_t highType;
        uintptr_t highValue;
    };
    // The last case adds the bit 0x1 to both flags and expects the same request as the two flags
    // alone would give.
    const Case cases[] = {
        {0, ALLOC_PARAM_NONE, 0, ALLOC_PARAM_NONE, 0},
        {FILE_FLAG_ALIGN, ALLOC_PARAM_ALIGNMENT, 128, ALLOC_PARAM_NONE, 0},
        {FILE_FLAG_HIGH, ALLOC_PARAM_NONE, 0, ALLOC_PARAM_FLAGS, 1},
        {FILE_FLAG_ALIGN | FILE_FLAG_HIGH | 0x1, ALLOC_PARAM_ALIGNMENT, 128, ALLOC_PARAM_FLAGS, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        uint32_t size = 0;
        void* buffer = FILE_load("M:a.bin", &size, c.flags);
        ASSERT_NE(buffer, nullptr);
        // Checked only where alignment was asked for, since another buffer may land on a multiple
        // of 128 by chance.
        if (c.alignType == ALLOC_PARAM_ALIGNMENT) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % 128, 0u);
        }
        EXPECT_EQ(Take(buffer, size), "abc");
        // The record is found by the path, which is the name of the block, and can still be read
        // although Take has freed the block.
        const test::RecordedAlloc record = chains.Named("M:a.bin");
        ASSERT_EQ(record.params.size(), 5u);
        EXPECT_THAT(Types(record), ElementsAre(ALLOC_PARAM_LINE, ALLOC_PARAM_FILE, ALLOC_PARAM_NAME, c.alignType,
                                               c.highType));
        EXPECT_EQ(record.params[3].second, c.alignValue);
        EXPECT_EQ(record.params[4].second, c.highValue);
    }
}

TEST_F(SyncFileTest, MissingFileIsReportedOnlyByTheReportingForm) {
    uint32_t size = 99;
    EXPECT_EQ(FILE_loadquiet("D:\\missing.bin", &size, 0), nullptr);
    EXPECT_TRUE(aborts.aborts.empty());
    EXPECT_EQ(FILE_load("D:\\missing.bin", &size, 0), nullptr);
    EXPECT_THAT(AbortTexts(), ElementsAre("FILE_load - unable to open file D:\\missing.bin\n"));
    // A failed load leaves the size alone, unlike FILE_loadbigheader, which sets it to 0.
    EXPECT_EQ(size, 99u);
}

TEST_F(SyncFileTest, MemoryThatCannotBeReservedFailsAndClosesTheFile) {
    memory.AddFile("M:big.bin", Bytes(100));
    // The refusal is narrowed to one block name and one requesting source file, so other
    // allocations still succeed and the failure is that of the load buffer.
    chains.failNamed = "M:big.bin";
    chains.failFrom = "basaltcore/file/file.cpp";
    EXPECT_EQ(FILE_load("M:big.bin", nullptr, 0), nullptr);
    EXPECT_THAT(AbortTexts(), ElementsAre("FILE_load - unable to reserve memory for file M:big.bin\n"));
    // No read stands between open and close: the memory is reserved before any data is fetched,
    // and the failure path still closes the file.
    EXPECT_THAT(memory.Log(), ElementsAre("open M:big.bin", "close M:big.bin"));
}

TEST_F(SyncFileTest, ShortReadsAreFailuresNotPartialBuffers) {
    lying.AddFile("L:x.bin", Bytes(20));
    lying.extraSize = 10;  // the device claims 30 bytes and delivers 20
    const int before = chains.Live();
    uint32_t size = 99;
    EXPECT_EQ(FILE_load("L:x.bin", &size, 0), nullptr);
    EXPECT_EQ(size, 99u);
    // The buffer reserved for the claimed size must be freed when the read comes up short.
    EXPECT_EQ(chains.Live(), before);
    char buffer[100];
    // The buffer holds 100 bytes and the device claims 30, so 30 are wanted; only 20 arrive, and
    // the result is 0 and not 20. With the 20-byte buffer at the end just 20 are wanted, so the
    // wrong size does not matter.
    EXPECT_EQ(FILE_loadat("L:x.bin", buffer, sizeof buffer, 0), 0u);
    EXPECT_THAT(AbortTexts(), ElementsAre("FILE_load - unable to read file L:x.bin\n",
                                          "FILE_loadat - unable to read file L:x.bin\n"));

    aborts.aborts.clear();
    EXPECT_EQ(FILE_loadquiet("L:x.bin", &size, 0), nullptr);
    EXPECT_EQ(FILE_loadatquiet("L:x.bin", buffer, sizeof buffer, 0), 0u);
    EXPECT_TRUE(aborts.aborts.empty());
    // A buffer no larger than what is there is filled.
    EXPECT_EQ(FILE_loadat("L:x.bin", buffer, 20, 0), 20u);
}

TEST_F(SyncFileTest, BadSizePointerIsFatalInBothForms) {
    memory.AddFile("M:a.bin", "abc");
    // Not null, which is allowed and means that no size is wanted, but an address that cannot be
    // written. The call has to notice this without storing through it.
    auto* bad = reinterpret_cast<uint32_t*>(uintptr_t{8});
    EXPECT_EQ(FILE_load("M:a.bin", bad, 0), nullptr);
    EXPECT_EQ(FILE_loadquiet("M:a.bin", bad, 0), nullptr);
    // One report from each form: the quiet form keeps silent about a missing file, but not about a
    // wrong argument.
    ASSERT_EQ(aborts.aborts.size(), 2u);
    for (const auto& a : aborts.aborts) EXPECT_THAT(a.text, HasSubstr("Message: size pointer is bad\n"));
}

// ---- FILE_loadat ----

TEST_F(SyncFileTest, LoadAtReadsUpToTheBufferOrTheFile) {
    const std::string content = Bytes(20);
    memory.AddFile("M:a.bin", content);
    struct Case {
        uint32_t bufferSize;
        uint32_t expected;
    };
    // The result is the smaller of buffer and file size: 20 of 100, 20 of 20, 8 of 8.
    for (const Case c : {Case{100, 20}, Case{20, 20}, Case{8, 8}}) {
        SCOPED_TRACE(c.bufferSize);
        std::vector<char> buffer(c.bufferSize, '#');
        EXPECT_EQ(FILE_loadat("M:a.bin", buffer.data(), c.bufferSize, 0), c.expected);
        EXPECT_EQ(std::string(buffer.data(), c.expected), content.substr(0, c.expected));
        // With the 100-byte buffer, byte 20 must still be '#', so nothing, not even a terminator,
        // is written after the data. In the other two cases that index would lie past the end of
        // the vector.
        if (c.bufferSize > c.expected) {
            EXPECT_EQ(buffer[c.expected], '#');
        }
    }
    char buffer[4];
    EXPECT_EQ(FILE_loadatquiet("M:none.bin", buffer, sizeof buffer, 0), 0u);
    EXPECT_TRUE(aborts.aborts.empty());
    EXPECT_EQ(FILE_loadat("M:none.bin", buffer, sizeof buffer, 0), 0u);
    EXPECT_THAT(AbortTexts(), ElementsAre("FILE_loadat - unable to open file M:none.bin\n"));
}

TEST_F(SyncFileTest, LoadAtWithAnEmptyBufferIsFatalInBothForms) {
    memory.AddFile("M:a.bin", "abc");
    char buffer[4];
    EXPECT_EQ(FILE_loadat("M:a.bin", buffer, 0, 0), 0u);
    EXPECT_EQ(FILE_loadatquiet("M:a.bin", buffer, 0, 0), 0u);
    ASSERT_EQ(aborts.aborts.size(), 2u);
    for (const auto& a : aborts.aborts) EXPECT_THAT(a.text, HasSubstr("Message: Buffer size is 0.\n"));
    // An empty log shows that the buffer size is checked before the file is opened.
    EXPECT_TRUE(memory.Log().empty());
}

// ---- FILE_scatterload ----

TEST_F(SyncFileTest, ScatterLoadTriesEveryFileAndFailsIfAnyIsMissing) {
    ASSERT_TRUE(drives.Write('D', "one.bin", "first"));
    memory.AddFile("M:three.bin", "third!");
    const char* paths[] = {"D:\\one.bin", "D:\\two.bin", "M:three.bin"};
    // Filled with a non-null pointer, and the sizes with 9, so that the null and 0 for the missing
    // file prove that the call sets the entries of failed files as well.
    void* buffers[3] = {&paths, &paths, &paths};
    uint32_t sizes[3] = {9, 9, 9};
    EXPECT_FALSE(FILE_scatterload(3, paths, buffers, sizes, 0));
    EXPECT_THAT(AbortTexts(), ElementsAre("FILE_scatterload - unable to load file D:\\two.bin\n"));
    ASSERT_NE(buffers[0], nullptr);
    EXPECT_EQ(buffers[1], nullptr);
    ASSERT_NE(buffers[2], nullptr);
    EXPECT_THAT(sizes, ElementsAre(5u, 0u, 6u));
    // The call failed as a whole, yet the buffers that were loaded belong to the caller and have
    // to be freed one by one.
    EXPECT_EQ(Take(buffers[0], sizes[0]), "first");
    EXPECT_EQ(Take(buffers[2], sizes[2]), "third!");

    aborts.aborts.clear();
    EXPECT_FALSE(FILE_scatterloadquiet(3, paths, buffers, nullptr, 0));
    EXPECT_TRUE(aborts.aborts.empty());
    chains.Free(buffers[0], 0);
    chains.Free(buffers[2], 0);

    const char* both[] = {"D:\\one.bin", "M:three.bin"};
    EXPECT_TRUE(FILE_scatterload(2, both, buffers, nullptr, 0));
    chains.Free(buffers[0], 0);
    chains.Free(buffers[1], 0);
    // A count of 0 gives false, but without a report.
    EXPECT_FALSE(FILE_scatterload(0, both, buffers, nullptr, 0));
    EXPECT_TRUE(aborts.aborts.empty());
}

// ---- FILE_loadbigheader ----

TEST_F(SyncFileTest, BigHeaderOfEveryLayoutLoadsAndCanBeSearched) {
    struct Case {
        BigFileKind kind;
        char fourth;
    };
    const Case cases[] = {{BigFileKind::Short, 0},    {BigFileKind::BigF, 0},     {BigFileKind::BigDigit, '3'},
                          {BigFileKind::BigDigit, '4'}, {BigFileKind::BigDigit, '5'}, {BigFileKind::Shp, 'x'}};
    for (const Case& c : cases) {
        // The three BigDigit cases share one kind, so the character is added to tell them apart in
        // the trace: '3', '4' and '5' add 51, 52 and 53.
        SCOPED_TRACE(static_cast<int>(c.kind) * 256 + c.fourth);
        const test::BigFileImage image =
            test::BuildArchive(c.kind, c.fourth, {{"data\\level1.bin", "level"}, {"b.bin", "bee"}});
        memory.AddFile("M:a.big", AsText(image.bytes));
        uint32_t headerSize = 0;
        void* header = FILE_loadbigheader("M:a.big", 0, &headerSize);
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(headerSize, image.headerSize);
        EXPECT_EQ(std::memcmp(header, image.bytes.data(), headerSize), 0);
        uint32_t offset = 0;
        uint32_t size = 0;
        // The name was stored in lower case and is searched for in upper case, so the match must
        // ignore case.
        EXPECT_NE(BIG_locateentry(header, headerSize, "DATA\\LEVEL1.BIN", 0, &offset, &size), nullptr);
        EXPECT_EQ(offset, image.entries[0].offset);
        EXPECT_EQ(size, 5u);
        EXPECT_TRUE(chains.Named("BigFile Header (M:a.big)").params.size() == 5);
        chains.Free(header, 0);
    }
    EXPECT_TRUE(aborts.aborts.empty());
}

TEST_F(SyncFileTest, LongBigHeaderIsReadInTwoPieces) {
    test::BigFileWriter writer(BigFileKind::BigF);
    // The names have 35 or 36 characters, 3590 in all, which by itself takes the header past the
    // 2048 bytes of the first read.
    for (int i = 0; i < 100; ++i) writer.Add("levels/entry-with-a-long-name-" + std::to_string(i) + ".bin", "x");
    const test::BigFileImage image = writer.Build();
    ASSERT_GT(image.headerSize, 2048u);
    ASSERT_LT(image.headerSize, 2048u + 8192u);  // the rest in one piece
    memory.AddFile("M:a.big", AsText(image.bytes));
    memory.ClearLog();
    uint32_t headerSize = 0;
    void* header = FILE_loadbigheader("M:a.big", FILE_FLAG_ALIGN, &headerSize);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(headerSize, image.headerSize);
    EXPECT_EQ(std::memcmp(header, image.bytes.data(), headerSize), 0);
    // The second read asks only for what the first did not bring, so the start of the header has
    // to be carried over into the final buffer. The comparison above would show a gap or a shift
    // at the seam.
    const uint32_t rest = image.headerSize - 2048;
    EXPECT_THAT(memory.Log(),
                ElementsAre("open M:a.big", "read 2048", "read " + std::to_string(rest), "close M:a.big"));
    chains.Free(header, 0);
}

TEST_F(SyncFileTest, DamagedBigHeadersAreRefusedNamingTheFile) {
    const test::BigFileImage good = test::BuildArchive(BigFileKind::BigF, 0, {{"a.bin", "aaa"}, {"b.bin", "bbb"}});
    // The damage functions capture nothing, which lets the lambdas convert to plain function
    // pointers. In the last case the header is whole and only two bytes of data are gone, so the
    // load must also hold the entries against the size of the file.
    struct Case {
        const char* what;
        void (*damage)(test::BigFileImage&);
        const char* expected;  // in the report
    };
    const Case cases[] = {
        {"cut inside the directory", [](test::BigFileImage& i) { i.Truncate(20); }, "M:bad.big"},
        {"header size beyond the file", [](test::BigFileImage& i) { i.SetHeaderSize(100000); }, "M:bad.big"},
        {"header size below the fixed part", [](test::BigFileImage& i) { i.SetHeaderSize(5); }, "M:bad.big"},
        {"count too high", [](test::BigFileImage& i) { i.SetCount(4); }, "M:bad.big"},
        {"entry past the end", [](test::BigFileImage& i) { i.SetEntrySize(1, 5000); }, "M:bad.big"},
        {"name runs on", [](test::BigFileImage& i) { i.UnterminateName(2); }, "M:bad.big"},
        {"data cut short", [](test::BigFileImage& i) { i.Truncate(i.bytes.size() - 2); }, "M:bad.big"},
    };
    const int before = chains.Live();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy, so that damages do not add up.
        test::BigFileImage image = good;
        c.damage(image);
        memory.AddFile("M:bad.big", AsText(image.bytes));
        // Both forms must report a damaged header; the quiet one is silent only when the archive
        // cannot be opened, as the end of the test shows.
        for (auto load : {&FILE_loadbigheader, &FILE_loadbigheaderquiet}) {
            aborts.aborts.clear();
            uint32_t headerSize = 7;
            EXPECT_EQ(load("M:bad.big", 0, &headerSize), nullptr);
            EXPECT_EQ(headerSize, 0u);
            // A more specific report may come first, so only the last one has to name the file.
            ASSERT_FALSE(aborts.aborts.empty());
            EXPECT_THAT(aborts.aborts.back().text, HasSubstr(c.expected));
        }
        EXPECT_EQ(chains.Live(), before);
    }

    memory.AddFile("M:text.txt", "just some text, no archive at all");
    aborts.aborts.clear();
    EXPECT_EQ(FILE_loadbigheader("M:text.txt", 0), nullptr);
    EXPECT_THAT(AbortTexts(), ElementsAre("unrecognised type of bigfile\n",
                                          "FILE_loadbigheader - invalid big file header in file M:text.txt\n"));
    aborts.aborts.clear();
    EXPECT_EQ(FILE_loadbigheader("M:none.big", 0), nullptr);
    EXPECT_THAT(AbortTexts(), ElementsAre("FILE_loadbigheader - unable to open file\n"));
    aborts.aborts.clear();
    EXPECT_EQ(FILE_loadbigheaderquiet("M:none.big", 0), nullptr);
    EXPECT_TRUE(aborts.aborts.empty());
}

// ---- FILE_save ----

TEST_F(SyncFileTest, SaveReplacesAnExistingFileWhole) {
    // 5000 bytes of old content, so that anything left behind the 5 new ones would show.
    ASSERT_TRUE(drives.Write('D', "save/game.sav", Bytes(5000)));
    EXPECT_TRUE(FILE_save("D:\\save\\game.sav", "short", 5));
    EXPECT_EQ(drives.Read('D', "save/game.sav"), "short");
    EXPECT_TRUE(FILE_savequiet("D:\\save\\new.sav", "new", 3));
    EXPECT_EQ(drives.Read('D', "save/new.sav"), "new");
    EXPECT_TRUE(aborts.aborts.empty());
}

TEST_F(SyncFileTest, SaveFailuresAreReportedOnlyByTheReportingForm) {
    lying.AddFile("L:x.sav", "");
    // Here the file opens and the write comes up short; the path with the missing folder fails at
    // the open, since saving does not create folders. The two reports differ accordingly.
    lying.shortWrite = 1;
    EXPECT_FALSE(FILE_save("L:x.sav", "abc", 3));
    EXPECT_FALSE(FILE_save("D:\\no-such-dir\\x.sav", "abc", 3));
    EXPECT_THAT(AbortTexts(), ElementsAre("FILE_save - failure writing to file L:x.sav\n",
                                          "FILE_save - unable to open file D:\\no-such-dir\\x.sav\n"));
    aborts.aborts.clear();
    EXPECT_FALSE(FILE_savequiet("L:x.sav", "abc", 3));
    EXPECT_FALSE(FILE_savequiet("D:\\no-such-dir\\x.sav", "abc", 3));
    EXPECT_TRUE(aborts.aborts.empty());
}

// ---- confinement ----

TEST_F(SyncFileTest, PathsCannotLeaveTheirDrive) {
    {
        // Written straight to the host's file system, and closed at the end of the block so that
        // its content is stored before the loads try to reach it.
        std::ofstream outside(drives.Base() + "/secret.txt");
        outside << "secret";
    }
    for (const char* path : {"D:\\..\\secret.txt", "D:/../secret.txt", "..\\secret.txt", "\\..\\secret.txt",
                             "D:\\data\\..\\..\\secret.txt", "T:\\..\\secret.txt"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(FILE_loadquiet(path, nullptr, 0), nullptr);
        char buffer[16];
        EXPECT_EQ(FILE_loadatquiet(path, buffer, sizeof buffer, 0), 0u);
    }
    EXPECT_FALSE(FILE_savequiet("D:\\..\\escaped.txt", "x", 1));
    // The false result alone would not prove that nothing was created, so the place an escaped
    // save would have reached is looked at directly.
    EXPECT_FALSE(std::ifstream(drives.Base() + "/escaped.txt").good());
}

}  // namespace

namespace {

// ---- FILE_size and FILE_exists ----

TEST_F(SyncFileTest, SizeAndExistenceOfFiles) {
    ASSERT_TRUE(drives.Write('D', "music/level1.mus", Bytes(4321)));
    ASSERT_TRUE(drives.Write('D', "music/empty.mus", ""));
    EXPECT_EQ(FILE_size("D:\\music\\level1.mus"), 4321u);
    EXPECT_EQ(FILE_sizequiet("D:\\music\\level1.mus"), 4321u);
    // An empty file and a missing one both give 0; FILE_exists is what tells them apart.
    EXPECT_EQ(FILE_size("D:\\music\\empty.mus"), 0u);
    EXPECT_EQ(FILE_size("D:\\music\\missing.mus"), 0u);
    EXPECT_EQ(FILE_sizequiet("D:\\music\\missing.mus"), 0u);
    EXPECT_TRUE(FILE_exists("D:\\music\\level1.mus"));
    EXPECT_FALSE(FILE_exists("D:\\music\\missing.mus"));
}

}  // namespace
