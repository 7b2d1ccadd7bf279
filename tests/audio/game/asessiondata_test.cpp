// Session data: processing (version rule, section id, ready bit), what the
// copy keeps of the data, instruments and emitter templates resolved, the
// whole-data check refusing bad data by field, and the lookups across
// sessions with their reports and clamps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/byteorder.h"
#include "tests/audio/game/audiofixture.h"
#include "tools/audiowriter/sessionwriter.h"

namespace {

using test::SessionWriter;

// The key is what emitters and lookups name the instrument by. Tests give instruments different
// numbers of tones so that ntones tells which one a lookup returned.
SessionWriter::Instrument Inst(uint32_t key, size_t tones = 1) {
    SessionWriter::Instrument i;
    i.key = key;
    i.tones.resize(tones);
    return i;
}

// With the default key the emitter has no fixed instrument: it is processed without a search and
// its track's instrument stays null. Any other key has to be found when the session is processed.
SessionWriter::Emitter Emit(uint32_t soundId, uint32_t instrumentKey = 0xDEADBEEF) {
    SessionWriter::Emitter e;
    e.soundId = soundId;
    e.instrumentKey = instrumentKey;
    return e;
}

class SessionDataTest : public test::AudioTest {
protected:
    // SetUp() returns void, so unlike a constructor it can use ASSERT and stop the test when the
    // audio system does not start.
    void SetUp() override { ASSERT_TRUE(Start()); }

    // Leaves the session unprocessed, so a test can keep the pointer and look at the session after
    // ProcessHeader() has refused it.
    ASession* Alloc(const std::vector<uint8_t>& data) {
        const std::vector<uint8_t> asset = SessionWriter::AssetHeader(static_cast<uint32_t>(data.size()), 1024);
        ASession* s = Sessions().AllocSession(asset.data());
        if (s != nullptr) std::memcpy(s->pSessionHeader, data.data(), data.size());
        return s;
    }
    ASession* Load(const SessionWriter& writer) {
        ASession* s = Alloc(writer.Build());
        // Returns null when either step fails. After a failed ProcessHeader() the slot is still
        // taken.
        return s != nullptr && Sessions().ProcessHeader(s) ? s : nullptr;
    }
};

TEST_F(SessionDataTest, ProcessingResolvesEverythingAndWritesOnlyTheReadyBitAndSectionId) {
    SessionWriter::Bank bank;
    bank.instruments = {Inst(500, 2), Inst(600, 1)};
    bank.instruments[0].tones[1].sampleWord0 = 0xABCD;
    SessionWriter::Emitter e = Emit(42, 600);
    e.commands = {{0, 2, 0, 100}, {50, 1, 0, 0}};
    // The built bytes are kept so that the session's copy can be compared with them after
    // processing.
    const std::vector<uint8_t> data =
        SessionWriter().Type(AUD_GLOBAL).Add(bank).Add(e).Add(Emit(7)).Build();
    ASession* s = Alloc(data);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(Sessions().ProcessHeader(s));
    EXPECT_TRUE(Sessions().IsReady(s));
    EXPECT_EQ(s->pSessionHeader[13], SESSION_STATE_READY);
    EXPECT_EQ(LoadLE32(s->pSessionHeader + 100), s->sectionId);
    for (size_t i = 0; i < data.size(); ++i) {
        // Skips the two places that processing may write: the state at byte 13 and the section id
        // in bytes 100 to 103. Any other difference means that resolving changed the data itself.
        if (i == 13 || (i >= 100 && i < 104)) continue;
        ASSERT_EQ(s->pSessionHeader[i], data[i]) << "byte " << i;
    }
    EXPECT_TRUE(asserts.reports.empty());

    const AEmitterTemplate* t = Sessions().FindAudioScriptById(42);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(LoadLE32(t->data), 42u);
    // The track record starts 16 bytes into the template and is used in place: the pointer leads
    // into the template's data, not to a copy.
    EXPECT_EQ(t->track.track, t->data + 16);
    EXPECT_EQ(t->track.commandCount, 2u);
    // A command takes 8 bytes with its id at byte 2, so the second command's id is at byte 10.
    EXPECT_EQ(t->track.commands[8 + 2], 1);  // the second command's id
    // The track holds the very pointer that FindInstrument() returns, so playing it needs no
    // further search.
    EXPECT_EQ(t->track.instrument, Sessions().FindInstrument(600));
    const AInstrument* inst = Sessions().FindInstrument(500);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->ntones, 2);
    EXPECT_EQ(LoadLE32(inst->sampleHeaders[1]), 0xABCDu);
    const AEmitterTemplate* dynamic = Sessions().FindAudioScriptById(7);
    ASSERT_NE(dynamic, nullptr);
    // Key 7 was built with the default instrument key, so there is nothing to resolve.
    EXPECT_EQ(dynamic->track.instrument, nullptr);
    uint8_t type = 0;
    ASession* found = nullptr;
    EXPECT_EQ(Sessions().FindAudioScript(42, &type, &found), t);
    EXPECT_EQ(type, AUD_GLOBAL);
    EXPECT_EQ(found, s);
    // Samples are counted by tone: two for instrument 500 and one for 600.
    EXPECT_EQ(Sessions().GetSampleCount(s), 3u);
}

TEST_F(SessionDataTest, OlderVersionsAssertAndAreStillProcessed) {
    // Only a version below 16 draws the assertion; 17 passes silently. Even then the data is
    // processed, as the non-null result for 15 shows.
    EXPECT_NE(Load(SessionWriter().Version(17).Add(Emit(1))), nullptr);
    EXPECT_TRUE(asserts.reports.empty());
    EXPECT_NE(Load(SessionWriter().Version(15).Add(Emit(2))), nullptr);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message,
                  "ProcessHeader(): wrong audio session version 15 (should be 16).\n! YOU MUST GET THE LATEST TOOLS AND "
                  "RECRUNCH DATA !\n");
    }
}

TEST_F(SessionDataTest, KeysAreFoundByBinarySearchOnly) {
    // The emitters are added out of order, but the search needs ascending keys. ProcessHeader()
    // refuses a table whose keys are out of order, as the test of bad data shows.
    ASSERT_NE(Load(SessionWriter().Add(Emit(30)).Add(Emit(10)).Add(Emit(20))), nullptr);
    const uint8_t* entry = nullptr;
    // The missing keys cover the ways a search can end: between two entries (25), past the last
    // (40) and before the first (5 and 0). Each miss has to leave the entry pointer null.
    for (uint32_t key : {25u, 40u, 5u, 0u}) {
        EXPECT_EQ(Sessions().LookupResource(key, RES_TYPE_EMITTER, &entry), nullptr) << key;
        EXPECT_EQ(entry, nullptr);
    }
    for (uint32_t key : {10u, 20u, 30u}) {
        ASSERT_NE(Sessions().LookupResource(key, RES_TYPE_EMITTER, &entry), nullptr) << key;
        EXPECT_EQ(LoadLE32(entry), key);
        EXPECT_EQ(LoadLE32(Sessions().FindAudioScriptById(key)->data), key);
    }
    // The valid types are 0 and 1, so 2 is the first one refused.
    EXPECT_EQ(Sessions().LookupResource(10, 2, &entry), nullptr);
    EXPECT_TRUE(Reported("LookupResource() with invalid resource type 2 (max 1)\n"));
}

TEST_F(SessionDataTest, AnEmitterIndexPastTheTemplatesIsOutOfDate) {
    SessionWriter::Emitter stale = Emit(9);
    // The session has one template, so index 3 points past it. Processing lets this through, and
    // the fault shows only when the emitter is looked up, with a report that names the kind of
    // session to rebuild.
    stale.keyIndex = 3;
    ASSERT_NE(Load(SessionWriter().Type(AUD_SMALL_PAGE).Add(stale)), nullptr);
    EXPECT_EQ(Sessions().FindAudioScriptById(9), nullptr);
    EXPECT_TRUE(Reported("Audio emitter 9 is out of date: recrunch the AudSmallPage session.\n"));
    // A key that no session holds takes another path and gets a different report from the stale
    // index above.
    EXPECT_EQ(Sessions().FindAudioScriptById(1234), nullptr);
    EXPECT_TRUE(Reported("(FindAudioScript) LookupResource FAILED!\n"));
}

TEST_F(SessionDataTest, ATrackWhoseInstrumentNoSessionHoldsLeavesTheSessionUnready) {
    // Emitter 2 is sound on its own. It is there to show that one missing instrument holds back
    // the whole session.
    ASession* s = Alloc(SessionWriter().Add(Emit(1, 999)).Add(Emit(2)).Build());
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(Sessions().ProcessHeader(s));
    EXPECT_TRUE(Reported("Instrument 999 NOT FOUND in session.\n"));
    EXPECT_FALSE(Sessions().IsReady(s));
    EXPECT_EQ(s->pSessionHeader[13] & SESSION_STATE_READY, 0);
    const uint8_t* entry = nullptr;
    // The lookups pass over a session that is not ready, so its good emitter is not found either.
    EXPECT_EQ(Sessions().LookupResource(2, RES_TYPE_EMITTER, &entry), nullptr);
    EXPECT_EQ(Sessions().GetSampleCount(s), 0u);
}

TEST_F(SessionDataTest, TracksFindInstrumentsOfTheirOwnSessionAndOfOthers) {
    SessionWriter::Bank global;
    global.instruments = {Inst(100)};
    // The order matters: instruments are resolved while a session is processed, so the session
    // holding instrument 100 has to be loaded before the one whose emitter uses it.
    ASSERT_NE(Load(SessionWriter().Type(AUD_GLOBAL).Add(global)), nullptr);
    SessionWriter::Bank own;
    own.instruments = {Inst(200)};
    ASSERT_NE(Load(SessionWriter().Add(own).Add(Emit(1, 100)).Add(Emit(2, 200))), nullptr);
    EXPECT_EQ(Sessions().FindAudioScriptById(1)->track.instrument, Sessions().FindInstrument(100));
    EXPECT_EQ(Sessions().FindAudioScriptById(2)->track.instrument, Sessions().FindInstrument(200));
}

TEST_F(SessionDataTest, InstrumentEntriesOutOfRangeAreClampedAndUnsetOnesRefused) {
    SessionWriter::Bank banks[3];
    banks[0].instruments = {Inst(1)};
    banks[1].instruments = {Inst(2)};
    // The tone counts tell the two apart. Key 3 asks for bank 5, is clamped to bank 2 and finds
    // its first instrument, with 4 tones. Key 4 asks for index 9, is clamped to 1 and finds the
    // second, with 5.
    banks[2].instruments = {Inst(3, 4), Inst(4, 5)};
    banks[2].instruments[0].keyBank = 5;     // clamped to bank 2
    banks[2].instruments[1].keyIndex = 9;    // clamped to instrument 1
    banks[1].instruments.push_back(Inst(5));
    banks[1].instruments[1].uninitialised = true;
    ASession* s = Load(SessionWriter().Add(banks[0]).Add(banks[1]).Add(banks[2]));
    ASSERT_NE(s, nullptr);
    const AInstrument* clampedBank = Sessions().FindInstrument(3);
    ASSERT_NE(clampedBank, nullptr);
    EXPECT_EQ(clampedBank->ntones, 4);
    EXPECT_TRUE(Reported("GUID 3): bank 5 out of range.\nWill be clamped to last valid ID: 2\n"));
    const AInstrument* clampedIndex = Sessions().FindInstrument(4);
    ASSERT_NE(clampedIndex, nullptr);
    EXPECT_EQ(clampedIndex->ntones, 5);
    EXPECT_TRUE(Reported("GUID 4): instr 9 out of range.\nWill be clamped to last valid ID: 1\n"));
    // An unset instrument is not replaced by a neighbour, unlike an index out of range: the lookup
    // returns null.
    EXPECT_EQ(Sessions().FindInstrument(5), nullptr);
    EXPECT_TRUE(Reported("GUID 5):\nUninitialized instrument 1 in bank 1.\n"));
}

TEST_F(SessionDataTest, AFlushedSessionsDataIsNoLongerHandedOut) {
    ASession* s = Load(SessionWriter().Add(Emit(8)));
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(Sessions().FlushSession(s->sectionId));
    const uint8_t* entry = nullptr;
    // The session is returned even though its data is withheld, so a caller has to check the entry
    // pointer as well as the result.
    EXPECT_EQ(Sessions().LookupResource(8, RES_TYPE_EMITTER, &entry), s);
    EXPECT_EQ(entry, nullptr);
    EXPECT_TRUE(Reported("LookupResource(guid 8, resourceType 0):\nACCESSING A FLUSHED AUDIO SECTION !\n"));
    EXPECT_EQ(Sessions().FindAudioScriptById(8), nullptr);
}

// Every field that places or counts something is checked against the data's
// size before anything resolves; a bad one names the field.
TEST_F(SessionDataTest, BadDataIsRefusedByFieldAndStaysUnready) {
    // One bank with one instrument of two tones, and two emitters of which only the first has
    // commands: small enough for the offsets below to be worked out by hand.
    SessionWriter::Bank bank;
    bank.instruments = {Inst(50, 2)};
    SessionWriter::Emitter e = Emit(3, 50);
    e.commands = {{0, 2, 0, 64}, {0, 1, 0, 0}};
    const std::vector<uint8_t> good = SessionWriter().Add(bank).Add(e).Add(Emit(4)).Build();
    const uint32_t keys = LoadLE32(good.data() + SessionWriter::kKeyTables);
    const uint32_t templates = LoadLE32(good.data() + SessionWriter::kTemplateBlock);
    // The bank table directly follows the template block. It has 8 bytes for the single bank, then
    // come 4 bytes for the single instrument's offset, then the instrument itself. Adding a bank
    // or an instrument to the data above moves these positions.
    const uint32_t bankTable = templates + LoadLE32(good.data() + SessionWriter::kTemplateBlockSize);
    const uint32_t instOffsets = bankTable + 8;
    const uint32_t instBlock = instOffsets + 4;
    const uint32_t size = static_cast<uint32_t>(good.size());
    // Each row spoils one field of data that is otherwise good, so the report has to name that
    // field. Some values would slip past a sum or product in 32 bits: 0x20000000 banks of 8 bytes
    // come to 0, and a block at 0x100 with size 0xFFFFFFF0 would seem to end at 0xF0.
    const struct {
        uint32_t at;
        uint32_t value;
        const char* field;
    } cases[] = {
        {SessionWriter::kEmitterCount, 255, "emitter count"},
        {SessionWriter::kEmitterCount, 200, "emitter offsets"},
        {SessionWriter::kTemplateBlock, size, "emitter-template block"},
        {SessionWriter::kTemplateBlockSize, 0xFFFFFFF0u, "emitter-template block"},
        {SessionWriter::kBankCount, 0x20000000u, "bank count"},
        {SessionWriter::kInstrumentCount, 1000, "instrument count"},
        {SessionWriter::kInstrumentBlockSize, size, "instrument block size"},
        {SessionWriter::kCommandBlockSize, size, "command block size"},
        {SessionWriter::kKeyTables, size - 8, "key tables"},
        {SessionWriter::kKeyTables, 96, "key tables"},  // over the section id
        {SessionWriter::kTemplateBlock, 92, "emitter-template block"},
        {SessionWriter::kKeyTables, instBlock + 36, "key tables"},  // over the commands
        {keys, 0xFFFFFFFFu, "emitter key order"},
        {bankTable, 2, "bank instrument list"},
        {bankTable + 4, 2, "bank instrument list"},
        {instOffsets, 4000, "instrument offset"},
        {instBlock, 0xFFFF, "instrument tones"},
        {instBlock + 4 + 12, 0x10000, "tone sample header offset"},
        {SessionWriter::kEmitterOffsets, 4000, "emitter template offset"},
        {templates + 4, 2, "emitter track count"},
        {templates + 16 + 40, 16, "track command offset"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each row keeps one row's damage out of the next.
        std::vector<uint8_t> bad = good;
        // The track count is a single byte and the tone count two. Writing four bytes there would
        // damage the neighbouring fields, and the report could name one of those instead.
        if (c.at == templates + 4) {
            bad[c.at] = static_cast<uint8_t>(c.value);
        } else if (c.at == instBlock) {
            bad[c.at] = 0xFF;
            bad[c.at + 1] = 0xFF;
        } else {
            // Stores the value low byte first, as the data holds it: 4000 is 0x0FA0 and becomes A0
            // 0F 00 00.
            for (int i = 0; i < 4; ++i) bad[c.at + i] = static_cast<uint8_t>(c.value >> (8 * i));
        }
        ASession* s = Alloc(bad);
        ASSERT_NE(s, nullptr) << c.field;
        // Several rows expect the same field name, so a report left from the row before could pass
        // for this one's.
        reports.writes.clear();
        EXPECT_FALSE(Sessions().ProcessHeader(s)) << c.field;
        EXPECT_TRUE(Reported(std::string("bad session data: ") + c.field + ".\n")) << c.field << ": " << reports.Text();
        EXPECT_FALSE(Sessions().IsReady(s));
        // A refused session keeps its slot until it is freed. There are 21 rows and a pool holds
        // at most 12 sessions, so without this the later rows could not allocate.
        EXPECT_TRUE(Sessions().FreeSession(s));
    }
    EXPECT_NE(Load(SessionWriter().Add(bank).Add(e).Add(Emit(4))), nullptr);  // the untouched data is fine
}

TEST_F(SessionDataTest, DataShorterThanItsHeaderIsRefused) {
    // The header reaches at least to byte 103, where the section id ends, so 64 bytes cannot hold
    // it. The size has to be checked before any header field is trusted.
    const std::vector<uint8_t> data(64, 0);
    ASession* s = Alloc(data);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(Sessions().ProcessHeader(s));
    EXPECT_TRUE(Reported("bad session data: header size.\n"));
}

}  // namespace
