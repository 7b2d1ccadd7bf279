// The tag stream, the timbre record's defaults, bank addition with its whole
// bank check, removal, the patch lookup and the header queries.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "audio/snd/cmn/sndbank.h"
#include "audio/snd/cmn/sndstrmhdr.h"
#include "audio/snd/mix/mix.h"
#include "tests/audio/snd/sndbankfixture.h"

namespace {

using test::AbortOf;
using test::BankWriter;
using test::PcmTone;

using SndBankTest = test::SndBankTest;

// Parses a raw tag stream (as one block) into one timbre.
int32_t Parse(const std::vector<uint8_t>& stream, SNDTIMBRE* t, SNDTAGCURSOR* c = nullptr) {
    // The cursor holds raw pointers into the stream, so the bytes must outlive it.
    SNDTAGCURSOR local{stream.data(), stream.data() + stream.size(), stream.data(), 0, 0, nullptr, 0};
    SNDTAGCURSOR& cursor = c != nullptr ? *c : local;
    // A cursor passed in is reset to the start and left where parsing stopped, which lets a test
    // go on to the next timbre with SNDI_parsetimbre.
    if (c != nullptr) cursor = local;
    return SNDI_parsetimbre(&cursor, t);
}

TEST_F(SndBankTest, TagNumbersAreSignExtendedAndLongPayloadsKeepThePreviousNumber) {
    struct Case {
        std::vector<uint8_t> stream;
        int32_t number;
        uint32_t length;
    };
    // Tag 7 first sets the number to 9. Tag 5 then has the length byte 255, which announces a
    // four-byte length, high byte first: 0, 0, 1, 0 is 256. A payload that long is not read as a
    // number, so 9 stays.
    std::vector<uint8_t> longTag = {7, 1, 9, 5, 255, 0, 0, 1, 0};
    longTag.resize(longTag.size() + 256, 0xAA);
    const Case cases[] = {
        {{5, 2, 0xFF, 0xFE}, -2, 2},
        {{5, 3, 0x80, 0x00, 0x00}, -8388608, 3},
        {{5, 4, 0xFF, 0xFF, 0xFF, 0xFF}, -1, 4},
        {{5, 1, 0x7F}, 127, 1},
        {{5, 0}, 0, 0},
        {longTag, 9, 256},
        {{252, 252, 5, 1, 3}, 3, 1},
    };
    for (const Case& c : cases) {
        SNDTAGCURSOR cursor{c.stream.data(), c.stream.data() + c.stream.size(), c.stream.data(), 0, 0, nullptr, 0};
        // Starting at 1 lets the loop run at least once; it ends at the end of the block or at the
        // first result other than 1.
        int32_t r = 1;
        while (r == 1 && cursor.pos < cursor.end) r = SNDI_nexttag(&cursor);
        // The top bit of the first payload byte sets the sign whatever the width: 0xFF 0xFE is -2,
        // and the three bytes 0x80 0x00 0x00 are -8388608. A payload of no bytes gives 0.
        EXPECT_EQ(cursor.number, c.number);
        EXPECT_EQ(cursor.length, c.length);
        EXPECT_EQ(cursor.pos, cursor.end);
    }
    // Truncated elements are not read past the block.
    for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>{5}, {5, 3, 1}, {5, 255, 0, 0}, {252}}) {
        // The four streams stop in different places: before the length byte, inside the payload,
        // inside the four-byte length, and right after a 252.
        SNDTAGCURSOR cursor{bad.data(), bad.data() + bad.size(), bad.data(), 0, 0, nullptr, 0};
        EXPECT_EQ(SNDI_nexttag(&cursor), -1);
    }
}

TEST_F(SndBankTest, AnEmptyStreamIsOneTimbreOfDefaults) {
    SNDTIMBRE t;
    SNDTAGCURSOR c;
    const std::vector<uint8_t> empty = {252, 255};
    ASSERT_EQ(Parse(empty, &t, &c), 0);
    EXPECT_EQ(*c.pos, 255);  // left on the end byte
    EXPECT_EQ(t.platformversion, 2);
    EXPECT_EQ(t.channels, 1);
    EXPECT_EQ(t.velhigh, 127);
    EXPECT_EQ(t.keyhigh, 127);
    EXPECT_EQ(t.rootkey, 60);
    EXPECT_EQ(t.tag8, -1);
    EXPECT_EQ(t.envsegments, 1);
    EXPECT_EQ(t.pan, 64);
    EXPECT_EQ(t.samplerep, 8);
    EXPECT_EQ(t.volume, 127);
    EXPECT_EQ(t.initenvlevel, 127);
    EXPECT_EQ(t.tag37, 1);
    EXPECT_EQ(t.samplerate, 24000);
    // -1 in both fields means no loop, since 0 would be a valid frame.
    EXPECT_EQ(t.loopstart, -1);
    EXPECT_EQ(t.loopend, -1);
    EXPECT_EQ(t.volcurve, nullptr);
    EXPECT_EQ(t.vollfo, nullptr);
    int32_t duration = 0;
    int32_t level = 0;
    // Without an envelope in the stream, one built-in segment holds level 127 for the longest
    // duration an int32_t can express.
    SNDVOICEI_envsegment(t.envelope, 0, &duration, &level);
    EXPECT_EQ(duration, 2147483647);
    EXPECT_EQ(level, 127);

    // More segments than the built-in envelope holds are not read past it.
    const std::vector<uint8_t> segments = {9, 1, 3, 255};
    ASSERT_EQ(Parse(segments, &t), 0);
    EXPECT_EQ(t.envsegments, 1);

    // 254 separates timbres; 253 is skipped; tag 20 is recorded four times at most.
    const std::vector<uint8_t> two = {253, 14, 1, 100, 20, 1, 7, 254, 14, 1, 50, 255};
    // A result of 1 says another timbre follows, 0 that the stream has ended. The cursor now
    // stands past the 254, ready for the second call.
    ASSERT_EQ(Parse(two, &t, &c), 1);
    EXPECT_EQ(t.volume, 100);
    EXPECT_EQ(t.userdatacount, 1);
    EXPECT_EQ(t.userdatalength[0], 1u);
    ASSERT_EQ(SNDI_parsetimbre(&c, &t), 0);
    EXPECT_EQ(t.volume, 50);
    // The second timbre has no tag 20, so a count of 0 shows that the record is reset at each
    // parse and nothing leaks over from the first.
    EXPECT_EQ(t.userdatacount, 0);
    SNDTIMBRE u;
    // Empty chunks count too: four fit, and the fifth stops the program.
    EXPECT_EQ(AbortOf([&] { Parse({20, 0, 20, 0, 20, 0, 20, 0, 20, 0, 255}, &u); }),
              "SNDI_parsetimbre - TOO MANY USER DATA CHUNKS IN PATCH.\n");
    EXPECT_EQ(AbortOf([&] { Parse({128, 1, 4, 255}, &u); }),
              "SNDI_parsetimbre - PATCH PLATFORM VERSION OF 4 NOT SUPPORTED.\n");
}

TEST_F(SndBankTest, AdditionRemovalAndThePatchLookup) {
    // Three slots with an empty one in the middle, so the lookup can tell an empty slot from an
    // index past the end. Both give null, while a negative index is fatal.
    const int32_t a = Add(BankWriter().Add(PcmTone(100, 1)).EmptySlot().Add(PcmTone(100, 2)));
    ASSERT_EQ(a, 0);
    EXPECT_EQ(SNDBANKI_checkhandle(a), 0);
    EXPECT_EQ(SNDBANKI_checkhandle(1), SNDERR_BADVOICE);
    // Handles run from 0 to 15, so 16 is out of range rather than merely unused.
    EXPECT_EQ(SNDBANKI_checkhandle(16), SNDERR_BADVOICE);
    EXPECT_NE(SNDBANKI_getppatch(a, 0), nullptr);
    EXPECT_EQ(SNDBANKI_getppatch(a, 1), nullptr);  // empty slot
    EXPECT_NE(SNDBANKI_getppatch(a, 2), nullptr);
    EXPECT_EQ(SNDBANKI_getppatch(a, 3), nullptr);  // the slot count
    EXPECT_EQ(AbortOf([&] { SNDBANKI_getppatch(a, -1); }), "SNDBANK_... - PATNUM OF -1 IS NOT VALID.\n");

    const int32_t b = Add(BankWriter().Add(PcmTone(100, 3)));
    const int32_t ha = Play(a, 0);
    const int32_t hb = Play(b, 0);
    ASSERT_GE(ha, 0);
    ASSERT_GE(hb, 0);
    // Removing a bank ends the voices playing from it and leaves those of other banks alone, so
    // one handle goes stale and the other stays valid.
    EXPECT_EQ(SNDbankremove(a), 0);
    EXPECT_EQ(SNDVOICEI_getvoice(ha), SNDERR_BADVOICE);
    EXPECT_GE(SNDVOICEI_getvoice(hb), 0);
    // A second removal and a play from the removed bank return an error; neither stops the
    // program.
    EXPECT_EQ(SNDbankremove(a), SNDERR_BADVOICE);
    EXPECT_EQ(Play(a, 0), SNDERR_BADVOICE);

    // The second bank still holds one of the 16 handles. Fifteen more fill the table, the slot
    // freed above among them, and the next addition is fatal.
    for (int i = 0; i < 15; ++i) ASSERT_GE(Add(BankWriter().Add(PcmTone(10, 1))), 0);
    EXPECT_EQ(AbortOf([&] { Add(BankWriter().Add(PcmTone(10, 1))); }), "SNDBANK_... - OUT OF BANK HANDLES.\n");
}

TEST_F(SndBankTest, RemovingHandleMinusOneRemovesEveryBank) {
    // On an empty table the handles are given out in rising order from 0.
    for (int i = 0; i < 16; ++i) ASSERT_EQ(Add(BankWriter().Add(PcmTone(10, 1))), i);
    const int32_t h = Play(7, 0);
    EXPECT_EQ(SNDbankremove(-1), 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(SNDBANKI_checkhandle(i), SNDERR_BADVOICE);
    EXPECT_EQ(SNDVOICEI_getvoice(h), SNDERR_BADVOICE);
}

// A wrong identity or version comes from the file: refused with a report,
// nothing added and the banks already added kept.
TEST_F(SndBankTest, AWrongIdentityOrVersionIsRefusedAtAddition) {
    ASSERT_EQ(Add(BankWriter().Add(PcmTone(10, 1))), 0);
    const std::vector<uint8_t> good = BankWriter().Add(PcmTone(10, 1)).Build();
    struct Case {
        const char* name;
        size_t at;
        uint8_t value;
        // The size passed to SNDbankadd, which may be less than the bytes held. The short case
        // keeps the right first byte and claims 8 bytes, so the length alone causes the refusal.
        size_t size;
        const char* report;
    };
    const Case cases[] = {
        {"version", 4, 4, good.size(), "[SNDbankadd] Bank refused: BANK VERSION 4 UNSUPPORTED."},
        {"identity", 0, 'X', good.size(), "[SNDbankadd] Bank refused: BANK DATA PASSED IN IS NOT A BANK."},
        {"shorter than a header", 0, 'B', 8, "[SNDbankadd] Bank refused: BANK DATA PASSED IN IS NOT A BANK."},
    };
    for (const Case& c : cases) {
        monitor.output.clear();
        std::vector<uint8_t> bank = good;
        bank[c.at] = c.value;
        int32_t h = -1;
        // An empty text from AbortOf means the program was not stopped; the inner check covers the
        // returned code.
        EXPECT_EQ(AbortOf([&] { EXPECT_EQ(SNDbankadd(&h, bank.data(), static_cast<uint32_t>(c.size)), SNDERR_INVALID); }),
                  "")
            << c.name;
        EXPECT_EQ(h, -1) << c.name;
        EXPECT_TRUE(Printed(c.report)) << c.name << ": " << monitor.output;
        // The bank added first keeps handle 0 and handle 1 stays unused, so a refusal neither
        // takes a slot nor disturbs an older bank.
        EXPECT_EQ(SNDBANKI_checkhandle(0), 0) << c.name;
        EXPECT_EQ(SNDBANKI_checkhandle(1), SNDERR_BADVOICE) << c.name;
    }
    int32_t h = -1;
    EXPECT_EQ(SNDbankadd(&h, nullptr, 0), SNDERR_INVALID);
    // The bytes are valid here, so the stop comes from being inside the critical section and not
    // from the data.
    SNDSYS_entercritical();
    EXPECT_EQ(AbortOf([&] { SNDbankadd(&h, good.data(), static_cast<uint32_t>(good.size())); }),
              "SNDbankadd - PLEASE CALL OUTSIDE OF SNDSYS_entercritical() SECTION, SEE DOCUMENTATION FOR MORE "
              "DETAILS.\n");
}

// Every corruption is refused with a report naming the patch and tag, and
// nothing is added.
TEST_F(SndBankTest, ABankWhoseBytesDoNotHoldWhatItDeclaresIsRefused) {
    BankWriter::Timbre loop = PcmTone(100, 1);
    loop.Loop(10, 99);
    BankWriter::Timbre env = PcmTone(100, 1);
    env.Envelope({{5, 100}, {5, 0}});
    BankWriter::Timbre lfo = PcmTone(100, 1);
    lfo.VolumeLfo({10, 20, 30});
    const std::vector<uint8_t> base = BankWriter().Add(loop).Add(env).Add(lfo).Build();
    // The unchanged bank has to be accepted first; otherwise the refusals below could come from
    // something other than the changed byte. Removing it frees handle 0, which the loop expects to
    // stay unused.
    ASSERT_EQ(Add(BankWriter().Add(loop).Add(env).Add(lfo)), 0);
    SNDbankremove(0);

    // Gives the offset of the first match, so a pattern that occurs in several timbres points at
    // the earliest one. With no match it gives the size of the bank, which is not a valid index,
    // so a pattern has to exist in the base bank.
    auto find = [&](std::initializer_list<uint8_t> bytes) {
        const std::vector<uint8_t> needle(bytes);
        return static_cast<size_t>(std::search(base.begin(), base.end(), needle.begin(), needle.end()) - base.begin());
    };
    // The offset is that of the tag byte; the payload starts two bytes later, high byte first.
    // Writing 0x7F at +4 turns 100 frames into 0x7F64, or 32,612, far more than the bank holds.
    const size_t frames = find({133, 4, 0, 0, 0, 100});
    // The last payload byte sits at +5. Loop ends are inclusive, so with 100 frames 99 is the
    // highest allowed and 100 is just outside.
    const size_t loopEnd = find({135, 4, 0, 0, 0, 99});
    // Changing the byte at +2, the top one of the four-byte payload, moves the table far past the
    // end of the bank.
    const size_t lfoTable = find({29, 4});
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> corrupt;
        uint32_t trim;
        const char* report;
    };
    // The slot table starts at byte 20 with four bytes a slot, low byte first, so byte 23 is the
    // top of slot 0. Three slots take 12 bytes, which puts the first patch, and the 'P' it starts
    // with, at 32.
    const Case cases[] = {
        {"slot table", [](std::vector<uint8_t>& b) { b[6] = 0xFF; }, 0, "slot table runs past the bank"},
        {"patch offset", [](std::vector<uint8_t>& b) { b[23] = 0x7F; }, 0, "patch 0: patch outside"},
        {"not PT", [](std::vector<uint8_t>& b) { b[20 + 12] = 'Q'; }, 0, "patch 0: patch does not start"},
        {"frames", [&](std::vector<uint8_t>& b) { b[frames + 4] = 0x7F; }, 0, "patch 0, tag 136: sample data"},
        {"loop", [&](std::vector<uint8_t>& b) { b[loopEnd + 5] = 100; }, 0, "patch 0, tag 134: loop outside"},
        {"lfo", [&](std::vector<uint8_t>& b) { b[lfoTable + 2] = 0x7F; }, 0, "patch 2, tag 29: table runs past"},
        {"truncated samples", [](std::vector<uint8_t>&) {}, 2, "patch 2, tag 136: sample data outside"},
        {"channels", [&](std::vector<uint8_t>& b) { b[find({130, 1, 1}) + 2] = 7; }, 0, "tag 130: channel count"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bank = base;
        c.corrupt(bank);
        monitor.output.clear();
        int32_t h = -1;
        // The trim shortens only the size passed in. Two bytes are one 16-bit frame, so the
        // samples of the last patch no longer fit and the report names patch 2.
        EXPECT_EQ(SNDbankadd(&h, bank.data(), static_cast<uint32_t>(bank.size() - c.trim)), SNDERR_INVALID) << c.name;
        EXPECT_EQ(h, -1) << c.name;
        EXPECT_TRUE(Printed(c.report)) << c.name << ": " << monitor.output;
        EXPECT_EQ(SNDBANKI_checkhandle(0), SNDERR_BADVOICE) << c.name;
    }
}

// A patch that patch info, play or removal would stop on is refused at
// addition with a report, so nothing added can end the program later.
TEST_F(SndBankTest, APatchTheLibraryWouldStopOnIsRefusedAtAddition) {
    // The changed timbre goes behind a plain one, so the report must name patch 1; a check that
    // looked at the first patch alone would miss it.
    auto withTags = [](std::function<void(BankWriter::Timbre&)> f) {
        BankWriter::Timbre t = PcmTone(100, 1);
        f(t);
        return BankWriter().Add(PcmTone(10, 1)).Add(t).Build();
    };
    // Returns a function that adds n chunks. It captures n by value because it is called after
    // this lambda has returned.
    auto userChunks = [](int32_t n) {
        return [n](BankWriter::Timbre& t) {
            for (int32_t i = 0; i < n; ++i) t.Raw(20, {static_cast<uint8_t>(i)});
        };
    };
    // Four user chunks in each of two timbres: each timbre parses, the patch
    // holds eight.
    BankWriter::Timbre four = PcmTone(100, 1);
    userChunks(4)(four);
    struct Case {
        const char* name;
        std::vector<uint8_t> bank;
        const char* report;
    };
    std::vector<uint8_t> platform = BankWriter().Add(PcmTone(10, 1)).Add(PcmTone(100, 1)).Build();
    // Slot 1 sits at byte 24, and its offset counts from the slot itself. Adding 2 skips the
    // letters PT and lands on the platform byte.
    platform[20 + 4 + (platform[24] | platform[25] << 8) + 2] = 6;  // second patch's platform byte
    const Case cases[] = {
        {"platform byte", platform, "patch 1: patch not made for this platform"},
        {"render-mode tag", withTags([](BankWriter::Timbre& t) { t.Num(161, 1, 1); }),
         "patch 1, tag 161: obsolete render-mode tag"},
        {"user chunks in a timbre", withTags(userChunks(5)), "patch 1, tag 20: more than 4 user chunks"},
        {"user chunks in a patch", BankWriter().Add(BankWriter::Patch{{four, four}, std::nullopt}).Build(),
         "patch 0, tag 20: more than 4 user chunks"},
        {"platform version", withTags([](BankWriter::Timbre& t) { t.Num(128, 4, 1); }),
         "patch 1, tag 128: platform version other than 2 or 3"},
    };
    for (const Case& c : cases) {
        monitor.output.clear();
        int32_t h = -1;
        // Refusal must come as a return code and a report. An abort text here would mean that bank
        // data had stopped the program.
        EXPECT_EQ(AbortOf([&] {
                      EXPECT_EQ(SNDbankadd(&h, c.bank.data(), static_cast<uint32_t>(c.bank.size())), SNDERR_INVALID)
                          << c.name;
                  }),
                  "")
            << c.name;
        EXPECT_EQ(h, -1) << c.name;
        EXPECT_TRUE(Printed(c.report)) << c.name << ": " << monitor.output;
        EXPECT_EQ(SNDBANKI_checkhandle(0), SNDERR_BADVOICE) << c.name;
    }
    // At the limits the bank is added and patch info reads every patch.
    BankWriter::Timbre v3 = PcmTone(100, 1);
    // Four chunks and platform version 3 are the highest accepted values, so this guards against a
    // check that refuses too early.
    userChunks(4)(v3);
    v3.Num(128, 3, 1);
    const int32_t bank = Add(BankWriter().Add(v3));
    ASSERT_EQ(bank, 0);
    SNDSTRMFORMAT format{};
    SNDSTRMHEADER header{};
    SNDSTRMOFFSETS offsets{};
    EXPECT_EQ(Locked([&] { return SNDBANK_patchinfo(bank, 0, &format, &header, &offsets); }), 0);
    // Index 3 is the fourth chunk; finding it shows that patch info carried the full number over.
    EXPECT_NE(header.userchunks[3], nullptr);
}

// Time-stretch data that the mixer would stop on when it plays the sample is
// refused at addition with the mixer's text; a sample that never reaches the
// mixer, or that the mixer plays, keeps its data. The bank already added
// keeps playing.
TEST_F(SndBankTest, TimeStretchDataTheMixerWouldStopOnIsRefusedAtAddition) {
    const int32_t kept = Add(BankWriter().Add(PcmTone(100, 1)));
    ASSERT_EQ(kept, 0);
    // This voice plays through all the cases below, so a refusal or removal that touched another
    // bank's voices would show at the end.
    const int32_t keptVoice = Play(kept, 0);
    ASSERT_GE(keptVoice, 0);

    // The first byte is the version; the version 2 cases differ from this table in that byte
    // alone.
    const std::vector<uint8_t> stretch = {1, 100, 0, 0, 0, 100, 0};
    const std::vector<int16_t> frames(100, 1);
    auto timbre = [&](std::function<void(BankWriter::Timbre&)> f) {
        BankWriter::Timbre t = PcmTone(100, 1);
        f(t);
        return t;
    };
    // Only the second channel has stretch data, under tag 153, so the check has to look beyond the
    // first channel.
    BankWriter::Timbre stereo;
    stereo.Pcm16({frames, frames}, 24000).Loop(10, 90).Raw(153, stretch);
    // The first channel's data is sound and the second's is cut short, so the report must name tag
    // 153 and not 152.
    BankWriter::Timbre stereoShort;
    stereoShort.Pcm16({frames, frames}, 24000).Raw(152, stretch).Raw(153, {1, 1, 0, 0, 0, 9}).Num(140, 4, 2);
    BankWriter::Timbre adpcm;
    adpcm.Adpcm({frames}, 24000).Loop(10, 90).Raw(152, stretch);
    const std::string looped = "Play - A LOOPED SAMPLE WITH TIME STRETCH DATA WAS ENCOUNTERED, THIS IS ILLEGAL.\n";
    struct Case {
        const char* name;
        BankWriter::Timbre timbre;
        std::string report;  // empty: added, and played on `location`
        uint16_t location;
    };
    // The cases pair up so that one change turns the result. Version 2 data is refused when tag
    // 140 is 4, which sends the sample to the mixer, and accepted when it is 0x400, which sends it
    // to hardware. Looped data is likewise refused for the mixer and accepted for hardware, as
    // ADPCM, or when the tag belongs to a channel the sample lacks.
    const Case cases[] = {
        {"looped", timbre([&](auto& t) { t.Loop(10, 90).Raw(152, stretch); }), "patch 0, tag 152: " + looped, 0},
        {"looped, no payload", timbre([](auto& t) { t.Loop(10, 90).Raw(152, {}); }), "patch 0, tag 152: " + looped,
         0},
        {"looped, for the mixer", timbre([&](auto& t) { t.Loop(10, 90).Raw(152, stretch).Num(140, 4, 2); }),
         "patch 0, tag 152: " + looped, 0},
        {"looped, second channel", stereo, "patch 0, tag 153: " + looped, 0},
        {"one-shot, for the mixer", timbre([&](auto& t) { t.Raw(152, stretch).Num(140, 4, 2); }), "",
         SNDPLAYLOC_MAINCPU},
        {"version 2, for the mixer", timbre([](auto& t) { t.Raw(152, {2, 100, 0, 0, 0, 100, 0}).Num(140, 4, 2); }),
         "patch 0, tag 152: time stretch data of a version other than 1.", 0},
        {"splice bytes missing, second channel",
         stereoShort,
         "patch 0, tag 153: time stretch data covers more segments than it has splice bytes for.", 0},
        {"version 2, for hardware", timbre([](auto& t) { t.Raw(152, {2, 100, 0, 0, 0, 100, 0}).Num(140, 0x400, 2); }),
         "", SNDPLAYLOC_DS2D},
        {"looped, for hardware", timbre([&](auto& t) { t.Loop(10, 90).Raw(152, stretch).Num(140, 0x400, 2); }), "",
         SNDPLAYLOC_DS2D},
        {"looped ADPCM", adpcm, "", SNDPLAYLOC_DS2D},
        {"looped, a channel it lacks", timbre([&](auto& t) { t.Loop(10, 90).Raw(153, stretch); }), "",
         SNDPLAYLOC_DS2D},
    };
    for (const Case& c : cases) {
        monitor.output.clear();
        int32_t bank = -1;
        int32_t voice = -1;
        // Addition and play share one guard, because stretch data the mixer rejects would stop the
        // program at play and not at addition.
        EXPECT_EQ(AbortOf([&] {
                      bank = Add(BankWriter().Add(c.timbre));
                      if (bank >= 0) voice = Play(bank, 0);
                  }),
                  "")
            << c.name;
        if (!c.report.empty()) {
            EXPECT_EQ(bank, SNDERR_INVALID) << c.name;
            EXPECT_TRUE(Printed("[SNDbankadd] Bank refused: " + c.report)) << c.name << ": " << monitor.output;
            EXPECT_EQ(SNDBANKI_checkhandle(1), SNDERR_BADVOICE) << c.name;
            continue;
        }
        // The handle is 1 in each accepted case because the bank is removed at the end of the
        // round; leaving it in would shift the next handle.
        ASSERT_EQ(bank, 1) << c.name;
        ASSERT_GE(voice, 0) << c.name;
        const int32_t index = SNDVOICEI_getvoice(voice);
        EXPECT_EQ(Voice(voice).playloc & SNDPLAYLOC_MASK, c.location) << c.name;
        if (c.location == SNDPLAYLOC_MAINCPU) {
            // Hardware voices come first in the library's numbering, so their count is subtracted
            // to get the mixer's own voice index. A stretch filter there shows that the data was
            // put to use.
            EXPECT_NE(MIX_voice(index - SNDI_opts().hwvoices)->stretch, nullptr) << c.name;
        }
        EXPECT_EQ(SNDbankremove(bank), 0) << c.name;
    }
    // The old voice is still valid, and its bank can still start another.
    EXPECT_GE(SNDVOICEI_getvoice(keptVoice), 0);
    EXPECT_GE(Play(kept, 0), 0);
}

TEST_F(SndBankTest, HeaderSizeCopyAndPatchInfo) {
    BankWriter::Timbre low = PcmTone(100, 1);
    // The two timbres share one patch and split the keyboard between keys 59 and 60. Their lengths
    // of 100 and 200 frames show later which one patch info reports.
    low.Keys(0, 59).Envelope({{3, 127}});
    BankWriter::Timbre high = PcmTone(200, 1);
    high.Keys(60, 127);
    const int32_t bank = Add(BankWriter().Add(BankWriter::Patch{{low, high}, std::nullopt}));
    // A reference to the fixture's own bytes, not a copy, so the test can read and change what the
    // bank was added from.
    const std::vector<uint8_t>& bytes = banks.back();
    const int32_t size = SNDbankheadersize(bank);
    // The size is stored at bytes 8 and 9, low byte first.
    EXPECT_EQ(size, static_cast<int32_t>(bytes[8] | (bytes[9] << 8)));
    EXPECT_EQ(AbortOf([] { SNDbankheadersize(5); }), "SNDbankheadersize - INVALID BANK HANDLE PASSED IN.\n");

    // The patch read as a stream header: the last timbre's values, its data
    // addressed inside the bank.
    SNDSTRMFORMAT format{};
    SNDSTRMHEADER header{};
    SNDSTRMOFFSETS offsets{};
    EXPECT_EQ(Locked([&] { return SNDBANK_patchinfo(bank, 0, &format, &header, &offsets); }), 0);
    EXPECT_EQ(format.rate, 24000);
    EXPECT_EQ(format.channels, 1);
    EXPECT_EQ(format.rep, SNDBANK_PCM16);
    EXPECT_EQ(offsets.frames, 200u);
    const uintptr_t bankBytes = reinterpret_cast<uintptr_t>(bytes.data());
    // The reported address lies strictly inside the added bytes, so the samples are used where
    // they are and those bytes must stay alive while the bank is in use.
    ASSERT_GT(offsets.data[0], bankBytes);
    ASSERT_LT(offsets.data[0], bankBytes + bytes.size());
    // The bank has one patch, so slot 1 is past the end; that is an error code and not a stop.
    EXPECT_EQ(Locked([&] { return SNDBANK_patchinfo(bank, 1, &format, &header, &offsets); }), SNDERR_BADVOICE);

    // The copy keeps patches and tables; the samples stay behind, so nothing
    // can start from it.
    // A declared header smaller than the fixed header cannot be kept.
    banks.back()[8] = 4;
    banks.back()[9] = 0;
    banks.back()[12] = 0;
    std::vector<uint8_t> tiny(4);
    // The declared size is now 4, and the refusal comes even though the destination has room for
    // that many bytes.
    EXPECT_EQ(SNDbankheadercopy(tiny.data(), bank), SNDERR_INVALID);
    // The real size has to be back in place before the next copy, which reads it again.
    banks.back()[8] = static_cast<uint8_t>(size);
    banks.back()[9] = static_cast<uint8_t>(size >> 8);

    std::vector<uint8_t> copy(static_cast<size_t>(size));
    EXPECT_EQ(SNDbankheadercopy(copy.data(), bank), 0);
    // The same handle still answers after the copy, and the frame count is still the 200 of the
    // last timbre.
    EXPECT_EQ(Locked([&] { return SNDBANK_patchinfo(bank, 0, &format, &header, &offsets); }), 0);
    EXPECT_EQ(offsets.frames, 200u);
    // SNDERR_NOVOICE and not SNDERR_BADVOICE: the handle is still good, but there are no samples
    // to start a voice from.
    EXPECT_EQ(Play(bank, 0), SNDERR_NOVOICE);
    EXPECT_EQ(AbortOf([&] { SNDbankheadercopy(nullptr, bank); }), "SNDbankheadercopy - PMEM WAS NULL.\n");
}

}  // namespace
