/*
 * Tests the base layer that the codecs share: byte readers, chunk tags, record layouts and the
 * DECODER that sits between a chunk source and a codec. The decoder tests use a scripted source
 * and a stub codec that write to one common log, so the order of calls across both can be compared
 * as a single list. The hooks then show that what the decoder allocated was given back.
 */
#include "vidra/source/decoder/cmn/vidrabase.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tests/basaltcore/recordingabort.h"
#include "tests/support/configuration.h"
#include "tests/support/vidra/vidrahooks.h"
#include "vidra/source/av/cmn/avsubtitle.h"
#include "vidra/source/decoder/cmn/vidrasys.h"

namespace {

using namespace Vidra;

TEST(ByteReaders, OneToFourBytesElseZero) {
    const uint8_t bytes[4] = {0x12, 0x34, 0x56, 0x78};
    struct Case {
        int32_t n;
        uint32_t big, little;
    } cases[] = {{1, 0x12, 0x12},         {2, 0x1234, 0x3412},         {3, 0x123456, 0x563412},
                 {4, 0x12345678, 0x78563412}, {0, 0, 0}, {5, 0, 0}, {-1, 0, 0}};
    // Counts outside 1 to 4 must give 0 without touching the data; for 5 there would be no fifth
    // byte to read.
    for (const Case& c : cases) {
        EXPECT_EQ(ReadBigEndian(bytes, c.n), c.big) << c.n;
        EXPECT_EQ(ReadLittleEndian(bytes, c.n), c.little) << c.n;
    }
}

TEST(Tags, ThreeSetsThatDoNotOverlap) {
    struct Case {
        const char* tag;
        bool header, frame, zav;
    } cases[] = {{"MVhd", true, false, false}, {"MV0K", false, true, false}, {"MV0F", false, true, false},
                 {"ZAVm", false, false, true}, {"ZAVe", false, false, true}, {"ZAVk", false, false, true},
                 {"MVhD", false, false, false}, {"MV0k", false, false, false}, {"ZAVx", false, false, false},
                 {"SCHl", false, false, false}};
    for (const Case& c : cases) {
        // The first character lands in the top byte, so "MVhd" becomes 0x4D566864. Case matters:
        // "MVhD" and "MV0k" belong to no set.
        const uint32_t tag = ReadBigEndian(reinterpret_cast<const uint8_t*>(c.tag), 4);
        EXPECT_EQ(IsVP6HeaderTag(tag), c.header) << c.tag;
        EXPECT_EQ(IsVP6FrameTag(tag), c.frame) << c.tag;
        EXPECT_EQ(IsZAVTag(tag), c.zav) << c.tag;
    }
}

// Records that hold pointers keep the console's field order; their sizes are
// this machine's.
TEST(Records, FieldOrderWithNativePointers) {
    // These are compile-time checks, so a changed layout stops the build before any test runs.
    static_assert(offsetof(AV_CHUNK, m_pStreamChunk) == 0);
    static_assert(offsetof(AV_CHUNK, m_pData) == sizeof(void*));
    static_assert(offsetof(AV_CHUNK, m_Size) == 2 * sizeof(void*));
    static_assert(offsetof(FRAME, m_FrameType) == 0);
    static_assert(offsetof(FRAME, m_pShape) < offsetof(FRAME, m_Link));
    static_assert(offsetof(FRAME, m_Link) < offsetof(FRAME, m_ReferenceCount));
    static_assert(sizeof(FRAME_LINK) == 2 * sizeof(void*));
    static_assert(offsetof(AV_CHUNK_SOURCE, Context) == 0);
    static_assert(offsetof(AV_CHUNK_SOURCE, ExtraFrames) == 3 * sizeof(void*));
    // 52 bytes with 4-byte pointers: thirteen words, four colour bytes in one.
    static_assert(offsetof(AV_SUBTITLE, shape) == 32);
    // The four colour bytes fill 36 to 39, so the pointer-sized field after them starts at 40
    // without padding.
    static_assert(offsetof(AV_SUBTITLE, alpha) == 36 && offsetof(AV_SUBTITLE, blue) == 39);
    static_assert(offsetof(AV_SUBTITLE, userData0) == 40);
    static_assert(offsetof(AV_SUBTITLE, userData1) == 48 && offsetof(AV_SUBTITLE, userData2) == 56);
    // The literal offsets assume 8-byte pointers: 40 bytes, then three fields of 8 make 64.
    static_assert(sizeof(AV_SUBTITLE) == 64);
    SUCCEED();
}

// A source that hands out a script of chunks and logs the calls.
struct ScriptedSource {
    // Get hands out pointers into this vector, so it must not be resized once the decoder has
    // asked for a chunk.
    std::vector<AV_CHUNK> chunks;
    size_t next = 0;
    std::vector<std::string> log;

    static uint32_t Get(DECODER*, void* context, AV_CHUNK** out) {
        auto* self = static_cast<ScriptedSource*>(context);
        // Logged before the end is tested, so a request that finds nothing left is seen as well.
        self->log.push_back("get");
        *out = self->next < self->chunks.size() ? &self->chunks[self->next++] : nullptr;
        // The result is 1 even at the end of the script; the null chunk is what marks the end.
        return 1;
    }
    static void Release(DECODER*, void* context, AV_CHUNK* chunk) {
        auto* self = static_cast<ScriptedSource*>(context);
        // The log names a chunk by its index, worked out from its address, so the pointer must be
        // one that Get handed out.
        self->log.push_back("release " + std::to_string(chunk - self->chunks.data()));
    }
    // The context is this object's own address, so it has to stay in place for as long as a
    // decoder uses it.
    AV_CHUNK_SOURCE Source() { return {this, &Get, &Release, kDefaultExtraFrames}; }
};

// A stub that logs its calls and returns fixed values. The log belongs to the test and must
// outlive the codec, since the destructor writes to it too.
class CountingCodec : public CODEC {
public:
    explicit CountingCodec(std::vector<std::string>* log, uint32_t startResult) : m_log(log), m_start(startResult) {}
    ~CountingCodec() override { m_log->push_back("codec deleted"); }
    uint32_t Start(DECODER*, AV_CHUNK*) override { return m_start; }
    FRAME* GetFrame(int32_t wanted) override {
        m_log->push_back("codec frame " + std::to_string(wanted));
        return &m_frame;
    }
    int32_t GetFrameNumber() override { return 7; }
    float GetFrameRate() override { return 12.5f; }
    void ReleaseFrame(FRAME*) override { m_log->push_back("codec release"); }

private:
    std::vector<std::string>* m_log;
    uint32_t m_start;
    FRAME m_frame{};
};

TEST(Decoder, PendingChunkFirstThenTheSource) {
    vidratest::VidraHooks hooks;
    ScriptedSource source;
    source.chunks.resize(2);
    DECODER* decoder = VidraNew<DECODER>("Vidra::DECODER", source.Source());
    ASSERT_NE(decoder, nullptr);
    EXPECT_FALSE(decoder->HasCodec());
    EXPECT_EQ(decoder->GetFrameNumber(), 0u);
    EXPECT_EQ(decoder->GetFrameRate(), 0.0);

    // Without a codec the first GetFrame asks the source once; the chunk stays pending.
    EXPECT_EQ(decoder->GetFrame(0), nullptr);
    // The second call finds the chunk already pending and does not ask again, so the log still has
    // a single "get".
    EXPECT_EQ(decoder->GetFrame(0), nullptr);
    EXPECT_EQ(source.log, std::vector<std::string>{"get"});
    EXPECT_EQ(decoder->m_PendingChunk, &source.chunks[0]);

    auto* codec = VidraNew<CountingCodec>("TestCodec", &source.log, 2u);
    // The 2 is the stub's own Start result, passed through by SetCodec.
    EXPECT_EQ(decoder->SetCodec(codec, &source.chunks[0]), 2u);
    EXPECT_TRUE(decoder->HasCodec());
    EXPECT_EQ(decoder->GetChunk(), &source.chunks[0]);  // the pending one
    EXPECT_EQ(decoder->GetChunk(), &source.chunks[1]);
    EXPECT_EQ(decoder->GetChunk(), nullptr);            // end of the stream
    decoder->ReleaseChunk(&source.chunks[1]);
    EXPECT_NE(decoder->GetFrame(3), nullptr);
    EXPECT_EQ(decoder->GetFrameNumber(), 7u);
    EXPECT_DOUBLE_EQ(decoder->GetFrameRate(), 12.5);
    // A null frame is still passed on to the codec, which the log shows as "codec release".
    decoder->ReleaseFrame(nullptr);
    delete decoder;  // releases the codec, frees through the hooks
    // Three requests cover the pending chunk, chunk 1 and the end of the stream; taking the
    // pending chunk adds none. Chunk 0 is not released, as the test does not hand it back.
    EXPECT_EQ(source.log, (std::vector<std::string>{"get", "get", "get", "release 1", "codec frame 3",
                                                    "codec release", "codec deleted"}));
    EXPECT_EQ(hooks.Live(), 0u);
    EXPECT_EQ(hooks.Tags(), (std::vector<std::string>{"Vidra::DECODER", "TestCodec"}));
}

TEST(Decoder, ReleaseFrameWithoutACodecReports) {
    test::RecordingAbortHandler aborts;
    ScriptedSource source;
    // This decoder lives on the stack, so the test needs no allocation hooks.
    DECODER decoder(source.Source());
    FRAME frame{};
    decoder.ReleaseFrame(&frame);
    ASSERT_EQ(aborts.aborts.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        // The recorded text is looked at just in builds that report checks, because otherwise
        // there is no entry 0.
        EXPECT_NE(aborts.aborts[0].text.find(" \n m_codec != NULL \n Null codec\n "), std::string::npos);
    }
    EXPECT_EQ(decoder.SetCodec(nullptr, nullptr), 0u);  // no codec to start
    // Releasing when no codec was ever set must be harmless.
    decoder.ReleaseCodec();
    EXPECT_FALSE(decoder.HasCodec());
}

}  // namespace
