/*
 * Feeds movie data through a chunk stream into a DECODER and checks which chunks, codecs and
 * pictures come out. A movie is built in memory and queued on a stream whose filters sort chunks
 * by tag into taps; the tests then pull it chunk by chunk with AV_GetChunk or picture by picture
 * with GetFrame. A header chunk chooses the codec, and decoded pictures are compared with a
 * separate decode of the same frames. The decoder reads through the context and the stream, so it
 * is torn down before the stream.
 */
#include "vidra/source/av/cmn/avplayer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/basaltcore/file/filesysfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/vidra/zavwriter.h"
#include "tests/vidra/vidrafixture.h"
#include "vidra/source/decoder/cmn/vidra_vp6_codec.h"
#include "vidra/source/decoder/cmn/vidrasys.h"

namespace {

using namespace Vidra;
using vidratest::Bytes;

// The stall test depends on this size: its 163,840 bytes of sound must not fit, or the header
// behind them would get through and nothing would stall.
constexpr uint32_t kRing = 64 * 1024;

// A movie streamed from memory through the chunk stream into a DECODER, as
// a player sets it up: one stream, the sound in the movie file.
class ChunkStreamTest : public vidratest::VidraTest {
protected:
    // The bytes are kept in a member, so the pointer queued below stays valid until the next Open.
    // A failed ASSERT in here ends only Open, not the test that called it.
    void Open(const Bytes& data, bool noSound = true, uint32_t extraFrames = kDefaultExtraFrames) {
        movie = data;
        // The same three numbers go to STREAM_controlsize and STREAM_create, so that the control
        // data and the whole ring fit. The 4 matches the filter count of the layout with sound,
        // and the last 2 leaves room for sound tap 2.
        buffer.assign(STREAM_controlsize(2, 4, 2) + kRing, 0);
        stream = STREAM_create(2, 4, 2, buffer.data(), static_cast<uint32_t>(buffer.size()));
        ASSERT_NE(stream, nullptr);
        AV_STREAM_FILTER filters[kMaxStreamFilters];
        // AV_VideoStreamFilters fills the table and returns its length while the arguments are
        // evaluated, so the table is complete when AV_SetStreamFilters runs.
        AV_SetStreamFilters(stream, filters, AV_VideoStreamFilters(true, noSound, filters));
        AV_InitChunkContext(&context, stream);
        decoder = vidratest::MakeDecoder(AV_MakeChunkSource(&context, extraFrames));
        // An empty movie is never queued, which leaves the stream with no source at all;
        // AnEmptyMovieEndsAtOnce relies on this.
        if (!movie.empty()) {
            ASSERT_NE(STREAM_queuemem(stream, movie.data(), static_cast<uint32_t>(movie.size()), 0), 0u);
        }
    }
    void TearDown() override {
        // The decoder goes first because its chunk source points at the context and the stream. A
        // test that has already destroyed its stream must set the pointer to null, or it would be
        // destroyed twice here.
        decoder.reset();
        if (stream != nullptr) STREAM_destroy(stream);
        VidraTest::TearDown();
    }
    // The pointer starts as null, so a null result means that AV_GetChunk delivered nothing: the
    // end of the stream or a stall.
    AV_CHUNK* Get() {
        AV_CHUNK* chunk = nullptr;
        AV_GetChunk(decoder.get(), &context, &chunk);
        return chunk;
    }
    static std::string TagOf(const AV_CHUNK* chunk) {
        return chunk == nullptr ? "none" : std::string(reinterpret_cast<const char*>(chunk->m_pData), 4);
    }

    Bytes movie;
    std::vector<uint8_t> buffer;
    STREAM_HANDLE stream = nullptr;
    AV_CHUNK_CONTEXT context{};
    std::unique_ptr<DECODER> decoder;
};

Bytes Chunks(const std::vector<std::string>& tags) {
    Bytes out;
    for (const std::string& tag : tags) vidratest::AppendChunk(out, tag.c_str(), Bytes(4, 0x11));
    return out;
}

Bytes Header(uint16_t width = 32, uint16_t height = 32) {
    Bytes out;
    vidratest::AppendChunk(out, "MVhd", vidratest::MVhdPayload(width, height, 25, 1));
    return out;
}

TEST_F(ChunkStreamTest, UnrecognisedChunksAreReleasedAndMVhdChoosesVP6) {
    // Both tags begin with M and so pass the video filter. It is the getter that has to drop them,
    // and without a report, as the empty abort list shows.
    Bytes data = Chunks({"MVxx", "MOOF"});
    const Bytes header = Header();
    data.insert(data.end(), header.begin(), header.end());
    Open(data);
    AV_CHUNK* chunk = Get();
    EXPECT_EQ(TagOf(chunk), "MVhd");
    ASSERT_TRUE(decoder->HasCodec());
    EXPECT_EQ(decoder->m_PendingChunk, chunk);
    EXPECT_EQ(chunk->m_Size, 128u);
    EXPECT_EQ(chunk->m_pStreamChunk, chunk->m_pData);
    EXPECT_EQ(hooks.Tags()[1], "Vidra::VP6_CODEC_INTERNAL");
    EXPECT_TRUE(aborts.aborts.empty());
    // The test gives the chunk back itself, so the decoder's pointer to it is cleared too;
    // otherwise the decoder would be destroyed still holding a released chunk.
    AV_ReleaseChunk(decoder.get(), &context, chunk);
    decoder->m_PendingChunk = nullptr;
}

TEST_F(ChunkStreamTest, SlotsAlternateAndTheStreamEnds) {
    Open(Chunks({"MV0K", "MV0F", "MV0K"}));
    AV_CHUNK* a = Get();
    AV_CHUNK* b = Get();
    AV_CHUNK* c = Get();
    EXPECT_NE(a, b);
    EXPECT_EQ(a, c);  // the third lands in the first one's slot
    EXPECT_FALSE(decoder->HasCodec());  // frames never choose a codec
    // Since a and c are the same AV_CHUNK, a is left out: releasing it as well would release one
    // slot twice.
    for (AV_CHUNK* chunk : {b, c}) AV_ReleaseChunk(decoder.get(), &context, chunk);
    EXPECT_EQ(Get(), nullptr);
    EXPECT_TRUE(STREAM_isendofstream(stream));
}

TEST_F(ChunkStreamTest, AFrameBeforeAnyHeaderGivesNoPicture) {
    Bytes data = Chunks({"MV0K"});
    // The header comes after the frame, so a decoder that read on past the frame would find it and
    // attach a codec.
    const Bytes header = Header();
    data.insert(data.end(), header.begin(), header.end());
    Open(data);
    EXPECT_EQ(decoder->GetFrame(0), nullptr);
    EXPECT_FALSE(decoder->HasCodec());
    EXPECT_EQ(TagOf(decoder->m_PendingChunk), "MV0K");  // stays pending: no more chunks are read
    EXPECT_EQ(decoder->GetFrame(1), nullptr);
    EXPECT_EQ(TagOf(decoder->m_PendingChunk), "MV0K");
}

TEST_F(ChunkStreamTest, RefusedFirstChunksLeaveNoCodec) {
    struct Case {
        const char* what;
        Bytes data;
        const char* report;
    } cases[] = {
        {"bad header", Header(0, 32), "This file is not a VP6 file"},
    };
    for (const Case& c : cases) {
        aborts.aborts.clear();
        Open(c.data);
        EXPECT_EQ(decoder->GetFrame(0), nullptr) << c.what;
        EXPECT_FALSE(decoder->HasCodec()) << c.what;
        EXPECT_EQ(Reports(c.report), test::Reported(1)) << c.what;
        // Each case opens a fresh stream, so the old one is taken down here in the same order as
        // in TearDown. The live count after the loop also needs the last decoder gone.
        decoder.reset();
        STREAM_destroy(stream);
        stream = nullptr;
    }
    EXPECT_EQ(hooks.Live(), 0u);  // the refused codec was deleted
}

TEST_F(ChunkStreamTest, AnEmptyMovieEndsAtOnce) {
    Open({});
    EXPECT_EQ(Get(), nullptr);
    EXPECT_EQ(decoder->GetFrame(0), nullptr);
}

TEST_F(ChunkStreamTest, SoundChunksGoToTheSoundTapOrAreDroppedSilently) {
    for (bool noSound : {false, true}) {
        aborts.aborts.clear();
        // SCHl matches the sound filter in both rounds and XXXX matches none but the last, so the
        // abort tap reports one chunk whether sound is kept or discarded.
        Open(Chunks({"SCHl", "XXXX", "MV0K"}), noSound);
        EXPECT_EQ(TagOf(Get()), "MV0K");
        EXPECT_EQ(Reports("STREAM - chunk received at abort tap"), 1u);  // only the foreign chunk
        // Tap 2 is where the layout with sound sends its SC chunks. With noSound set they are
        // discarded instead, and the tap stays empty.
        STREAM_HANDLE sound = STREAM_taphandle(stream, 2);
        EXPECT_EQ(STREAM_get(sound) != nullptr, !noSound);
        decoder.reset();
        STREAM_destroy(stream);
        stream = nullptr;
    }
}

// Sound chunks that fill the ring ahead of the first picture, with no one
// taking the sound tap: without a timer no system task can take them while
// the getter waits, so the stall is given up at once, and the stream goes on
// once the sound is taken.
TEST_F(ChunkStreamTest, AStallThatNothingDrainsIsReportedAndTheGetterReturns) {
    // Forty payloads of 4096 bytes make 163,840 bytes against a ring of 65,536, so the header
    // behind them cannot be reached until sound chunks are released.
    Bytes data;
    for (int i = 0; i < 40; ++i) vidratest::AppendChunk(data, "SCDl", Bytes(4096, 0x22));
    const Bytes header = Header();
    data.insert(data.end(), header.begin(), header.end());
    Open(data, false);
    EXPECT_EQ(Get(), nullptr);
    EXPECT_EQ(STREAM_state(stream), STREAM_STATE_STALLED);
    EXPECT_FALSE(STREAM_isendofstream(stream));
    EXPECT_FALSE(decoder->HasCodec());
    EXPECT_EQ(Reports("The movie stream is stalled"), test::Reported(1));
    STREAM_HANDLE sound = STREAM_taphandle(stream, 2);
    AV_CHUNK* chunk = nullptr;
    // Each pass frees one sound chunk and asks again only once the stream has left the stalled
    // state. That Get may return null if the ring fills up again, so the loop goes on until the
    // header arrives; 40 passes are enough to take every sound chunk.
    for (int taken = 0; taken < 40 && chunk == nullptr; ++taken) {
        void* soundChunk = STREAM_get(sound);
        ASSERT_NE(soundChunk, nullptr) << taken;
        STREAM_release(stream, soundChunk);
        if (STREAM_state(stream) != STREAM_STATE_STALLED) chunk = Get();
    }
    EXPECT_EQ(TagOf(chunk), "MVhd");
    EXPECT_TRUE(decoder->HasCodec());
}

TEST(StreamFilters, TablesOfBothLayouts) {
    AV_STREAM_FILTER f[kMaxStreamFilters];
    ASSERT_EQ(AV_VideoStreamFilters(false, false, f), 3u);
    // The mask picks the leading bytes of the tag as a little-endian number: 0x4D is M and 0x5A is
    // Z.
    EXPECT_EQ(f[0].m_Mask, 0xFFu);
    EXPECT_EQ(f[0].m_Value, 0x4Du);
    EXPECT_EQ(f[1].m_Value, 0x5Au);
    // A mask and value of zero match any tag, so this entry has to come last, behind the specific
    // ones.
    EXPECT_EQ(f[2].m_Mask | f[2].m_Value, 0u);
    EXPECT_EQ(f[2].m_Tap, STREAM_TAP_ABORT);
    ASSERT_EQ(AV_VideoStreamFilters(true, false, f), 4u);
    // Two bytes are compared here: S is 0x53 and C is 0x43, which read little-endian as 0x4353, so
    // SCHl and SCDl both match.
    EXPECT_EQ(f[2].m_Mask, 0xFFFFu);
    EXPECT_EQ(f[2].m_Value, 0x4353u);
    EXPECT_EQ(f[2].m_Tap, 2);
    EXPECT_EQ(f[3].m_Tap, STREAM_TAP_ABORT);
    AV_VideoStreamFilters(true, true, f);
    EXPECT_EQ(f[2].m_Tap, STREAM_TAP_DISCARD);
    // With no video in the stream, sound goes to tap 1 rather than tap 2.
    ASSERT_EQ(AV_SoundStreamFilters(false, f), 2u);
    EXPECT_EQ(f[0].m_Tap, 1);
    EXPECT_EQ(f[1].m_Tap, STREAM_TAP_ABORT);
    AV_SoundStreamFilters(true, f);
    EXPECT_EQ(f[0].m_Tap, STREAM_TAP_DISCARD);
}

// A writer-made movie through the streamer and a DECODER: every picture is
// the decoder library's own, catching up included.
TEST_F(ChunkStreamTest, EndToEndPicturesEqualTheDirectDecode) {
    // The 2 and 3 are the picture's height and width in 16-pixel blocks, so they must agree with
    // the 48 by 32 given to WriteMovie.
    const auto frames = vidratest::MakeVp6Frames(2, 3, 40, 10, 3);
    Open(vidratest::WriteMovie(48, 32, 25, 1, frames), true, 1);
    struct Step {
        int32_t wanted;
        std::vector<size_t> direct;  // the frames a direct decode needs
    } steps[] = {{0, {0}}, {0, {0, 1}}, {2 + 16 + 1, {0, 1, 2, 3}}, {30, {10}}, {0, {10, 11}}};
    // The steps show pictures 0, 1, 3, 10 and 11. Asking for 19 decodes picture 2 on the way to 3,
    // while asking for 30 lands on picture 10, which decodes on its own, so 4 to 9 are not needed
    // for it.
    for (const Step& s : steps) {
        FRAME* frame = decoder->GetFrame(s.wanted);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(vidratest::PictureOf(frame), vidratest::DirectDecode(48, 32, frames, s.direct).back())
            << s.wanted;
        decoder->ReleaseFrame(frame);
    }
    // Pictures 0 to 11 were used up by the steps, shown or passed over, which leaves 28 of the 40.
    int shown = 0;
    while (FRAME* frame = decoder->GetFrame(0)) {
        decoder->ReleaseFrame(frame);
        ++shown;
    }
    EXPECT_EQ(shown, 40 - 12);
    EXPECT_TRUE(aborts.aborts.empty());
    EXPECT_TRUE(STREAM_isendofstream(stream));
}

// A writer-made ZAV movie: its first chunk attaches the ZAV codec and every
// picture is the plain decoder's (within one of the fixed-point transform).
TEST_F(ChunkStreamTest, ZAVMovieChoosesTheZAVCodecAndPlays) {
    constexpr uint16_t kW = 32, kH = 32;
    std::vector<vidratest::ZavFrame> frames;
    std::vector<Bytes> expected;
    // One byte per pixel plus two quarter-size colour planes: 32 * 32 * 3 / 2 = 1536 bytes.
    // Picture 0 is not predicted, so the zeros are only a starting value.
    Bytes reference(kW * kH * 3 / 2, 0);
    const char* tags[] = {"ZAVk", "ZAVm", "ZAVe", "ZAVm"};
    for (uint32_t i = 0; i < 4; ++i) {
        const bool inter = i > 0;
        const auto picture = vidratest::RandomZavPicture(4, inter, 40 + i);
        frames.push_back({tags[i], vidratest::EncodeZavPicture(picture, inter)});
        Bytes out(reference.size());
        vidratest::ZavPlainDecode(picture, 3, inter, kW, kH, reference.data(), out.data());
        // The ZAVe picture at index 2 never becomes a reference, so picture 3 is predicted from
        // picture 1. Updating the reference here as well would make the last expected picture
        // wrong.
        if (i != 2) reference = out;
        expected.push_back(out);
    }
    // The 3 is the same value that ZavPlainDecode was given above; the two must change together.
    Open(vidratest::WriteZavMovie(kW, kH, vidratest::ZavDuration(25), 3, frames));
    for (const Bytes& want : expected) {
        FRAME* frame = decoder->GetFrame(0);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->GetFrameType(), FRAME_ZAV);
        const vidratest::Picture got = vidratest::PictureOf(frame);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) ASSERT_LE(std::abs(int(got[i]) - int(want[i])), 1) << i;
        decoder->ReleaseFrame(frame);
    }
    EXPECT_EQ(decoder->GetFrame(0), nullptr);
    EXPECT_FLOAT_EQ(static_cast<float>(decoder->GetFrameRate()), 25.0f);
    EXPECT_TRUE(aborts.aborts.empty());
}

// A movie file read in the background: the getter waits for each chunk,
// running the system tasks, and every picture still comes.
class ChunkStreamFileTest : public test::FileSysFixture {
protected:
    ChunkStreamFileTest() { Trellis::GraphObject::SetAllocator(&shapes); }
    // The allocator pointer is static and outlives the test. The destructor body runs before the
    // members are destroyed, so the pointer is cleared while shapes still exists.
    ~ChunkStreamFileTest() override { Trellis::GraphObject::SetAllocator(nullptr); }
    test::AligningAllocator shapes;
    vidratest::VidraHooks hooks;
};

TEST_F(ChunkStreamFileTest, TheGetterWaitsForAFileSource) {
    const auto frames = vidratest::MakeVp6Frames(2, 2, 12, 6, 5);
    const Bytes movie = vidratest::WriteMovie(32, 32, 25, 1, frames);
    memory.AddFile("M:movie.bin", std::string(movie.begin(), movie.end()));
    // This layout has no sound entry, so three filters and one tap are enough.
    std::vector<uint8_t> buffer(STREAM_controlsize(2, 3, 1) + 8192);
    STREAM_HANDLE stream = STREAM_create(2, 3, 1, buffer.data(), static_cast<uint32_t>(buffer.size()));
    ASSERT_NE(stream, nullptr);
    AV_STREAM_FILTER filters[kMaxStreamFilters];
    AV_SetStreamFilters(stream, filters, AV_VideoStreamFilters(false, true, filters));
    AV_CHUNK_CONTEXT context;
    AV_InitChunkContext(&context, stream);
    {
        // The inner block ends the decoder's life before STREAM_destroy and before the live count
        // is checked.
        auto decoder = vidratest::MakeDecoder(AV_MakeChunkSource(&context, 1));
        ASSERT_NE(STREAM_queuefile(stream, "M:movie.bin", 0, 0), 0u);
        std::vector<size_t> order;
        for (size_t i = 0; i < frames.size(); ++i) {
            // Pictures build on earlier ones, so the direct decode starts again from frame 0 each
            // time with one more frame, and its last picture is the one compared.
            order.push_back(i);
            FRAME* frame = decoder->GetFrame(0);
            ASSERT_NE(frame, nullptr) << i;
            EXPECT_EQ(vidratest::PictureOf(frame), vidratest::DirectDecode(32, 32, frames, order).back()) << i;
            decoder->ReleaseFrame(frame);
        }
        EXPECT_EQ(decoder->GetFrame(0), nullptr);
    }
    STREAM_destroy(stream);
    EXPECT_EQ(hooks.Live(), 0u);
}

}  // namespace
