/*
 * Writes textures and texture dictionaries to memory streams, reads them back, and feeds the
 * readers hand-built and truncated chunks. QvTexStreamTest replaces the read callback with
 * TestRead, which makes a texture without a raster and records the mipmap switches it saw, and
 * adds a four-byte plug-in so that extension data takes part. ReadBack runs a reader over bytes
 * and can check where the stream ends up. Objects left alive by a test go into held or
 * dictionaries, and TearDown compares video memory with the amount measured in SetUp.
 */
#include "vandre/src/qvtexstream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/d3d.h"
#include "platform/gfx/softdevice.h"
#include "tests/vandre/qvstartedengine.h"
#include "tests/vandre/qvstreamfixture.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvraster.h"

namespace gfx = platform::gfx;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t testPluginId = 0xF0;

// What the test read callback saw, for the mipmapping switches at load time.
struct ReadCall {
    std::string name;
    std::string maskName;
    bool mipmapping;
    bool autoMipmapping;
};
std::vector<ReadCall> readCalls;
bool readRefuses = false;
int32_t pluginOffset = -1;

// A null mask name is recorded as (null), which keeps it apart from an empty one. The mask name is
// not put on the texture, so tests check it through readCalls.
QvTexture* TestRead(const char* name, const char* maskName) {
    readCalls.push_back({name, maskName ? maskName : "(null)", QvTextureGetMipmapping(),
                         QvTextureGetAutoMipmapping()});
    if (readRefuses) return nullptr;
    QvTexture* texture = QvTextureCreate(nullptr);
    if (texture != nullptr) QvTextureSetName(texture, name);
    return texture;
}

// Valid once registration has set pluginOffset, and for textures made after that. The const is
// cast away so that the size and write callbacks, which get a const object, can share this with
// the callbacks that store.
uint32_t& PluginWord(const void* texture) {
    return *reinterpret_cast<uint32_t*>(
        const_cast<uint8_t*>(static_cast<const uint8_t*>(texture)) + pluginOffset);
}

QvStream* PluginRead(QvStream* stream, int32_t length, void* object, int32_t, int32_t) {
    if (length != 4) return nullptr;
    uint32_t value = 0;
    if (QvStreamRead(stream, &value, 4) != 4) return nullptr;
    PluginWord(object) = value;
    return stream;
}

QvStream* PluginWrite(QvStream* stream, int32_t, const void* object, int32_t, int32_t) {
    return QvStreamWrite(stream, &PluginWord(object), 4);
}

// A word of 0 counts as nothing to write, so tests that need plug-in data in a chunk set another
// value.
int32_t PluginSize(const void* object, int32_t, int32_t) { return PluginWord(object) ? 4 : 0; }

void* PluginConstruct(void* object, int32_t, int32_t) {
    PluginWord(object) = 0;
    return object;
}

class QvTexStreamTest : public test::StartedEngineTest {
protected:
    void RegisterExtensions() override {
        pluginOffset = QvTextureRegisterPlugin(4, testPluginId, PluginConstruct, nullptr, nullptr);
        ASSERT_GE(pluginOffset, 0);
        // The stream functions are attached by plug-in id, and the call returns that plug-in's
        // offset, so an equal value shows they went to the right one.
        ASSERT_EQ(QvTextureRegisterPluginStream(testPluginId, PluginRead, PluginWrite, PluginSize),
                  pluginOffset);
    }

    // The globals outlive a test, so they are reset here. The baseline comes after the engine's
    // start, so memory used by the start-up is not counted against a test.
    void SetUp() override {
        StartedEngineTest::SetUp();
        readCalls.clear();
        readRefuses = false;
        QvTextureSetReadCallBack(TestRead);
        baseline = gfx::InstalledSoftDevice()->PhysicalBytesInUse();
    }

    // The memory is compared while the device is still installed, before the base shuts down.
    // Whatever a test destroys itself must stay out of both lists, or it would be destroyed twice.
    void TearDown() override {
        for (QvTexture* texture : held) QvTextureDestroy(texture);
        for (QvTexDictionary* dictionary : dictionaries) QvTexDictionaryDestroy(dictionary);
        EXPECT_EQ(gfx::InstalledSoftDevice()->PhysicalBytesInUse(), baseline);
        StartedEngineTest::TearDown();
    }

    static int32_t DictionaryCount() {
        int32_t count = 0;
        QvTexDictionaryForAllTexDictionaries(
            [](QvTexDictionary* d, void* n) { return ++*static_cast<int32_t*>(n), d; }, &count);
        return count;
    }

    static std::vector<QvTexture*> Ring(QvTexDictionary* dictionary) {
        std::vector<QvTexture*> ring;
        QvTexDictionaryForAllTextures(
            dictionary,
            [](QvTexture* t, void* r) {
                static_cast<std::vector<QvTexture*>*>(r)->push_back(t);
                return t;
            },
            &ring);
        return ring;
    }

    template <typename Writer>
    static Bytes Written(Writer write) {
        return test::WrittenBytes(write);
    }

    // Runs read on a stream over bytes after their first chunk header; then
    // reports whether the stream stood at `marker` (a trailing STRING chunk).
    template <typename Reader>
    static auto ReadBack(Bytes bytes, Reader read, bool* atMarker = nullptr) {
        // The block points into bytes, a copy owned by this call, so the data lasts until the
        // stream is closed below.
        QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        QvStreamSkip(stream, bytes.size() >= 12 ? 12 : 0);
        auto result = read(stream);
        if (atMarker != nullptr) {
            char text[16] = {};
            *atMarker = _qvStringStreamFindAndRead(text, stream, sizeof text) != nullptr &&
                        std::strcmp(text, "end") == 0;
        }
        QvStreamClose(stream, nullptr);
        return result;
    }

    static void Put32(Bytes& bytes, uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }

    // The length leaves out the header's own 12 bytes. The version is packed: 0x37002 gives 0x7000
    // << 14 = 0x1C000000 and 2 << 16 = 0x20000, which with the low bits makes 0x1C02002D.
    static void Header(Bytes& bytes, uint32_t type, uint32_t length, uint32_t version = 0x37002) {
        Put32(bytes, type);
        Put32(bytes, length);
        Put32(bytes, (((version - 0x30000) & 0x3FF00) << 14) | ((version & 0x3F) << 16) | 0x2D);
    }

    // The size has room for a closing zero and is rounded to a multiple of four: 3 characters take
    // 4 bytes, 4 or 5 take 8.
    static void String(Bytes& bytes, const std::string& text) {
        const uint32_t size = (static_cast<uint32_t>(text.size()) + 4) & ~3u;
        Header(bytes, qvID_STRING, size);
        Bytes padded(size, 0);
        std::memcpy(padded.data(), text.data(), text.size());
        bytes.insert(bytes.end(), padded.begin(), padded.end());
    }

    // A TEXTURE chunk with the given STRUCT payload, no plug-in data, and an
    // "end" string chunk after it.
    static Bytes TextureChunk(const Bytes& structPayload, const std::string& name,
                              const std::string& maskName = "") {
        // The payload is built first because the header in front needs its length. The end marker
        // is outside that length, so a reader that consumes exactly its chunk leaves the stream
        // right before it.
        Bytes payload;
        Header(payload, qvID_STRUCT, static_cast<uint32_t>(structPayload.size()));
        payload.insert(payload.end(), structPayload.begin(), structPayload.end());
        String(payload, name);
        String(payload, maskName);
        Header(payload, qvID_EXTENSION, 0);
        Bytes bytes;
        Header(bytes, qvID_TEXTURE, static_cast<uint32_t>(payload.size()));
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        String(bytes, "end");
        return bytes;
    }

    // The low byte comes first: 0x1302 is stored as 02 13 00 00, which is filter 2, then U = 3 in
    // the low half of the second byte and V = 1 in the high half.
    static Bytes Word(uint32_t word) {
        Bytes bytes;
        Put32(bytes, word);
        return bytes;
    }

    QvTexture* Hold(QvTexture* texture) {
        if (texture != nullptr) held.push_back(texture);
        return texture;
    }

    std::vector<QvTexture*> held;
    std::vector<QvTexDictionary*> dictionaries;
    uint32_t baseline = 0;
};

TEST_F(QvTexStreamTest, TextureChunkRoundTrips) {
    // Written from a texture in a dictionary of its own, read back into the
    // current one after that dictionary has gone.
    QvTexDictionary* source = QvTexDictionaryCreate();
    QvTexture* texture = QvTextureCreate(nullptr);
    QvTexDictionaryAddTexture(source, texture);
    QvTextureSetName(texture, "brick");
    QvTextureSetMaskName(texture, "brickmask");
    QvTextureSetFilterMode(texture, 2);
    QvTextureSetAddressingU(texture, 3);
    QvTextureSetAddressingV(texture, 1);
    PluginWord(texture) = 0xCAFE;

    const Bytes bytes = Written([&](QvStream* s) { EXPECT_EQ(QvTextureStreamWrite(texture, s), texture); });
    // STRUCT 16, two strings of 8 and 12 bytes, EXTENSION with one 4-byte chunk.
    const uint32_t payload = 16 + 20 + 24 + 12 + 16;
    // The parts add up to 88. The outer TEXTURE header is not in the reported size, so the stream
    // holds 100 bytes.
    EXPECT_EQ(QvTextureStreamGetSize(texture), payload);
    ASSERT_EQ(bytes.size(), 12 + payload);
    const Bytes head(bytes.begin(), bytes.begin() + 28);
    Bytes expected;
    Header(expected, qvID_TEXTURE, payload);
    Header(expected, qvID_STRUCT, 4);
    Put32(expected, 0x1302);  // no raster: flags clear
    EXPECT_EQ(head, expected);
    // The texture goes with its dictionary, which is why it is not held. The current dictionary
    // has no brick, so the read has to call TestRead.
    QvTexDictionaryDestroy(source);

    QvTexture* copy = Hold(ReadBack(bytes, QvTextureStreamRead));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->name, "brick");
    ASSERT_EQ(readCalls.size(), 1u);
    EXPECT_EQ(readCalls[0].maskName, "brickmask");
    EXPECT_EQ(copy->filterAndAddressing, 0x1302u);
    EXPECT_EQ(PluginWord(copy), 0xCAFEu);
    EXPECT_EQ(copy->dictionary, QvTexDictionaryGetCurrent());
}

TEST_F(QvTexStreamTest, TheFlagMarksRastersWhoseLevelsAreNotGenerated) {
    struct Case {
        int32_t format;  // -1: no raster
        uint8_t flags;
    };
    // A raster without mipmaps gets the flag just like one with stored levels. It stays clear when
    // the levels are generated or there is no raster.
    const Case cases[] = {
        {-1, 0},
        {qvRASTERFORMAT8888, 1},
        {qvRASTERFORMAT8888 | qvRASTERFORMATMIPMAP, 1},
        {qvRASTERFORMAT8888 | qvRASTERFORMATMIPMAP | qvRASTERFORMATAUTOMIPMAP, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        QvRaster* raster =
            c.format < 0 ? nullptr : QvRasterCreate(4, 4, 0, qvRASTERTYPETEXTURE | c.format);
        QvTexture* texture = QvTextureCreate(raster);
        const Bytes bytes = Written([&](QvStream* s) { QvTextureStreamWrite(texture, s); });
        ASSERT_GE(bytes.size(), 28u);
        // The word starts at byte 24, behind two 12-byte headers, so byte 26 is the low byte of
        // its upper half, where the flag sits.
        EXPECT_EQ(bytes[26], c.flags);
        EXPECT_EQ(bytes[27], 0);
        QvTextureDestroy(texture);
    }
}

TEST_F(QvTexStreamTest, TheWordSetsAddressingAndTheMipmapSwitches) {
    struct Case {
        Bytes structPayload;
        uint32_t filterAndAddressing;
        bool mipmapping;
        bool autoMipmapping;
    };
    // Filter 2 turns mipmapping off here, filters 3 to 6 turn it on. With mipmapping on, the
    // lowest bit of the third byte decides about automatic levels: 0x00021104 has 2 there, the bit
    // is clear and they are on; 0x00011106 has 1 and they are off. In 0x0302 the V half is 0 and
    // takes U's 3, giving 0x3302.
    const Case cases[] = {
        {Word(0x0302), 0x3302, false, false},              // V 0 takes U
        {Word(0x00021104), 0x1104, true, true},            // mipmapped, flag clear
        {Word(0x00011106), 0x1106, true, false},           // levels from files
        {Word(0x00011102), 0x1102, false, false},          // flag ignored
        {Bytes{0x03, 0x21}, 0x2103, true, true},           // short: high bytes zero
        {Bytes{0x05, 0x24, 0x01, 0x00, 0xEE, 0xEE}, 0x2405, true, false},  // long: rest skipped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filterAndAddressing);
        readCalls.clear();
        QvTextureSetMipmapping(true);
        QvTextureSetAutoMipmapping(false);
        bool atMarker = false;
        QvTexture* texture = ReadBack(TextureChunk(c.structPayload, "t"), QvTextureStreamRead, &atMarker);
        ASSERT_NE(texture, nullptr);
        EXPECT_TRUE(atMarker);
        EXPECT_EQ(texture->filterAndAddressing, c.filterAndAddressing);
        ASSERT_EQ(readCalls.size(), 1u);
        EXPECT_EQ(readCalls[0].mipmapping, c.mipmapping);
        EXPECT_EQ(readCalls[0].autoMipmapping, c.autoMipmapping);
        // Restored after the read.
        EXPECT_TRUE(QvTextureGetMipmapping());
        EXPECT_FALSE(QvTextureGetAutoMipmapping());
        // Must go before the next case: the cases share the name t, and a texture still loaded
        // under it would be returned without a call to TestRead.
        QvTextureDestroy(texture);
    }
}

TEST_F(QvTexStreamTest, ALoadedTextureIsSharedAndKeepsItsState) {
    QvTexture* loaded = QvTextureCreate(nullptr);
    QvTextureSetName(loaded, "Shared");
    QvTexDictionaryAddTexture(QvTexDictionaryGetCurrent(), loaded);

    // The chunk carries plug-in data, which is passed over.
    const Bytes bytes = Written([&](QvStream* s) {
        QvTexture* other = QvTextureCreate(nullptr);
        // Differs from the loaded name in case alone, so the match has to ignore case.
        QvTextureSetName(other, "SHARED");
        QvTextureSetFilterMode(other, 6);
        PluginWord(other) = 5;
        QvTextureStreamWrite(other, s);
        QvTextureDestroy(other);
        _qvStringStreamWrite("end", s);
    });
    bool atMarker = false;
    QvTexture* texture = Hold(ReadBack(bytes, QvTextureStreamRead, &atMarker));
    EXPECT_EQ(texture, loaded);
    EXPECT_TRUE(atMarker);
    // One reference from the creation and one from the read; TearDown gives one back through held.
    EXPECT_EQ(loaded->refCount, 2);
    // The loaded texture keeps its defaults: neither filter 6 nor the plug-in value 5 is taken
    // from the chunk.
    EXPECT_EQ(loaded->filterAndAddressing, 0x1101u);
    EXPECT_EQ(PluginWord(loaded), 0u);
    EXPECT_TRUE(readCalls.empty());
}

TEST_F(QvTexStreamTest, FailedReadsLeaveNothingAndRestoreTheSwitches) {
    // The reverse of the values in the test of the word above, so a read that put back fixed
    // values would fail one of the two.
    QvTextureSetMipmapping(false);
    QvTextureSetAutoMipmapping(true);

    // A texture nobody can provide: its error, and the stream behind the chunk.
    readRefuses = true;
    bool atMarker = false;
    EXPECT_EQ(ReadBack(TextureChunk(Word(0x1106), "missing", "m"), QvTextureStreamRead, &atMarker),
              nullptr);
    EXPECT_TRUE(atMarker);
    EXPECT_EQ(PendingError().errorCode, E_QV_READTEXMASK);
    readRefuses = false;

    // A name longer than the read buffer is refused, not copied.
    EXPECT_EQ(ReadBack(TextureChunk(Word(0x1101), std::string(200, 'n')), QvTextureStreamRead),
              nullptr);

    // Every cut of a chunk with plug-in data: nothing is left loaded.
    const Bytes bytes = Written([&](QvStream* s) {
        QvTexture* other = QvTextureCreate(nullptr);
        QvTextureSetName(other, "cut");
        QvTextureSetFilterMode(other, 4);
        PluginWord(other) = 9;
        QvTextureStreamWrite(other, s);
        QvTextureDestroy(other);
    });
    // Starts at 12 because ReadBack skips that header, and stops one byte short of the whole. A
    // late cut falls into the plug-in data, when TestRead has already made the texture, which then
    // has to be destroyed again.
    for (size_t cut = 12; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(ReadBack(Bytes(bytes.begin(), bytes.begin() + cut), QvTextureStreamRead), nullptr);
        EXPECT_TRUE(Ring(QvTexDictionaryGetCurrent()).empty());
    }
    EXPECT_FALSE(QvTextureGetMipmapping());
    EXPECT_TRUE(QvTextureGetAutoMipmapping());
    // The uncut chunk still reads, so the failures above come from the cuts. The value 9 also
    // shows that no texture named cut was left over, as a shared one would keep its own word.
    QvTexture* whole = ReadBack(bytes, QvTextureStreamRead);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(PluginWord(whole), 9u);
    QvTextureDestroy(whole);
}

TEST_F(QvTexStreamTest, ChunkInfoReadsOnlyTheStruct) {
    struct Case {
        Bytes structPayload;
        QvTextureChunkInfo info;
        int32_t bytesRead;
    };
    // 0x00010342 gives filter 0x42, U 3 and V 0; the full read would replace that V by U. The
    // bytes read are the STRUCT header plus its payload: 12 + 4, 12 + 2 and 12 + 8.
    const Case cases[] = {
        {Word(0x00010342), {0x42, 3, 0}, 16},  // no V-from-U
        {Bytes{0x02, 0x21}, {2, 1, 2}, 14},
        {Bytes{0x01, 0x43, 0, 0, 9, 9, 9, 9}, {1, 3, 4}, 20},
    };
    for (const Case& c : cases) {
        QvTextureChunkInfo info = {-1, -1, -1};
        int32_t bytesRead = 0;
        bool atName = false;
        // The texture's own name is end here, so ReadBack's marker check tests the position behind
        // the STRUCT. One chunk further on it would meet the empty mask name and fail.
        const Bytes bytes = TextureChunk(c.structPayload, "end");
        EXPECT_EQ(ReadBack(bytes, [&](QvStream* s) { return _qvTextureChunkInfoRead(s, &info, &bytesRead); },
                           &atName),
                  &info);
        EXPECT_TRUE(atName);  // the name chunk follows at once
        EXPECT_EQ(info.filtering, c.info.filtering);
        EXPECT_EQ(info.addressingU, c.info.addressingU);
        EXPECT_EQ(info.addressingV, c.info.addressingV);
        EXPECT_EQ(bytesRead, c.bytesRead);
    }
}

class QvTexDictionaryStreamTest : public QvTexStreamTest {
protected:
    // The bytes count up from the first letter of the name, 65 for A, so textures with different
    // letters hold different data. The result is not put in held, since the dictionary it is added
    // to releases it.
    QvTexture* Textured(const char* name, int32_t format) {
        QvRaster* raster = QvRasterCreate(4, 4, 0, qvRASTERTYPETEXTURE | format);
        uint8_t* pixels = QvRasterLock(raster, 0, qvRASTERLOCKWRITE);
        for (int32_t i = 0; i < 4 * QvRasterGetStride(raster); ++i)
            pixels[i] = static_cast<uint8_t>(i + name[0]);
        QvRasterUnlock(raster);
        QvTexture* texture = QvTextureCreate(raster);
        QvTextureSetName(texture, name);
        return texture;
    }

    QvTexDictionary* ReadDictionary(const Bytes& bytes) {
        QvTexDictionary* dictionary = ReadBack(bytes, QvTexDictionaryStreamRead);
        if (dictionary != nullptr) dictionaries.push_back(dictionary);
        return dictionary;
    }
};

TEST_F(QvTexDictionaryStreamTest, DictionariesRoundTripInReverseRingOrder) {
    QvTexDictionary* empty = QvTexDictionaryCreate();
    dictionaries.push_back(empty);
    // A STRUCT with 4 bytes of data takes 16 and an empty EXTENSION 12; the outer header is not
    // counted.
    EXPECT_EQ(QvTexDictionaryStreamGetSize(empty), 28u);

    QvTexDictionary* source = QvTexDictionaryCreate();
    dictionaries.push_back(source);
    // Added C, B, A: the ring is A, B, C.
    QvTexDictionaryAddTexture(source, Textured("C", qvRASTERFORMAT8888));
    QvTexDictionaryAddTexture(source, Textured("B", qvRASTERFORMAT565 | qvRASTERFORMATMIPMAP));
    QvTexture* a = Textured("A", qvRASTERFORMAT8888 | qvRASTERFORMATPAL8);
    QvTextureSetFilterMode(a, 5);
    PluginWord(a) = 77;
    QvTexDictionaryAddTexture(source, a);

    const Bytes bytes = Written([&](QvStream* s) { EXPECT_EQ(QvTexDictionaryStreamWrite(source, s), source); });
    ASSERT_EQ(bytes.size(), 12 + QvTexDictionaryStreamGetSize(source));
    // The STRUCT data starts at byte 24 with the texture count, and the device id follows two
    // bytes later.
    EXPECT_EQ(bytes[24], 3);  // numTextures
    EXPECT_EQ(bytes[26], 8);  // deviceId

    const int32_t before = DictionaryCount();
    QvTexDictionary* copy = ReadDictionary(bytes);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(DictionaryCount(), before + 1);
    EXPECT_NE(QvTexDictionaryGetCurrent(), copy);
    const std::vector<QvTexture*> ring = Ring(copy);
    ASSERT_EQ(ring.size(), 3u);
    // Adding puts a texture at the front of the ring, so reading A, B, C in stream order leaves C,
    // B, A.
    EXPECT_STREQ(ring[0]->name, "C");
    EXPECT_STREQ(ring[1]->name, "B");
    EXPECT_STREQ(ring[2]->name, "A");
    EXPECT_EQ(ring[2]->filterAndAddressing, 0x1105u);
    EXPECT_EQ(PluginWord(ring[2]), 77u);
    // Written again (now in ring order C, B, A) and read once more, the ring
    // is back to A, B, C and writes the first bytes exactly.
    const Bytes again = Written([&](QvStream* s) { QvTexDictionaryStreamWrite(copy, s); });
    // Comparing the bytes also covers pixels and raster formats, which the checks on the ring do
    // not look at.
    EXPECT_EQ(Written([&](QvStream* s) { QvTexDictionaryStreamWrite(ReadDictionary(again), s); }),
              bytes);
}

TEST_F(QvTexDictionaryStreamTest, DeviceIdsAreChecked) {
    Bytes bytes;
    Header(bytes, qvID_TEXDICTIONARY, 28);
    Header(bytes, qvID_STRUCT, 4);
    Put32(bytes, 0);  // no textures, device id 0: loads anywhere
    Header(bytes, qvID_EXTENSION, 0);
    EXPECT_NE(ReadDictionary(bytes), nullptr);

    // Changes the low byte of the device id. The writer's own id, 8, loads in the other tests; 9
    // is turned down, and the count shows that no half-read dictionary stays behind.
    bytes[26] = 9;
    const int32_t before = DictionaryCount();
    EXPECT_EQ(ReadDictionary(bytes), nullptr);
    EXPECT_EQ(DictionaryCount(), before);
    EXPECT_TRUE(OnlyReport(qvDEBUGMESSAGE, "Texture dictionary for wrong platform"));
    EXPECT_TRUE(OnlyReport(qvDEBUGASSERT, "(myId == binTexDict.deviceId)"));
}

TEST_F(QvTexDictionaryStreamTest, AFailedReadReleasesEverythingItBuilt) {
    QvTexDictionary* source = QvTexDictionaryCreate();
    dictionaries.push_back(source);
    QvTexDictionaryAddTexture(source, Textured("x", qvRASTERFORMAT8888));
    QvTexture* y = Textured("y", qvRASTERFORMAT8888);
    PluginWord(y) = 3;
    // Added last, y is at the front of the ring and is written first. A cut inside x therefore
    // comes when y is already loaded, and the failed read has to release its raster too.
    QvTexDictionaryAddTexture(source, y);
    const Bytes bytes = Written([&](QvStream* s) { QvTexDictionaryStreamWrite(source, s); });

    const int32_t before = DictionaryCount();
    // Measured while source is alive, so its rasters are part of the expected amount.
    const uint32_t inUse = gfx::InstalledSoftDevice()->PhysicalBytesInUse();
    for (size_t cut = 12; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(ReadDictionary(Bytes(bytes.begin(), bytes.begin() + cut)), nullptr);
        EXPECT_EQ(DictionaryCount(), before);
        EXPECT_EQ(gfx::InstalledSoftDevice()->PhysicalBytesInUse(), inUse);
    }
    // A count larger than the chunk holds.
    Bytes more = bytes;
    // Two textures follow but three are announced, so the read fails after both have been built.
    more[24] = 3;
    EXPECT_EQ(ReadDictionary(more), nullptr);
    EXPECT_EQ(DictionaryCount(), before);
    EXPECT_NE(ReadDictionary(bytes), nullptr);
}

TEST_F(QvTexDictionaryStreamTest, ATextureTheDeviceCannotStoreStopsTheWrite) {
    QvTexDictionary* source = QvTexDictionaryCreate();
    dictionaries.push_back(source);
    QvRaster* empty = QvRasterCreate(0, 0, 0, qvRASTERTYPETEXTURE);
    QvTexDictionaryAddTexture(source, QvTextureCreate(empty));
    // Size 0 marks the failure, as even an empty dictionary takes 28 bytes. The write gives up
    // before the first header, so the stream stays empty.
    EXPECT_EQ(QvTexDictionaryStreamGetSize(source), 0u);
    EXPECT_TRUE(Written([&](QvStream* s) { EXPECT_EQ(QvTexDictionaryStreamWrite(source, s), nullptr); })
                    .empty());
}

}  // namespace
