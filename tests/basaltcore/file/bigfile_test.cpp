/*
 * Builds small archives in memory with BigFileWriter, hands the bytes to the directory readers and
 * checks both their answers and the text they report. TwoEntries supplies the usual image, Held
 * copies it into an exactly sized block, and the BigFileTest fixture records the aborts that Texts
 * and Last read back. Since reports pile up in that one recorder, a test clears it before counting
 * the reports of a later step. The first tests cover sound archives in the different layouts, and
 * the later ones cover misses, null headers, damaged directories and offsets wider than 32 bits.
 */
#include "basaltcore/file/bigfile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/basaltcore/recordingabort.h"
#include "tools/streamwriter/bigfilewriter.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::BigFileImage;
using test::BigFileKind;
using test::BigFileWriter;

// A copy of (the first `count` bytes of) an archive in a block of exactly
// that size, so that any read past what is held trips the sanitizer.
struct Held {
    // The default count of SIZE_MAX is larger than any vector's size, so it selects the whole
    // image. A smaller count keeps a prefix, and a count beyond the end is clamped, so the copy
    // stays inside the source.
    explicit Held(const std::vector<uint8_t>& bytes, size_t count = SIZE_MAX)
        : size(count < bytes.size() ? count : bytes.size()), data(new uint8_t[size]) {
        // An empty vector may return a null data pointer, which memcpy must not be given. The
        // zero-length array is still a non-null pointer, so an empty archive tests the
        // "unrecognised type" answer and not the null header one.
        if (size != 0) std::memcpy(data.get(), bytes.data(), size);
    }
    const uint8_t* get() const { return data.get(); }
    // Must stay declared before data: members are initialised in declaration order, and the
    // allocation of data uses this already clamped value.
    size_t size;
    std::unique_ptr<uint8_t[]> data;
};

// Tests rely on these exact lengths. The first name has 15 characters and its content 15 bytes,
// the second content has 3 bytes, and "b.txt" is the last entry, so looking it up walks the whole
// directory.
BigFileWriter TwoEntries(BigFileKind kind, char fourth = '4') {
    BigFileWriter writer(kind, fourth);
    writer.Add("data\\level1.bin", "level one bytes").Add("b.txt", "bee");
    return writer;
}

class BigFileTest : public ::testing::Test {
protected:
    // Lets a reported failure be recorded and the test go on, so the value returned after the
    // report can be checked too.
    test::RecordingAbortHandler aborts;

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const test::RecordedAbort& a : aborts.aborts) texts.push_back(a.text);
        return texts;
    }
    // Gives an empty string when nothing was recorded, so a missing report shows up as a failed
    // text match and back() is not called on an empty vector.
    std::string Last() const { return aborts.aborts.empty() ? "" : aborts.aborts.back().text; }
};

TEST_F(BigFileTest, ReadBigEndianFieldsOfOneToFourBytes) {
    // Five bytes are really there, so the 0 expected for a width of 5 must come from refusing the
    // width and not from running out of input.
    const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
    EXPECT_EQ(BigFileReadBE(bytes, 1), 0x12u);
    EXPECT_EQ(BigFileReadBE(bytes, 2), 0x1234u);
    EXPECT_EQ(BigFileReadBE(bytes, 3), 0x123456u);
    EXPECT_EQ(BigFileReadBE(bytes, 4), 0x12345678u);
    EXPECT_EQ(BigFileReadBE(bytes, 0), 0u);
    EXPECT_EQ(BigFileReadBE(bytes, 5), 0u);
}

// Every layout, written and read back through each lookup.
TEST_F(BigFileTest, EveryLayoutIsRecognisedAndSearched) {
    struct Case {
        // BigF and Shp share type 2, and the BigDigit variants share type 3, so the type number
        // alone doesn't tell the field widths. For BigDigit the fourth character gives the offset
        // width, while the size width stays at 4 for '5'.
        BigFileKind kind;
        char fourth;
        int32_t type;
        int offsetWidth;
        int sizeWidth;
    };
    const Case cases[] = {
        {BigFileKind::Short, 0, 1, 3, 3},    {BigFileKind::BigF, 0, 2, 4, 4},
        {BigFileKind::BigDigit, '4', 3, 4, 4}, {BigFileKind::BigDigit, '3', 3, 3, 3},
        {BigFileKind::BigDigit, '5', 3, 5, 4}, {BigFileKind::Shp, 'X', 2, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " fourth " << c.fourth);
        const BigFileImage image = TwoEntries(c.kind, c.fourth).Build();
        // These two check the writer and not the reader. If it built other widths, the lookups
        // below could pass without covering the layout the case is meant for.
        ASSERT_EQ(image.offsetWidth, c.offsetWidth);
        ASSERT_EQ(image.sizeWidth, c.sizeWidth);
        const Held held(image.bytes);

        EXPECT_EQ(BigFileType(held.get(), held.size), c.type);
        EXPECT_EQ(BigFileHeaderSize(held.get(), held.size), image.headerSize);
        EXPECT_EQ(BigFileCount(held.get(), held.size), 2u);
        EXPECT_EQ(BigFileVersion(held.get(), held.size), 0);

        uint32_t offset = 0, size = 0;
        const char* name = BIG_locateentry(held.get(), held.size, "b.txt", 0, &offset, &size);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, "b.txt");
        // The name handed back points into the held header and is not a copy, so it is valid just
        // as long as that block is.
        EXPECT_EQ(name, reinterpret_cast<const char*>(held.get() + image.entries[1].nameAt));
        EXPECT_EQ(offset, image.entries[1].offset);
        EXPECT_EQ(size, 3u);

        // A null name switches the lookup to the index argument, here 0. The first entry's data
        // starts directly after the header, which is why its offset equals headerSize.
        name = BIG_locateentry(held.get(), held.size, nullptr, 0, &offset, &size);
        EXPECT_STREQ(name, "data\\level1.bin");
        EXPECT_EQ(offset, image.headerSize);
        EXPECT_EQ(size, 15u);

        EXPECT_EQ(BigFileOffset(held.get(), held.size, "b.txt"), image.entries[1].offset);
        const void* bee = BigFileFind(held.get(), held.size, "b.txt");
        ASSERT_NE(bee, nullptr);
        // Entry data carries no terminator, so exactly three bytes are compared. A string
        // comparison would run past the end of the block.
        EXPECT_EQ(std::memcmp(bee, "bee", 3), 0);
        EXPECT_EQ(BIG_pointer(held.get(), held.size, 0), held.get() + image.headerSize);

        char buffer[32];
        EXPECT_EQ(BigFileEntryName(held.get(), held.size, 1, buffer, sizeof buffer), buffer);
        EXPECT_STREQ(buffer, "b.txt");

        // The second size is that of the whole archive and the first that of the bytes held. They
        // are equal here because the full image is in memory.
        EXPECT_TRUE(BigFileValidate(held.get(), held.size, held.size, "D:\\a.zpk"));
        EXPECT_THAT(Texts(), ElementsAre());
    }
}

TEST_F(BigFileTest, LayoutQueriesNeedOnlyTheFixedHeader) {
    // A kind-1 header with 0x0010 at byte 2: 16 + 4 bytes.
    const std::vector<uint8_t> shortHeader = {0xC0, 0xFB, 0x00, 0x10, 0x00, 0x02};
    // Six bytes are held although the header claims 20. The queries must succeed anyway, since a
    // loader needs the header size before it can fetch the rest.
    const Held held(shortHeader);
    EXPECT_EQ(BigFileType(held.get(), held.size), 1);
    EXPECT_EQ(BigFileHeaderSize(held.get(), held.size), 20u);
    EXPECT_EQ(BigFileCount(held.get(), held.size), 2u);

    // The first bytes of a long archive, as a loader reads them before
    // knowing the header size.
    BigFileWriter writer(BigFileKind::BigF);
    // Two hundred entries push the directory well past 64 bytes, so the prefix taken below holds
    // the fixed part and merely the start of the directory.
    for (int i = 0; i < 200; ++i) writer.Add("entry" + std::to_string(i), "x");
    const BigFileImage image = writer.Build();
    ASSERT_GT(image.headerSize, 64u);
    const Held first(image.bytes, 64);
    EXPECT_EQ(BigFileHeaderSize(first.get(), first.size), image.headerSize);
    EXPECT_EQ(BigFileCount(first.get(), first.size), 200u);
    EXPECT_THAT(Texts(), ElementsAre());

    // The directory itself is not walked until it is all held.
    EXPECT_EQ(BIG_locateentryquiet(first.get(), first.size, "entry0", 0, nullptr, nullptr),
              nullptr);
    EXPECT_THAT(Last(), HasSubstr("header size " + std::to_string(image.headerSize) +
                                  " runs past the 64 bytes held"));
}

TEST_F(BigFileTest, UnknownOrUnreadableLayoutsAnswerZeroAndReport) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* report;
    };
    std::vector<uint8_t> bigf = TwoEntries(BigFileKind::BigF).Build().bytes;
    // Ten bytes leave the type mark readable but cut the 16-byte fixed part, which separates
    // "truncated" from "unrecognised".
    bigf.resize(10);
    // The width in a BigDigit mark is its fourth character minus '0': '4' gives 52 - 48 = 4, while
    // the space in the fourth row gives 32 - 48 = -16, the number in the expected report. The rows
    // of two and zero bytes are too short for a mark and count as unrecognised.
    const Case cases[] = {
        {{'A', 'B', 'C', 'D', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "unrecognised type of bigfile\n"},
        {{'B', 'I'}, "unrecognised type of bigfile\n"},
        {{}, "unrecognised type of bigfile\n"},
        {{'B', 'I', 'G', ' ', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16},
         "bigfile offset field width -16 is not valid\n"},
        {bigf, "bigfile header is truncated: 10 bytes held, its fixed part needs 16\n"},
        {{0xC0, 0xFB, 0, 2, 0}, "bigfile header is truncated: 5 bytes held, its fixed part needs 6\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        const Held held(c.bytes);
        const void* h = held.get();
        const size_t n = held.size;
        // Each lambda compares with the failure value of its function, so one loop can run them
        // all. Validation has to stay last, because the check after the loop looks at the report
        // it leaves behind.
        const std::function<bool()> calls[] = {
            [&] { return BigFileType(h, n) == 0; },
            [&] { return BigFileHeaderSize(h, n) == 0; },
            [&] { return BigFileCount(h, n) == 0; },
            [&] { return BigFileVersion(h, n) == 0; },
            [&] { return BIG_locateentry(h, n, "a", 0, nullptr, nullptr) == nullptr; },
            [&] { return BigFileFindQuiet(h, n, "a") == nullptr; },
            [&] { return BIG_pointer(h, n, 0) == nullptr; },
            [&] { return !BigFileValidate(h, n, n, "D:\\bad.zpk"); },
        };
        for (const auto& call : calls) {
            // Clearing before each call makes the count of one below mean one report per call, so
            // a function built on another must not report the same failure twice.
            aborts.aborts.clear();
            EXPECT_TRUE(call());
            ASSERT_EQ(aborts.aborts.size(), 1u);
            EXPECT_THAT(Last(), HasSubstr(c.report));
        }
        EXPECT_THAT(Last(), HasSubstr("bigfile D:\\bad.zpk refused: "));
    }
}

TEST_F(BigFileTest, NamesMatchIgnoringCaseAndTheFirstMatchWins) {
    BigFileWriter writer(BigFileKind::BigF);
    // The two names differ in case alone, and the lookup below is spelled like neither. Both
    // therefore match, and the offset tells which entry was taken.
    writer.Add("data\\level1.bin", "one").Add("DATA\\Level1.bin", "two");
    const BigFileImage image = writer.Build();
    const Held held(image.bytes);
    uint32_t offset = 0;
    const char* name =
        BIG_locateentry(held.get(), held.size, "DATA\\LEVEL1.BIN", 0, &offset, nullptr);
    EXPECT_STREQ(name, "data\\level1.bin");
    EXPECT_EQ(offset, image.entries[0].offset);
    // Separators are plain characters.
    EXPECT_EQ(BIG_locateentryquiet(held.get(), held.size, "data/level1.bin", 0, nullptr, nullptr),
              nullptr);
    EXPECT_THAT(Texts(), ElementsAre());
}

TEST_F(BigFileTest, MissesZeroTheOutputsAndOnlyTheReportingFormsReport) {
    const BigFileImage image = TwoEntries(BigFileKind::BigF).Build();
    const Held held(image.bytes);
    // Starting from 7 shows that a miss writes zeros itself. Callers that ignore the null return
    // then see offset 0 and size 0 and no stale values.
    uint32_t offset = 7, size = 7;
    EXPECT_EQ(BIG_locateentry(held.get(), held.size, "missing", 0, &offset, &size), nullptr);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(Last(), "BIG_locateentry: ENTRY \"missing\" NOT FOUND\n");

    // With two entries the valid indexes are 0 and 1, so 2 is the first one past the end and -1
    // lies below the range. Both are misses and not damage.
    for (int32_t index : {2, -1}) {
        aborts.aborts.clear();
        offset = size = 7;
        EXPECT_EQ(BIG_locateentry(held.get(), held.size, nullptr, index, &offset, &size), nullptr);
        EXPECT_EQ(offset + size, 0u);
        EXPECT_THAT(Texts(), ElementsAre("BIG_locateentry: ENTRY #" + std::to_string(index) +
                                         " NOT FOUND\n"));
    }

    aborts.aborts.clear();
    char buffer[16] = "junk";
    EXPECT_EQ(BIG_locateentryquiet(held.get(), held.size, "missing", 0, &offset, &size), nullptr);
    EXPECT_EQ(BigFileOffsetQuiet(held.get(), held.size, "missing"), 0u);
    EXPECT_EQ(BigFileFindQuiet(held.get(), held.size, "missing"), nullptr);
    EXPECT_EQ(BigFileEntryNameQuiet(held.get(), held.size, 2, buffer, sizeof buffer), nullptr);
    // The failed name lookup emptied the buffer, so the earlier "junk" can't be mistaken for a
    // name.
    EXPECT_STREQ(buffer, "");
    // A null name is not a lookup.
    EXPECT_EQ(BigFileOffset(held.get(), held.size, nullptr), 0u);
    EXPECT_EQ(BigFileFind(held.get(), held.size, nullptr), nullptr);
    EXPECT_THAT(Texts(), ElementsAre());

    EXPECT_EQ(BigFileOffset(held.get(), held.size, "missing"), 0u);
    EXPECT_EQ(BigFileFind(held.get(), held.size, "missing"), nullptr);
    EXPECT_EQ(BigFileEntryName(held.get(), held.size, 2, buffer, sizeof buffer), nullptr);
    // The three calls above report under the name BIG_locateentry and not under their own, so code
    // that searches for these texts can't tell which function was called.
    EXPECT_THAT(Texts(), ElementsAre("BIG_locateentry: ENTRY \"missing\" NOT FOUND\n",
                                     "BIG_locateentry: ENTRY \"missing\" NOT FOUND\n",
                                     "BIG_locateentry: ENTRY #2 NOT FOUND\n"));
}

TEST_F(BigFileTest, PointerByIndexStopsAtTheLastEntry) {
    const BigFileImage image = TwoEntries(BigFileKind::Short).Build();
    const Held held(image.bytes);
    EXPECT_EQ(BIG_pointer(held.get(), held.size, 1), held.get() + image.entries[1].offset);
    EXPECT_THAT(Texts(), ElementsAre());
    // Index 2 is one past the last entry. The text differs from the "ENTRY #2 NOT FOUND" of the
    // name functions, so the two reports must be matched separately.
    EXPECT_EQ(BIG_pointer(held.get(), held.size, 2), nullptr);
    EXPECT_THAT(Texts(),
                ElementsAre("BIG_pointer - file number 2 was not found in this bigfile\n"));
}

TEST_F(BigFileTest, VersionStampEndsTheDirectoryEarly) {
    // The stamp takes the last 8 bytes of the header, so the directory has to end in front of it.
    // The header's count stays at two entries, as the validation below confirms.
    BigFileImage image = TwoEntries(BigFileKind::BigF).Stamp('L', 123, 0xDEADBEEF).Build();
    Held held(image.bytes);
    EXPECT_EQ(BigFileVersion(held.get(), held.size), 123);
    int32_t version = 0;
    uint32_t word = 0;
    EXPECT_EQ(BigFileStamp(held.get(), held.size, &version, &word), 8);
    EXPECT_EQ(version, 123);
    EXPECT_EQ(word, 0xDEADBEEFu);
    // Either output may be null, and the return value alone tells that a stamp is there.
    EXPECT_EQ(BigFileStamp(held.get(), held.size, nullptr, nullptr), 8);
    // The stamp is not read as a third entry.
    EXPECT_STREQ(BIG_locateentry(held.get(), held.size, "b.txt", 0, nullptr, nullptr), "b.txt");
    EXPECT_TRUE(BigFileValidate(held.get(), held.size, held.size, "stamped"));
    EXPECT_THAT(Texts(), ElementsAre());
    EXPECT_EQ(BIG_locateentry(held.get(), held.size, nullptr, 2, nullptr, nullptr), nullptr);
    // The index lookup just above is a miss and leaves a report, which must go before the next
    // check for silence.
    aborts.aborts.clear();

    // Not a stamp: a digit where the letter goes. Outputs stay as they were.
    image.bytes[image.headerSize - 8] = '9';
    // Held owns a copy, so the changed image has to be copied again. Assigning the new one frees
    // the old block.
    held = Held(image.bytes);
    version = 5;
    EXPECT_EQ(BigFileStamp(held.get(), held.size, &version, &word), 0);
    EXPECT_EQ(version, 5);
    EXPECT_EQ(BigFileVersion(held.get(), held.size), 0);
    EXPECT_THAT(Texts(), ElementsAre());
}

TEST_F(BigFileTest, FindAnswersNullForOffsetZeroAndForBytesNotHeld) {
    BigFileImage image = TwoEntries(BigFileKind::BigF).Build();
    // An offset of 0 would point at the archive's own header. BigFileOffset also answers 0 for a
    // miss, so the find function treats it as no data and returns null, without a report.
    image.SetEntryOffset(0, 0);
    const Held whole(image.bytes);
    EXPECT_EQ(BigFileFindQuiet(whole.get(), whole.size, "data\\level1.bin"), nullptr);
    EXPECT_THAT(Texts(), ElementsAre());

    // Header and directory only, as loaders keep them: offsets and sizes are
    // there, pointers into the data are not handed out.
    const Held header(image.bytes, image.headerSize);
    uint32_t offset = 0, size = 0;
    EXPECT_NE(BIG_locateentry(header.get(), header.size, "b.txt", 0, &offset, &size), nullptr);
    EXPECT_EQ(offset, image.entries[1].offset);
    EXPECT_EQ(size, 3u);
    // Entries are judged against the archive size given here and not against the bytes held, so a
    // header alone can pass. The first entry, still at offset 0 with 15 bytes, is accepted as
    // well.
    EXPECT_TRUE(BigFileValidate(header.get(), header.size, image.bytes.size(), "D:\\a.zpk"));
    EXPECT_THAT(Texts(), ElementsAre());
    EXPECT_EQ(BigFileFind(header.get(), header.size, "b.txt"), nullptr);
    EXPECT_EQ(BIG_pointer(header.get(), header.size, 1), nullptr);
    // One report comes from the find by name and one from the pointer by index. The second names
    // the entry "b.txt" even though it was asked for by number.
    ASSERT_EQ(aborts.aborts.size(), 2u);
    EXPECT_THAT(Last(), HasSubstr("bigfile entry \"b.txt\" (bytes " + std::to_string(offset) +
                                  " to " + std::to_string(offset + 3) + ") lies outside the " +
                                  std::to_string(image.headerSize) + " bytes held"));
}

TEST_F(BigFileTest, LocateManyFillsOneSlotPerNameAndLeavesTheTextAlone) {
    const BigFileImage image = TwoEntries(BigFileKind::BigF).Build();
    const Held held(image.bytes);
    // A writable array, so that a split which put terminators in place of the commas would show in
    // the comparison further down.
    char names[] = "b.txt,missing";
    // The second and third slots start with an address that is no valid answer. A missing name
    // must overwrite its slot with null, while a slot without a name must keep what it had.
    const void* pointers[3] = {nullptr, &held, &held};
    BIG_locatemany(held.get(), held.size, names, pointers, 3);
    EXPECT_EQ(pointers[0], held.get() + image.entries[1].offset);
    EXPECT_EQ(pointers[1], nullptr);
    EXPECT_EQ(pointers[2], &held);  // no third name
    EXPECT_STREQ(names, "b.txt,missing");
    EXPECT_THAT(Texts(), ElementsAre("BIG_locatemany - FILE NOT FOUND 'missing'\n"));

    // A literal works too, and an empty name is looked up like any other.
    aborts.aborts.clear();
    // The leading comma makes the first name empty. It takes slot 0 and is reported as missing, so
    // the second name still lands in slot 1 and the positions stay aligned with the text.
    BIG_locatemany(held.get(), held.size, ",DATA\\LEVEL1.BIN", pointers, 2);
    EXPECT_EQ(pointers[0], nullptr);
    EXPECT_EQ(pointers[1], held.get() + image.headerSize);
    EXPECT_THAT(Texts(), ElementsAre("BIG_locatemany - FILE NOT FOUND ''\n"));

    // Never more slots than given.
    aborts.aborts.clear();
    // The call before left a valid pointer in this slot, so it is marked again to show that the
    // single-slot call doesn't touch it.
    pointers[1] = &held;
    BIG_locatemany(held.get(), held.size, "b.txt,b.txt", pointers, 1);
    EXPECT_EQ(pointers[1], &held);
    EXPECT_THAT(Texts(),
                ElementsAre("BIG_locatemany - more names than the 1 pointers given\n"));
}

TEST_F(BigFileTest, EntryNameNeverCutsANameToFit) {
    const BigFileImage image = TwoEntries(BigFileKind::BigF).Build();
    const Held held(image.bytes);
    char buffer[16] = "junk";
    // The name has 15 characters and needs a 16th byte for its terminator, so 16 just fits. With
    // 15 the call refuses, empties the buffer and reports, since a cut name could be taken for
    // another entry's.
    EXPECT_EQ(BigFileEntryName(held.get(), held.size, 0, buffer, 16), buffer);
    EXPECT_STREQ(buffer, "data\\level1.bin");
    EXPECT_EQ(BigFileEntryName(held.get(), held.size, 0, buffer, 15), nullptr);
    EXPECT_STREQ(buffer, "");
    EXPECT_THAT(Texts(), ElementsAre("bigfile entry #0 has a name of 15 bytes, too long for a "
                                     "buffer of 15\n"));
}

TEST_F(BigFileTest, NullHeaderIsFatalAndAnswersTheFailureValue) {
    char buffer[8] = "junk";
    const void* pointers[1] = {&buffer};
    int32_t version = 5;
    // A length of 100 goes with the null pointer, so the answers must come from testing the
    // pointer and not from a length that is too short. The quiet forms are in the list as well,
    // because a null header is reported by them too.
    const std::function<bool()> calls[] = {
        [&] { return BigFileType(nullptr, 100) == 0; },
        [&] { return BigFileHeaderSize(nullptr, 100) == 0; },
        [&] { return BigFileCount(nullptr, 100) == 0; },
        [&] { return BigFileVersion(nullptr, 100) == 0; },
        [&] { return BigFileStamp(nullptr, 100, &version, nullptr) == 0 && version == 5; },
        [&] { return BIG_locateentry(nullptr, 100, "a", 0, nullptr, nullptr) == nullptr; },
        [&] { return BIG_locateentryquiet(nullptr, 100, "a", 0, nullptr, nullptr) == nullptr; },
        [&] { return BigFileOffset(nullptr, 100, "a") == 0; },
        [&] { return BigFileOffsetQuiet(nullptr, 100, nullptr) == 0; },
        [&] { return BigFileFind(nullptr, 100, "a") == nullptr; },
        [&] { return BigFileFindQuiet(nullptr, 100, "a") == nullptr; },
        [&] { return BIG_pointer(nullptr, 100, 0) == nullptr; },
        [&] {
            // This function returns nothing, so the slot is checked instead. With a null header it
            // is left alone, unlike the slot of a missing name, which is set to null.
            BIG_locatemany(nullptr, 100, "a", pointers, 1);
            return pointers[0] == &buffer;
        },
        [&] { return BigFileEntryName(nullptr, 100, 0, buffer, 8) == nullptr; },
        [&] { return BigFileEntryNameQuiet(nullptr, 100, 0, buffer, 8) == nullptr; },
        [&] { return !BigFileValidate(nullptr, 100, 100, "a"); },
    };
    for (size_t i = 0; i < std::size(calls); ++i) {
        aborts.aborts.clear();
        EXPECT_TRUE(calls[i]()) << i;
        ASSERT_EQ(aborts.aborts.size(), 1u) << i;
        EXPECT_THAT(Last(), HasSubstr("Message: bigfileptr is NULL\n")) << i;
    }
}

// Damaged archives: the lookups stay inside what is held and report what is
// wrong; the loaders' check refuses the file by name.
TEST_F(BigFileTest, DamagedArchivesAreRefusedWithoutReadingOutside) {
    struct Case {
        const char* what;
        std::function<void(BigFileImage&)> damage;
        size_t held;  // 0: the whole (damaged) image
        // True where the damage stops the walk before the last entry can be read. A wrong count or
        // a bad data range leaves the names readable, so lookups still succeed and validation is
        // what catches it.
        bool lookupsFail;
        std::string report;
    };
    // Stays unchanged: the expected texts are computed from it, and every case damages its own
    // copy.
    const BigFileImage good = TwoEntries(BigFileKind::BigF).Build();
    const uint32_t hs = good.headerSize;
    const std::string total = std::to_string(good.bytes.size());
    // The matching case multiplies the size by ten, which in decimal appends a zero: an image of
    // 100 bytes would claim a header of 1000.
    const std::string headerTooBig = "header size " + total + "0 runs past the " + total;
    const std::string headerCut = "header size " + std::to_string(hs) + " runs past the " +
                                  std::to_string(hs - 1) + " bytes held";
    // The cuts are chosen to hit one structure each. Ending the header at hs - 2 drops the last
    // name's terminator and final letter, while fieldAt + 5 leaves 5 of the 8 bytes that offset
    // and size need. The huge size guards the range sum: offset 100 plus 4294967280 is 4294967380,
    // which would wrap to 84 in 32 bits and look as if it fitted.
    const Case cases[] = {
        {"truncated inside the directory", [](BigFileImage&) {}, hs - 1, true, headerCut},
        {"header size past the bytes held",
         [&](BigFileImage& i) { i.SetHeaderSize(static_cast<uint32_t>(i.bytes.size() * 10)); }, 0,
         true, headerTooBig},
        {"header size inside the fixed part", [](BigFileImage& i) { i.SetHeaderSize(12); }, 0,
         true, "header size 12 is smaller than its fixed part of 16 bytes"},
        {"header size cutting the last name", [&](BigFileImage& i) { i.SetHeaderSize(hs - 2); },
         0, true, "has a name that is not terminated inside the directory"},
        {"header size cutting the last entry's fields",
         [&](BigFileImage& i) { i.SetHeaderSize(static_cast<uint32_t>(i.entries[1].fieldAt + 5)); },
         0, true, "runs past the end of the directory"},
        {"unterminated last name", [](BigFileImage& i) { i.UnterminateName(1); }, 0, true,
         "has a name that is not terminated inside the directory"},
        {"count too high", [](BigFileImage& i) { i.SetCount(3); }, 0, false,
         "the header counts 3 entries but the directory holds 2"},
        {"count too low", [](BigFileImage& i) { i.SetCount(1); }, 0, false,
         "the header counts 1 entries but the directory holds 2"},
        {"offset past the end",
         [](BigFileImage& i) { i.SetEntryOffset(1, i.bytes.size()); }, 0, false,
         "entry \"b.txt\" (offset " + total + ", 3 bytes) runs past the end of the archive"},
        {"size past the end", [](BigFileImage& i) { i.SetEntrySize(1, 0xFFFFFFF0u); }, 0, false,
         "entry \"b.txt\" (offset " + std::to_string(good.entries[1].offset) +
             ", 4294967280 bytes) runs past the end of the archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BigFileImage image = good;
        c.damage(image);
        const Held held(image.bytes, c.held != 0 ? c.held : SIZE_MAX);

        aborts.aborts.clear();
        // The archive size is that of the whole image even when fewer bytes are held, so the
        // truncated case fails for the directory and not for the file's length.
        EXPECT_FALSE(BigFileValidate(held.get(), held.size, image.bytes.size(), "D:\\bad.zpk"));
        ASSERT_EQ(aborts.aborts.size(), 1u);
        EXPECT_THAT(Last(), HasSubstr("bigfile D:\\bad.zpk refused: "));
        EXPECT_THAT(Last(), HasSubstr(c.report));

        // Walking to the last entry meets the damage or gets past it cleanly.
        aborts.aborts.clear();
        uint32_t offset = 7;
        const char* name = BIG_locateentryquiet(held.get(), held.size, "b.txt", 0, &offset, nullptr);
        char buffer[32];
        if (c.lookupsFail) {
            EXPECT_EQ(name, nullptr);
            EXPECT_EQ(offset, 0u);
            // The quiet lookup gives the same reason as validation, as a single report. Both
            // outputs of the search are back at their failure values by then.
            EXPECT_THAT(Texts(), ElementsAre(HasSubstr(c.report)));
            EXPECT_EQ(BigFileEntryNameQuiet(held.get(), held.size, 5, buffer, sizeof buffer),
                      nullptr);
        } else {
            EXPECT_STREQ(name, "b.txt");
            EXPECT_THAT(Texts(), ElementsAre());
        }
    }
}

TEST_F(BigFileTest, WideOffsetsAreHandedOnInThirtyTwoBits) {
    BigFileImage image = TwoEntries(BigFileKind::BigDigit, '5').Build();
    // Adding 2 to the power 32 leaves the low 32 bits as they were, so the lookup still returns
    // the original offset. The layout with five-byte offsets is needed to store such a value.
    image.SetEntryOffset(1, 0x0100000000ull + image.entries[1].offset);
    const Held held(image.bytes);
    EXPECT_EQ(BigFileOffset(held.get(), held.size, "b.txt"), image.entries[1].offset);
    EXPECT_THAT(Texts(), ElementsAre());
    // A loader refuses it: the 32-bit offset would name the wrong bytes.
    EXPECT_FALSE(BigFileValidate(held.get(), held.size, 0x0200000000ull, "wide"));
    // The number is cut short on purpose: 4294967296 plus any offset up to 703 begins with these
    // digits, so the text doesn't depend on the exact layout.
    EXPECT_THAT(Last(), HasSubstr("bigfile wide refused: entry \"b.txt\" (offset 4294967"));
    EXPECT_THAT(Last(), HasSubstr("lies beyond 4 GiB"));
}

}  // namespace
