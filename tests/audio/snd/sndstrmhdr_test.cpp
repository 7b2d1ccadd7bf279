/*
 * Builds stream headers byte by byte, converts them through SNDI_patchtohdr and checks the format,
 * header and offsets that come back for both the PT and the GSTR identifier. The fixture holds one
 * set of results that every conversion in a test writes to, so a check always concerns the latest
 * Convert. Convert and Free enter the library's critical section around their call, and each test
 * runs InitFlat first. Heap maps taken before and after show whether the time-stretch copies made
 * during a conversion were given back.
 */
#include "audio/snd/cmn/sndstrmhdr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/snd/cmn/sndi.h"
#include "audio/snd/cmn/sndmap.h"
#include "tests/audio/snd/sndfixture.h"
#include "tools/audiowriter/streamfilewriter.h"

namespace {

using test::AbortOf;

// A header: its identifier bytes, then tags of big-endian payloads, then the
// end byte.
struct Header {
    // Holds everything but the end byte. Tests also push bare marker bytes such as 253 and 254
    // here, which take no length or payload.
    std::vector<uint8_t> bytes;
    explicit Header(std::vector<uint8_t> id) : bytes(std::move(id)) {}
    // A length under 255 takes one byte. From 255 up, the byte 255 announces four big-endian
    // length bytes, so a payload of 300 is written 255, 0, 0, 1, 44. A length of exactly 255 needs
    // the long form too, as the byte 255 is the escape.
    Header& Tag(uint8_t id, std::vector<uint8_t> payload) {
        bytes.push_back(id);
        if (payload.size() >= 255) {
            bytes.push_back(255);
            for (int i = 3; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(payload.size() >> (8 * i)));
        } else {
            bytes.push_back(static_cast<uint8_t>(payload.size()));
        }
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return *this;
    }
    // Writes the low `width` bytes of the value, highest first, and drops the bits above them:
    // Num(132, 22050, 2) appends 132, 2, 86, 34.
    Header& Num(uint8_t id, uint32_t v, int width) {
        std::vector<uint8_t> p;
        for (int i = width - 1; i >= 0; --i) p.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return Tag(id, p);
    }
    // Works on a copy, so the same header can be given more tags afterwards and ended again.
    std::vector<uint8_t> End() const {
        std::vector<uint8_t> b = bytes;
        b.push_back(255);
        return b;
    }
};

Header Patch() { return Header({'P', 'T', 7, 0}); }
// The fifth byte is the version: 1 converts and 2 is refused with a report.
Header Gstr(uint8_t version = 1) { return Header({'G', 'S', 'T', 'R', version, 0, 0, 0}); }

class SndStrmHdrTest : public test::SndTest {
protected:
    SNDSTRMFORMAT format{};
    SNDSTRMHEADER header{};
    SNDSTRMOFFSETS offsets{};
    int32_t bigendian = -1;

    // User chunks are kept as pointers into `bytes`, so a caller that reads them must keep the
    // vector alive after this returns. With a null base the data offsets come back as they were
    // written.
    int32_t Convert(const std::vector<uint8_t>& bytes, const uint8_t* base = nullptr) {
        SNDSYS_entercritical();
        const int32_t r = SNDI_patchtohdr(base, bytes.data(), static_cast<uint32_t>(bytes.size()), &format, &header,
                                          &offsets, &bigendian);
        SNDSYS_leavecritical();
        return r;
    }
    std::string Map() {
        char map[2048];
        EXPECT_EQ(SNDMEM_heapmap(map, sizeof map), 0);
        return map;
    }
    // Needed after a successful conversion with stretch tags, whose data lives on the library's
    // heap.
    void Free() {
        SNDSYS_entercritical();
        SNDI_freestrmheader(&header);
        SNDSYS_leavecritical();
    }
};

TEST_F(SndStrmHdrTest, GstrDefaultsTagsAndUserChunks) {
    InitFlat();
    ASSERT_EQ(Convert(Gstr().End()), 0);
    EXPECT_EQ(bigendian, 1);
    EXPECT_EQ(format.rate, 48000);
    EXPECT_EQ(format.channels, 1);
    EXPECT_EQ(format.rep, 10);
    EXPECT_EQ(header.rendermode, 4);
    EXPECT_EQ(header.platformversion, 3);
    EXPECT_EQ(header.volume, 127);
    EXPECT_EQ(header.pan, 64);
    EXPECT_EQ(offsets.frames, 0u);

    Header four = Gstr().Num(130, 2, 1).Num(132, 22050, 2).Num(133, 70000, 4).Num(160, 8, 1);
    // Four chunks, {0, 0} to {3, 3}, fill the slots in order, which is why slot 3 starts with a 3
    // and is 2 long.
    for (uint8_t i = 0; i < 4; ++i) four.Tag(20, {i, i});
    // The GSTR stream ends at a 254 too: nothing after it is read.
    Header stopped = four;
    stopped.bytes.push_back(254);
    // If this tag were read, the channel count of 2 checked below would not survive.
    stopped.Num(130, 9, 1);
    const std::vector<uint8_t> stoppedBytes = stopped.End();  // user chunks point into it
    ASSERT_EQ(Convert(stoppedBytes), 0);
    EXPECT_EQ(format.rate, 22050);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.rep, 8);
    EXPECT_EQ(offsets.frames, 70000u);
    EXPECT_EQ(header.userchunks[3][0], 3);
    EXPECT_EQ(header.userchunklength[3], 2u);

}

TEST_F(SndStrmHdrTest, PatchTagsStretchCopiesAndBaseOffsets) {
    InitFlat();
    ASSERT_EQ(Convert(Patch().End()), 0);
    EXPECT_EQ(bigendian, 0);
    EXPECT_EQ(format.rate, 24000);
    EXPECT_EQ(format.channels, 1);
    EXPECT_EQ(format.rep, 8);
    EXPECT_EQ(header.platformversion, 2);
    EXPECT_EQ(header.rendermode, 0);

    const std::string before = Map();
    Header full = Patch().Num(130, 6, 1).Num(132, 32000, 2).Num(160, 20, 1).Num(6, 9, 1).Num(19, 3, 1)
                      .Num(10, 12, 1).Num(128, 4, 1).Num(133, 1000, 4);
    // Indexed by channel. The ids do not run on: channels 4 and 5 have theirs apart from the first
    // four, so a loop over consecutive ids would hit other tags.
    const uint8_t azimuth[] = {156, 157, 158, 159, 166, 167};
    const uint8_t stretch[] = {152, 153, 154, 155, 164, 165};
    const uint8_t offset[] = {136, 137, 148, 149, 162, 163};
    for (uint8_t k = 0; k < 6; ++k) {
        full.Num(azimuth[k], 1000u * (k + 1), 2).Num(offset[k], 100u * (k + 1), 4);
        // A 6-byte head: version 1, segment length 100, and a covered length of 0, which asks for
        // no splice bytes. The k + 1 bytes added next make the size k + 7 and put the value k + 10
        // last, at index k + 6.
        std::vector<uint8_t> data = {1, 100, 0, 0, 0, 0};
        data.resize(data.size() + k + 1, static_cast<uint8_t>(k + 10));
        full.Tag(stretch[k], data);
    }
    // Unlike 254 in a GSTR stream, a 253 does not end the tags: the user chunk behind it still has
    // to arrive.
    full.bytes.push_back(253);
    full.Tag(20, {1});
    // Serves only as an address to add to. The offsets run up to 600, past its 64 bytes, and the
    // test compares the sums without reading there.
    std::vector<uint8_t> bank(64);
    ASSERT_EQ(Convert(full.End(), bank.data()), 0);
    EXPECT_EQ(format.rate, 32000);
    EXPECT_EQ(format.channels, 6);
    EXPECT_EQ(format.rep, 20);
    EXPECT_EQ(header.priority, 9);
    EXPECT_EQ(header.tag19, 3);
    EXPECT_EQ(header.bendrange, 12);
    EXPECT_EQ(header.platformversion, 4);
    EXPECT_EQ(offsets.frames, 1000u);
    // Only the length is checked, as the chunk's pointer led into the temporary from End(), gone
    // since Convert returned. The stretch data below can be read because it was copied.
    EXPECT_EQ(header.userchunklength[0], 1u);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(header.azimuthoffsets[k], 1000 * (k + 1)) << k;
        // Requirement 0 accepts software rendering: offsets become addresses.
        EXPECT_EQ(offsets.data[k], reinterpret_cast<uintptr_t>(bank.data()) + 100u * (k + 1)) << k;
        ASSERT_EQ(header.stretchlength[k], static_cast<uint32_t>(k + 7)) << k;
        EXPECT_EQ(header.stretchdata[k][k + 6], k + 10) << k;
    }
    Free();
    EXPECT_EQ(Map(), before);

    // A hardware-only requirement keeps the offsets relative.
    ASSERT_EQ(Convert(Patch().Num(140, 8, 2).Num(136, 40, 4).End(), bank.data()), 0);
    EXPECT_EQ(offsets.data[0], 40u);

    // The writer's headers convert to what they were written with.
    ASSERT_EQ(Convert(test::PatchHeader({44100, 2, 20, 77, {5, 6}, {}})), 0);
    EXPECT_EQ(format.rate, 44100);
    EXPECT_EQ(format.rep, 20);
    EXPECT_EQ(offsets.frames, 77u);
    EXPECT_EQ(offsets.data[1], 6u);
    ASSERT_EQ(Convert(test::GstrHeader({22050, 3, 10, 9, {}, {}})), 0);
    EXPECT_EQ(format.channels, 3);
}

TEST_F(SndStrmHdrTest, TwoChannelAzimuthsAreClearedOnlyForStereoOutput) {
    const std::vector<uint8_t> two = Patch().Num(130, 2, 1).Num(156, 300, 2).Num(157, 400, 2).End();
    InitFlat();
    for (int32_t outputs : {2, 4, 6}) {
        // The old speaker table is freed before the next is built, both inside one critical
        // section.
        SNDSYS_entercritical();
        SNDI_freespeakertable();
        SNDI_buildspeakertable(outputs);
        SNDSYS_leavecritical();
        ASSERT_EQ(Convert(two), 0) << outputs;
        EXPECT_EQ(header.azimuthoffsets[0], outputs == 2 ? 0 : 300) << outputs;
        EXPECT_EQ(header.azimuthoffsets[1], outputs == 2 ? 0 : 400) << outputs;
    }
    // A mono stream keeps its offset with stereo output.
    SNDSYS_entercritical();
    // The loop left a table for 6 outputs. Without this rebuild the mono case would pass without
    // testing stereo output.
    SNDI_freespeakertable();
    SNDI_buildspeakertable(2);
    SNDSYS_leavecritical();
    ASSERT_EQ(Convert(Patch().Num(156, 300, 2).End()), 0);
    EXPECT_EQ(header.azimuthoffsets[0], 300);
}

TEST_F(SndStrmHdrTest, UnusableHeadersAreRefusedWithNothingKept) {
    InitFlat();
    std::vector<uint8_t> cut = Patch().Tag(152, {1, 2, 3}).Num(130, 2, 1).End();
    // The 13 bytes shrink to 10, so the last one is the id 130 with neither length nor value. The
    // stretch tag comes first so that there is a copy to give back when the fault is met.
    cut.resize(cut.size() - 3);  // the channel tag runs past the chunk
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"patch tag past the end", cut},
        {"patch without end byte", Patch().Num(130, 2, 1).bytes},
        {"gstr tag past the end", std::vector<uint8_t>{'G', 'S', 'T', 'R', 1, 0, 0, 0, 130, 4, 0}},
        {"seven channels", Patch().Num(130, 7, 1).End()},
        {"no channels", Gstr().Num(130, 0, 1).End()},
        {"rate 0", Patch().Num(132, 0, 2).End()},
        {"rate of 0 in its low 16 bits", Gstr().Num(132, 65536, 4).End()},
        {"short gstr", std::vector<uint8_t>{'G', 'S', 'T', 'R', 1}},
    };
    const std::string before = Map();
    for (const auto& c : cases) {
        EXPECT_EQ(Convert(c.bytes), -1) << c.what;
        EXPECT_EQ(header.stretchdata[0], nullptr) << c.what;
        // Zero even where the header itself asked for 7 channels.
        EXPECT_EQ(format.channels, 0) << c.what;
        EXPECT_EQ(Map(), before) << c.what;
    }
}

// What a file's bytes can get wrong about the header is refused with a report
// naming it, the time-stretch copies made before the fault freed.
TEST_F(SndStrmHdrTest, FormatFaultsAreRefusedWithAReport) {
    InitFlat();
    Header fivePatch = Patch().Tag(152, {1, 2, 3});
    Header fiveGstr = Gstr();
    for (uint8_t i = 0; i < 5; ++i) {
        fivePatch.Tag(20, {i});
        fiveGstr.Tag(20, {i});
    }
    // The identifier report prints the first 16 bytes as four big-endian words, so the 17th byte,
    // 9, does not show. In the last case a covered length of 9 in segments of 1 makes nine
    // segments, against two bytes after the head.
    const struct {
        std::vector<uint8_t> bytes;
        const char* report;
    } cases[] = {
        {{'R', 'I', 'F', 'F', 1, 2, 3, 4, 0, 0, 0, 0, 0xAB, 0xCD, 0xEF, 0x01, 9},
         "PATCH ID INCORRECT (52494646 01020304 00000000 abcdef01)."},
        // A short header shows only its own bytes.
        {{'R', 'I'}, "PATCH ID INCORRECT (52490000 00000000 00000000 00000000)."},
        {{'P', 'T', 6, 0, 255}, "STREAM DATA NOT MEANT FOR THIS PLATFORM."},
        {Patch().Tag(152, {1, 2, 3}).Num(161, 1, 1).End(), "OBSOLETE STREAM (Render Mode Tag Not Supported)."},
        {fivePatch.End(), "TOO MANY USER CHUNKS."},
        {fiveGstr.End(), "TOO MANY USER CHUNKS."},
        {Gstr(2).End(), "PATCH PLATFORM VERSION OF 2 NOT SUPPORTED."},
        // A payload's size comes from the file, not from what the heap holds.
        {Patch().Tag(152, {1, 2, 3}).Tag(153, std::vector<uint8_t>(kHeapBytes, 1)).End(),
         "NO ROOM FOR TIME STRETCH DATA."},
        // The mixer's stretch filter would stop on these or read past them.
        {Patch().Tag(152, {2, 100, 0, 0, 0, 100}).End(), "time stretch data of a version other than 1"},
        {Patch().Tag(152, {1, 0, 0, 0, 0, 100}).End(), "time stretch segment length of 0"},
        {Patch().Tag(152, {1, 100, 0, 0}).End(), "time stretch data shorter than its 6-byte head"},
        {Patch().Tag(152, {1, 1, 0, 0, 0, 9, 0, 0}).End(),
         "time stretch data covers more segments than it has splice bytes for"},
    };
    const std::string before = Map();
    for (const auto& c : cases) {
        // Cleared for each case, or a report printed by an earlier one could satisfy the check.
        monitor.output.clear();
        // An empty string means nothing aborted: a bad file is reported and refused with -1, and
        // the program goes on.
        EXPECT_EQ(AbortOf([&] { EXPECT_EQ(Convert(c.bytes), -1) << c.report; }), "") << c.report;
        EXPECT_TRUE(Printed(std::string("[SNDI_patchtohdr] Stream header refused: ") + c.report))
            << c.report << ": " << monitor.output;
        EXPECT_EQ(header.stretchdata[0], nullptr) << c.report;
        EXPECT_EQ(format.channels, 0) << c.report;
        EXPECT_EQ(Map(), before) << c.report;
    }
    // Four user chunks are the most a header holds.
    Header four = Patch();
    for (uint8_t i = 0; i < 4; ++i) four.Tag(20, {i});
    // Kept in a named vector because the header's user chunks point into it.
    const std::vector<uint8_t> fourBytes = four.End();
    EXPECT_EQ(Convert(fourBytes), 0);
    Free();
}

}  // namespace
