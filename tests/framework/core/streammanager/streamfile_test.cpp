/*
 * Builds stream file images in memory, binds StreamTOCView to them and checks what it accepts,
 * what it refuses and how it reports a fault. StreamFileWriter lays out a table of contents
 * followed by the sections; Validate runs the checks alone, while ReadAll also loads the sections
 * in file order through the view and decompresses them. The fault test damages one good image in
 * one way at a time and expects exactly one report for each. Asserts and reports are recorded by
 * the fixture, and Faults hides which of the two channels the build uses.
 */
#include "framework/core/streammanager/streamfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/report.h"
#include "compression/kompakcompressor.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tools/streamwriter/streamfilewriter.h"

namespace {

using Bytes = std::vector<uint8_t>;
using test::StreamFileImage;
using test::StreamFileWriter;

// Repeatable test data whose seed decides how well it compresses. Seed 0 leaves only i / 7, runs
// of seven equal bytes; with seed 3, byte 14 is 14 * 3 + 14 / 7 = 44.
Bytes Pattern(size_t n, uint32_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * seed + i / 7) & 0xFF);
    return b;
}

class StreamFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ReportInit();
        ReportAddTarget(0, &reports);
    }
    // Starts reporting afresh, as the target added in SetUp is about to be destroyed with the
    // fixture.
    void TearDown() override { ReportInit(); }

    // The stream faults reported: as warnings where the build reports its
    // checks, on the stream fault channel in the retail build.
    std::vector<std::string> Faults() const {
        std::vector<std::string> texts;
        // The choice is made at compile time, so callers compare the same texts in either build.
        if constexpr (test::kReportsChecks) {
            for (const test::RecordedAssert& a : asserts.reports) {
                EXPECT_EQ(a.kind, static_cast<uint32_t>(WARNING));
                texts.push_back(a.message);
            }
        } else {
            for (const test::RecordedReport& r : reports.writes)
                if (r.code == STREAM_FAULT_REPORT_CODE) texts.push_back(r.text);
        }
        return texts;
    }

    // The two sizes are the bytes present in memory and the size of the whole file; here they are
    // equal, as the image is complete.
    StreamFileCheck Validate(const StreamFileImage& image, const char* name = "level.str") {
        return ValidateStreamFile(name, image.bytes.data(), static_cast<uint32_t>(image.bytes.size()),
                                  image.bytes.size());
    }

    // Reads every section the way the stream manager does: front to back,
    // each into a buffer of its allocSize at its readOffset, decompressed in
    // place; returns the sections' data.
    std::vector<Bytes> ReadAll(const StreamFileImage& image) {
        StreamTOCView view;
        // Only the table of contents is handed over, together with the size of the full file, so
        // the section sizes can be checked before any section has been read.
        EXPECT_TRUE(view.Bind("level.str", image.bytes.data(), StreamTOC::SIZE, image.bytes.size()).Ok());
        std::vector<Bytes> out;
        // Sections follow the table of contents back to back, so their places are not stored but
        // summed up from the read sizes.
        size_t at = StreamTOC::SIZE;
        for (uint32_t i = 0; i < view.GetNumSections(); ++i) {
            StreamSection s;
            EXPECT_TRUE(view.GetSection(i, &s));
            // allocSize has to cover both the bytes read at readOffset and the final data at the
            // front.
            Bytes buffer(s.allocSize);
            // For an empty section the buffer can be empty as well, and memcpy must not be given
            // its null pointer.
            if (s.readSize != 0)
                std::memcpy(buffer.data() + s.readOffset, image.bytes.data() + at, s.readSize);
            // readSize counts the padding too, so the next section is found behind it.
            at += s.readSize;
            if (s.compressionID != COMPRESSION_ID_STORED) {
                uint32_t length = 0;
                // Source and destination share one buffer: the packed bytes lie readOffset further
                // back and the output grows from the front towards them. A readOffset that is too
                // small would let the output overwrite input not yet read.
                EXPECT_EQ(kompak.Decompress(buffer.data() + s.readOffset, s.readSize, buffer.data(),
                                            s.dataSize, &length),
                          ICompressor::DECOMPRESSOR_STATE_FINISHED)
                    << i;
                EXPECT_EQ(length, s.dataSize) << i;
            }
            // Cuts off padding and working space, leaving what the writer was given.
            buffer.resize(s.dataSize);
            out.push_back(buffer);
            view.CountSectionRead();
        }
        EXPECT_EQ(view.GetNumSectionsRead(), view.GetNumSections());
        // Nothing may be left behind the last section.
        EXPECT_EQ(at, image.bytes.size());
        return out;
    }

    test::RecordingAssertHandler asserts;
    test::RecordingReportTarget reports;
    test::RecordingDebugMonitor monitor;
    KompakCompressor kompak;
};

TEST_F(StreamFileTest, SectionsRoundTripWhereverTheTableLies) {
    const Bytes a = Pattern(5000, 3), b = Pattern(300, 1), c = Pattern(70000, 0);
    // The last position is the highest at which three entries of 24 bytes fit: 2048 - 72 = 1976,
    // so the table ends exactly with the table of contents.
    for (uint32_t tableAt : {16u, 1000u, 2048u - 3 * 24u}) {
        StreamFileImage image = StreamFileWriter()
                                    .TableAt(tableAt)
                                    .AddKompak(a, 7)
                                    .AddStored(b, 9, 40)
                                    .AddKompak(c)
                                    .Build();
        ASSERT_TRUE(Validate(image).Ok()) << tableAt;
        // The compressed section must be read to an offset that is a multiple of 64; the fault
        // test shows other offsets refused.
        EXPECT_EQ(image.Word(image.EntryField(0, StreamSection::OFFSET_READ_OFFSET)) % 64, 0u);
        EXPECT_EQ(ReadAll(image), (std::vector<Bytes>{a, b, c})) << tableAt;

        StreamTOCView view;
        ASSERT_TRUE(view.Bind("level.str", image.bytes.data(), StreamTOC::SIZE, image.bytes.size()).Ok());
        StreamSection s1;
        ASSERT_TRUE(view.GetSection(1, &s1));
        EXPECT_EQ(s1.memPolicyID, 9u);
        EXPECT_EQ(s1.compressionID, uint32_t{COMPRESSION_ID_STORED});
        EXPECT_EQ(s1.dataSize, 300u);
        // 300 bytes of data plus 40 bytes of padding.
        EXPECT_EQ(s1.readSize, 340u);
    }
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(StreamFileTest, EmptyTablesAndEmptySectionsAreValid) {
    StreamFileImage bare = StreamFileWriter().Build();
    // Without sections the file is the table of contents and nothing more.
    EXPECT_EQ(bare.bytes.size(), 2048u);
    EXPECT_TRUE(Validate(bare).Ok());
    StreamTOCView view;
    EXPECT_TRUE(view.Bind("x", bare.bytes.data(), 2048, 2048).Ok());
    EXPECT_TRUE(view.IsBound());
    EXPECT_EQ(view.GetNumSections(), 0u);

    // One section without data, which differs from no section: the view counts it and ReadAll
    // returns one empty entry.
    StreamFileImage zero = StreamFileWriter().AddStored({}).Build();
    EXPECT_TRUE(Validate(zero).Ok());
    EXPECT_EQ(ReadAll(zero), (std::vector<Bytes>{Bytes{}}));
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(StreamFileTest, FaultsNameTheFileAndTheFieldAndLeaveTheViewUnbound) {
    using Damage = std::function<void(StreamFileImage&)>;
    // Makes a damage that overwrites one field of one section entry. The inner lambda captures by
    // value because it runs long after this call has returned.
    auto set = [](uint32_t section, uint32_t field, uint32_t value) -> Damage {
        return [=](StreamFileImage& im) { im.SetWord(im.EntryField(section, field), value); };
    };
    // The same for a word of the table of contents, addressed by its byte offset.
    auto setToc = [](size_t at, uint32_t value) -> Damage {
        return [=](StreamFileImage& im) { im.SetWord(at, value); };
    };
    // Section 0 is Kompak, section 1 stored with 64 bytes of padding.
    const StreamFileImage good =
        StreamFileWriter().AddKompak(Pattern(4000, 5)).AddStored(Pattern(100, 2), 0, 64).Build();
    // The good values are read back from the image, as the packed size depends on the compressor.
    // The cases then go just past a limit: an allocSize of readOffset0 + readSize0 - 1 is one byte
    // short of what the read needs.
    const uint32_t readSize0 = good.Word(good.EntryField(0, StreamSection::OFFSET_READ_SIZE));
    const uint32_t readOffset0 = good.Word(good.EntryField(0, StreamSection::OFFSET_READ_OFFSET));
    // A dataSize of alloc0 + 1 is the smallest that no longer fits the buffer.
    const uint32_t alloc0 = good.Word(good.EntryField(0, StreamSection::OFFSET_ALLOC_SIZE));
    using W = StreamSection;
    // One kind of damage and the fault it must give. Each has to get past the checks that come
    // before its own: the stored cases raise allocSize to 1000 so that the buffer is large enough,
    // and dataSize 165 is then one more than the 100 + 64 = 164 bytes read.
    struct Case {
        const char* what;
        // Some values aim at 32-bit overflow. A table offset of 0xFFFFFFF0 plus two entries, 48
        // bytes, would wrap to 32 and seem to lie inside; the read offset 0xFFFFFFC0 is a multiple
        // of 64 and would wrap in the same way.
        Damage damage;
        StreamFileError error;
        // -1 where the fault concerns the file or its table of contents and not a section.
        int32_t section;
        // Null where no single field is to blame, as for a file that is too short.
        const char* field;
        const char* text;  // part of the warning
    } cases[] = {
        {"empty", [](StreamFileImage& im) { im.bytes.clear(); }, STREAMFILE_EMPTY, -1, nullptr,
         "ERROR Loading Stream level.str. 0 byte file\n"},
        {"short toc", [](StreamFileImage& im) { im.bytes.resize(2047); }, STREAMFILE_SHORT_TOC, -1,
         nullptr, "2047 of 2048"},
        {"magic", setToc(StreamTOC::OFFSET_MAGIC_NUMBER, 0x636F5453), STREAMFILE_BAD_MAGIC, -1, "magicNumber",
         "ERROR Loading Stream level.str. Illegal File - magic number mismatch\n"},
        {"version 1", setToc(StreamTOC::OFFSET_VERSION, 1), STREAMFILE_BAD_VERSION, -1, "version",
         "ERROR Loading Stream level.str. Incorrect Version 1. Expected 2\n"},
        {"version 3", setToc(StreamTOC::OFFSET_VERSION, 3), STREAMFILE_BAD_VERSION, -1, "version", "Version 3."},
        {"no table", setToc(StreamTOC::OFFSET_SECTIONS_OFFSET, 0), STREAMFILE_TABLE_OUTSIDE_TOC, -1, "sectionsOffset",
         "sectionsOffset 0 with 2 sections"},
        {"table leaves toc", setToc(StreamTOC::OFFSET_SECTIONS_OFFSET, 2048 - 2 * 24 + 1), STREAMFILE_TABLE_OUTSIDE_TOC, -1,
         "sectionsOffset", "leaves the table of contents"},
        {"table offset wraps", setToc(StreamTOC::OFFSET_SECTIONS_OFFSET, 0xFFFFFFF0), STREAMFILE_TABLE_OUTSIDE_TOC, -1,
         "sectionsOffset", "sectionsOffset 4294967280"},
        {"dataSize 2^31", set(0, W::OFFSET_DATA_SIZE, 0x80000000), STREAMFILE_SIZE_TOO_LARGE, 0,
         "dataSize", "Section 0: dataSize 2147483648 is 2^31 or more"},
        {"allocSize 2^31", set(1, W::OFFSET_ALLOC_SIZE, 0x80000000), STREAMFILE_SIZE_TOO_LARGE, 1,
         "allocSize", "allocSize"},
        {"readSize 2^32-1", set(0, W::OFFSET_READ_SIZE, 0xFFFFFFFF), STREAMFILE_SIZE_TOO_LARGE, 0,
         "readSize", "readSize"},
        {"readOffset off 64", set(0, W::OFFSET_READ_OFFSET, readOffset0 + 32),
         STREAMFILE_READ_OFFSET_ALIGNMENT, 0, "readOffset", "is not a multiple of 64"},
        {"read past alloc", set(0, W::OFFSET_ALLOC_SIZE, readOffset0 + readSize0 - 1),
         STREAMFILE_READ_PAST_ALLOC, 0, "readOffset", "exceeds allocSize"},
        {"read offset wraps", set(0, W::OFFSET_READ_OFFSET, 0xFFFFFFC0), STREAMFILE_READ_PAST_ALLOC,
         0, "readOffset", "readOffset 4294967232"},
        {"data past alloc", set(0, W::OFFSET_DATA_SIZE, alloc0 + 1), STREAMFILE_DATA_PAST_ALLOC, 0,
         "dataSize", "Section 0: dataSize"},
        {"stored data past read",
         [&](StreamFileImage& im) {
             set(1, W::OFFSET_ALLOC_SIZE, 1000)(im);
             set(1, W::OFFSET_DATA_SIZE, 165)(im);
         },
         STREAMFILE_STORED_DATA_PAST_READ, 1, "dataSize", "stored dataSize 165 exceeds readSize 164"},
        {"stored read offset",
         [&](StreamFileImage& im) {
             set(1, W::OFFSET_ALLOC_SIZE, 1000)(im);
             set(1, W::OFFSET_READ_OFFSET, 64)(im);
         },
         STREAMFILE_STORED_READ_OFFSET, 1, "readOffset", "stored section read at readOffset 64"},
        {"sections past the end", [](StreamFileImage& im) { im.bytes.pop_back(); },
         STREAMFILE_SECTIONS_PAST_END, 1, "readSize", "runs past the end of the file"},
    };
    StreamTOCView view;
    for (const Case& c : cases) {
        StreamFileImage image = good;
        c.damage(image);
        // The view is bound to the good image first, so the checks below prove that a failed Bind
        // drops the earlier binding and its section count.
        ASSERT_TRUE(view.Bind("level.str", good.bytes.data(), 2048, good.bytes.size()).Ok());
        // This clearing lets the test ask for exactly one fault per case.
        asserts.reports.clear();
        reports.writes.clear();

        const StreamFileCheck check =
            view.Bind("level.str", image.bytes.data(), static_cast<uint32_t>(image.bytes.size()),
                      image.bytes.size());
        EXPECT_EQ(check.error, c.error) << c.what;
        EXPECT_EQ(check.section, c.section) << c.what;
        // EXPECT_STREQ also accepts two null pointers as equal, which the cases without a field
        // rely on.
        EXPECT_STREQ(check.field, c.field) << c.what;
        EXPECT_FALSE(view.IsBound()) << c.what;
        EXPECT_EQ(view.GetNumSections(), 0u) << c.what;
        const std::vector<std::string> faults = Faults();
        ASSERT_EQ(faults.size(), 1u) << c.what;
        EXPECT_NE(faults[0].find("ERROR Loading Stream level.str. "), std::string::npos) << faults[0];
        EXPECT_NE(faults[0].find(c.text), std::string::npos) << c.what << ": " << faults[0];
    }
}

TEST_F(StreamFileTest, TheViewReadsOnlyItsCopyAndKeepsTheCountBesideIt) {
    StreamFileImage image = StreamFileWriter().AddStored(Pattern(10, 1)).AddStored(Pattern(20, 1)).Build();
    const Bytes before = image.bytes;
    StreamTOCView view;
    ASSERT_TRUE(view.Bind("two.str", image.bytes.data(), 2048, image.bytes.size()).Ok());
    // Recognisable values, so that a failed GetSection can be seen to leave the caller's structure
    // alone.
    StreamSection s = {1, 2, 3, 4, 5, 6};
    // With two sections, index 2 is the first one out of range.
    EXPECT_FALSE(view.GetSection(2, &s));
    EXPECT_EQ(s.memPolicyID, 1u);  // untouched
    EXPECT_EQ(asserts.Expressions(), test::Reported({"index < m_nSections"}));

    view.CountSectionRead();
    view.CountSectionRead();
    view.CountSectionRead();  // past the count: asserts, stays at 2
    EXPECT_EQ(view.GetNumSectionsRead(), 2u);
    // One assert comes from the refused index and one from the third count.
    EXPECT_EQ(asserts.reports.size(), test::Reported(2));
    EXPECT_EQ(image.bytes, before);  // byte 9 of the copy stays 0

    // A view that was never bound has no sections, so even index 0 is refused.
    StreamTOCView unbound;
    EXPECT_FALSE(unbound.GetSection(0, &s));
}

}  // namespace
