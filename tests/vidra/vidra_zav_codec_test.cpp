/*
 * Checks the ZAV decoder from single codes up to whole movies. The bit-level tests write codes
 * with the test-side writer and read them back through the decoder's own reader, then compare
 * dequantised, transformed blocks with a float transform. The movie tests go through the fixture:
 * it writes a movie, serves it from a memory chunk source, and starts a DECODER with the ZAV codec
 * on the first chunk. From there GetFrame pulls chunks and returns frames that the caller must
 * release, while the fixture holds the pictures they should match.
 */
#include "vidra/source/decoder/cmn/vidra_zav_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "tests/support/configuration.h"
#include "tests/support/vidra/chunksource.h"
#include "tests/support/vidra/zavwriter.h"
#include "tests/vidra/vidrafixture.h"
#include "trellis/shape/shape.h"
#include "vidra/source/decoder/cmn/vidra_zav_tables.h"

namespace {

using namespace Vidra;
using vidratest::Bytes;
using vidratest::ZavBitWriter;
using vidratest::ZavBlock;
using vidratest::ZavMacroblock;
using vidratest::ZavPicture;

// ---------------------------------------------------------------------------
// Codes and the bit reader

Zav::BitReader ReaderOf(const Bytes& bytes) { return Zav::BitReader(bytes.data(), static_cast<uint32_t>(bytes.size())); }

// The bit strings are spelled out here rather than taken from either table, so a mistake shared by
// the writer and the decoder still shows. The last bit is the sign: "0111" is "011" plus a 1,
// giving run 1 and level -1.
TEST(ZavCodes, StandardCodesAnchorBothTables) {
    struct Anchor {
        const char* bits;
        int32_t run, level;
    };
    // Run 0 level 1 "11s", run 1 level 1 "011s", run 0 level 2 "0100s".
    for (const Anchor& a : {Anchor{"110", 0, 1}, Anchor{"111", 0, -1}, Anchor{"0110", 1, 1}, Anchor{"0111", 1, -1},
                            Anchor{"01000", 0, 2}, Anchor{"01001", 0, -2}}) {
        ZavBitWriter out;
        out.PutBits(a.bits);
        Bytes bytes = out.Finish();
        Zav::BitReader bits = ReaderOf(bytes);
        const Zav::Code code = Zav::ReadCode(bits);
        EXPECT_EQ(code.run, a.run) << a.bits;
        EXPECT_EQ(code.level, a.level) << a.bits;

        // The writer's table stores magnitudes without the sign bit, so the bit is appended before
        // comparing: level -2 looks up level 2, "0100", and becomes "01001".
        const int32_t magnitude = std::abs(a.level);
        size_t found = 0;
        for (const vidratest::ZavCode& c : vidratest::ZavCodes())
            if (c.run == a.run && c.level == magnitude) found += std::string(c.bits) + (a.level < 0 ? "1" : "0") == a.bits;
        EXPECT_EQ(found, 1u) << "the writer's table: " << a.bits;
    }
}

TEST(ZavCodes, WriterTableIsPrefixFreeWithEndOfBlockAndEscape) {
    std::vector<std::string> codes{vidratest::kZavEndOfBlock, vidratest::kZavEscape};
    for (const vidratest::ZavCode& c : vidratest::ZavCodes()) codes.push_back(c.bits);
    EXPECT_EQ(vidratest::ZavCodes().size(), 111u);
    for (size_t i = 0; i < codes.size(); ++i) {
        // The added one is the sign bit, so a code has at most 16 bits of its own and 17 with its
        // sign.
        EXPECT_LE(codes[i].size() + 1, 17u) << codes[i];
        for (size_t j = 0; j < codes.size(); ++j) {
            if (i == j) continue;
            // A search limited to position 0 returns 0 exactly when one code begins with the
            // other. Two equal codes would fail here too, as i and j differ.
            EXPECT_NE(codes[j].rfind(codes[i], 0), 0u) << codes[i] << " starts " << codes[j];
        }
    }
}

// The writers read the decoder's own scan, so it is checked against the
// zigzag walk: diagonal by diagonal, alternating direction, with storage
// position s at frequency s % 8 down and s / 8 across.
TEST(ZavCodes, ScanIsTheZigzagWalk) {
    int32_t at = 0;
    for (int32_t d = 0; d < 15; ++d) {
        // On diagonal d the two frequencies add up to d and each stays within 0 to 7. For d = 9
        // that leaves 2 to 7, six positions.
        const int32_t lo = d < 8 ? 0 : d - 7, hi = d < 8 ? d : 7;
        for (int32_t i = 0; i <= hi - lo; ++i, ++at) {
            // Even diagonals run with the down frequency falling, odd ones with it rising.
            // Diagonal 1 therefore starts at down 0, across 1, which is storage position 8, and
            // then goes to position 1.
            const int32_t down = d % 2 == 0 ? hi - i : lo + i;
            EXPECT_EQ(Zav::kScan[at], (d - down) * 8 + down) << "scan position " << at;
        }
    }
    EXPECT_EQ(at, 64);
}

// Every code with either sign, then a marker: the decoder gives the run and
// level and takes exactly the code's bits (through all three tables).
TEST(ZavCodes, EveryCodeDecodesAndTakesItsBits) {
    for (const vidratest::ZavCode& c : vidratest::ZavCodes()) {
        for (int32_t sign : {1, -1}) {
            ZavBitWriter out;
            vidratest::PutZavCoefficient(out, c.run, sign * c.level);
            out.Put(0xA5C3, 16);
            Bytes bytes = out.Finish();
            Zav::BitReader bits = ReaderOf(bytes);
            const Zav::Code code = Zav::ReadCode(bits);
            EXPECT_EQ(code.run, c.run) << c.bits;
            EXPECT_EQ(code.level, sign * c.level) << c.bits;
            // A code that took one bit too many or too few would show the marker shifted.
            EXPECT_EQ(bits.Peek(16), 0xA5C3u) << c.bits;
        }
    }
    // The escape: a 10-bit level, then a 6-bit run.
    Bytes escape = [] {
        ZavBitWriter out;
        out.PutBits(vidratest::kZavEscape);
        // Ten one bits are -1 in two's complement; without sign extension the level would come out
        // as 1023.
        out.Put(0x3FF, 10);
        out.Put(5, 6);
        out.PutBits(vidratest::kZavEndOfBlock);
        return out.Finish();
    }();
    Zav::BitReader bits = ReaderOf(escape);
    const Zav::Code code = Zav::ReadCode(bits);
    EXPECT_EQ(code.level, -1);
    EXPECT_EQ(code.run, 5);
    // The end of a block is reported through the run field. Finding it here also shows that the
    // escape took exactly its 16 bits of level and run.
    EXPECT_EQ(Zav::ReadCode(bits).run, Zav::kCodeEndOfBlock);
}

// A lone 0 bit means zero. Otherwise a 1 is followed by five bits of two's complement, with the
// non-negative half moved up by one because zero has its own code: 01111 is 15 and gives 16, while
// 10000 gives -16.
TEST(ZavCodes, MotionCodes) {
    struct Case {
        const char* bits;
        int32_t value;
    };
    for (const Case& c : {Case{"0", 0}, Case{"101111", 16}, Case{"110000", -16}, Case{"100000", 1}, Case{"111111", -1}}) {
        ZavBitWriter out;
        out.PutBits(c.bits);
        out.Put(0x5A, 8);
        Bytes bytes = out.Finish();
        Zav::BitReader bits = ReaderOf(bytes);
        EXPECT_EQ(Zav::ReadMotionCode(bits), c.value) << c.bits;
        EXPECT_EQ(bits.Peek(8), 0x5Au) << c.bits;
    }
    // This is the full range the code can express, written and read back, so the writer and the
    // reader must agree on each value.
    for (int32_t v = -16; v <= 16; ++v) {
        ZavBitWriter out;
        vidratest::PutZavMotionCode(out, v);
        Bytes bytes = out.Finish();
        Zav::BitReader bits = ReaderOf(bytes);
        EXPECT_EQ(Zav::ReadMotionCode(bits), v);
    }
}

TEST(ZavBitReader, LittleEndianWordsMostSignificantBitFirstThenZeros) {
    const Bytes bytes{0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xEF};
    Zav::BitReader bits = ReaderOf(bytes);
    EXPECT_EQ(bits.Peek(16), 0x1234u);
    bits.Skip(4);
    // The window crosses a word boundary: the remaining 0x234 of the first word is followed by the
    // top four bits, 5, of the second.
    EXPECT_EQ(bits.Peek(16), 0x2345u);
    bits.Skip(12);
    EXPECT_EQ(bits.Peek(16), 0x5678u);
    bits.Skip(16);
    EXPECT_EQ(bits.Peek(16), 0x9ABCu);
    bits.Skip(16);
    EXPECT_EQ(bits.Peek(16), 0x00EFu);  // the odd last byte is a word's low half
    // These skips go 128 bits further, well beyond the seven bytes of input; the reader has to
    // keep giving zeros instead of running on into memory.
    for (int i = 0; i < 8; ++i) bits.Skip(16);
    EXPECT_EQ(bits.Peek(16), 0u);
    // Nothing at all reads as zeros; zeros are no code, so a block ends.
    Zav::BitReader empty(nullptr, 0);
    EXPECT_EQ(empty.Peek(16), 0u);
    EXPECT_EQ(Zav::ReadCode(empty).run, Zav::kCodeEndOfBlock);
}

// ---------------------------------------------------------------------------
// Dequantisation, the clamp and the transform

TEST(ZavTransform, FixMulDequantisationAndClampTable) {
    EXPECT_EQ(Zav::FixMul(3, 0x8000), 2);  // 1.5 rounds up
    // Minus 1.5 becomes -1 and not -2, because ties go upward for both signs rather than away from
    // zero.
    EXPECT_EQ(Zav::FixMul(-3, 0x8000), -1);
    EXPECT_EQ(Zav::FixMul(0x10000, 0x10000), 0x10000);
    int32_t dequant[64];
    for (int32_t scale : {1, 7, -3}) {
        Zav::BuildDequant(scale, dequant);
        // Entry 0 stays at 1.0 in 16.16 fixed point whatever the scale, even a negative one: the
        // DC value is not scaled.
        EXPECT_EQ(dequant[0], 65536);
        // The prescale of entries 1 (5906) and 63 (107619).
        EXPECT_EQ(dequant[1], Zav::FixMul(scale * 16 * 8192, 5906)) << scale;
        EXPECT_EQ(dequant[63], Zav::FixMul(scale * 83 * 8192, 107619)) << scale;
    }
    // The index acts as a signed value wrapped at 512, and the entry is that value plus 128,
    // limited to 0 to 255. Index 511 is -1 and gives 127; 385 is -127 and gives 1. The upper half
    // ends at 254, so 255 already counts as a large negative value and gives 0.
    const uint8_t* clamp = Zav::ClampTable();
    struct Entry {
        int index, value;
    };
    for (const Entry& e : {Entry{0, 128}, Entry{127, 255}, Entry{128, 255}, Entry{254, 255}, Entry{255, 0},
                           Entry{256, 0}, Entry{383, 0}, Entry{384, 0}, Entry{385, 1}, Entry{511, 127}})
        EXPECT_EQ(clamp[e.index], e.value) << e.index;
}

// Random blocks through the bit stream and the fixed-point transform stay
// within one of the textbook float transform of the same coefficients.
TEST(ZavTransform, BlocksMatchTheTextbookTransform) {
    const int32_t scale = 2;
    int32_t dequant[64];
    Zav::BuildDequant(scale, dequant);
    const ZavPicture picture = vidratest::RandomZavPicture(40, false, 5);
    int32_t worst = 0;
    for (const ZavMacroblock& mb : picture) {
        for (const ZavBlock& block : mb.blocks) {
            ZavBitWriter out;
            // The DC value comes first as eight plain bits, not as a run and level code. The cast
            // reduces a negative value to its low byte.
            out.Put(static_cast<uint8_t>(block.dc), 8);
            for (const auto& [run, level] : block.coefficients) vidratest::PutZavCoefficient(out, run, level);
            out.PutBits(vidratest::kZavEndOfBlock);
            Bytes bytes = out.Finish();
            Zav::BitReader bits = ReaderOf(bytes);
            int32_t coeff[64];
            const bool dcOnly = Zav::ReadBlock(bits, dequant, coeff);
            // ReadBlock returns true when the end code follows the DC value directly, which is the
            // case for a block without coefficients.
            EXPECT_EQ(dcOnly, block.coefficients.empty());
            int32_t samples[64];
            Zav::InverseTransform(coeff, samples, 8);
            for (int32_t r = 0; r < 8; ++r)
                for (int32_t c = 0; c < 8; ++c) {
                    const double expected = vidratest::ZavTextbookSample(block, scale, r, c);
                    // Samples carry 16 fraction bits. The shift rounds down, so the float value is
                    // floored as well before the two are compared.
                    const int32_t got = samples[8 * r + c] >> 16;
                    // With 16 fraction bits an int32_t reaches just under 32768, so samples near
                    // or beyond that limit are left out of the comparison.
                    if (std::fabs(expected) < 30000.0)
                        worst = std::max(worst, static_cast<int32_t>(std::fabs(std::floor(expected) - got)));
                }
        }
    }
    EXPECT_LE(worst, 1);
}

TEST(ZavTransform, PositionsPastTheBlockEndIt) {
    int32_t dequant[64];
    Zav::BuildDequant(1, dequant);
    ZavBitWriter out;
    out.Put(0, 8);
    vidratest::PutZavCoefficient(out, 40, 3);  // position 41
    vidratest::PutZavCoefficient(out, 40, 5);  // position 82: no such place
    out.Put(0xFFFF, 16);
    Bytes bytes = out.Finish();
    Zav::BitReader bits = ReaderOf(bytes);
    int32_t coeff[64];
    // A false result means that coefficients followed the DC value, even though the block ended on
    // a bad position and not on an end code.
    EXPECT_FALSE(Zav::ReadBlock(bits, dequant, coeff));
    int32_t nonZero = 0;
    for (int32_t v : coeff) nonZero += v != 0;
    // The DC value is 0, so position 41 is the single non-zero entry. The level 5 must be dropped
    // and not wrapped round to position 18.
    EXPECT_EQ(nonZero, 1);
    EXPECT_EQ(bits.Peek(16), 0xFFFFu);  // nothing read past the ending code
}

// ---------------------------------------------------------------------------
// The codec

constexpr uint16_t kWidth = 48;
constexpr uint16_t kHeight = 32;
// Three across and two down make six macroblocks, each with six blocks of its own.
constexpr size_t kMacroblocks = (kWidth / 16) * (kHeight / 16);
constexpr int8_t kScale = 2;

using Planes = std::vector<uint8_t>;

// Plays one movie at a time from memory. Tests reach into the codec's fields through a pointer
// that is valid while the decoder lives.
class ZavCodecTest : public vidratest::VidraTest {
protected:
    // Replaces the source before the decoder, so a test that opens a second movie must drop the
    // old decoder first. A failing ASSERT leaves just this helper, and the test itself goes on.
    void Open(const Bytes& bytes) {
        movie = bytes;
        source = std::make_unique<vidratest::MemoryChunkSource>(movie);
        decoder = vidratest::MakeDecoder(source->Source());
        // The first chunk is taken out to start the codec, yet it is not used up: it still comes
        // back as picture 1 from GetFrame.
        AV_CHUNK* first = decoder->GetChunk();
        ASSERT_EQ(decoder->SetCodec(CreateZAVCodec(), first), 2u);
        codec = static_cast<ZAV_CODEC_INTERNAL*>(decoder->m_codec);
    }
    // A movie of the given tags, random pictures, and what a plain decoder
    // makes of each.
    void OpenRandom(const std::vector<const char*>& tags) {
        std::vector<vidratest::ZavFrame> frames;
        // Luma plus two quarter-size chroma planes make one and a half bytes per pixel. The zeros
        // stand in until the first picture replaces them; each tag list in these tests begins with
        // "ZAVk".
        Planes reference(kWidth * kHeight * 3 / 2, 0);
        uint32_t seed = 100;
        for (const char* tag : tags) {
            const bool inter = std::string(tag) != "ZAVk";
            const ZavPicture picture = vidratest::RandomZavPicture(kMacroblocks, inter, seed++);
            frames.push_back({tag, vidratest::EncodeZavPicture(picture, inter)});
            Planes out(reference.size());
            vidratest::ZavPlainDecode(picture, kScale, inter, kWidth, kHeight, reference.data(), out.data());
            // A "ZAVe" picture is predicted from the reference but does not become one, so the
            // picture after it still builds on the earlier "ZAVk" or "ZAVm".
            if (std::string(tag) != "ZAVe") reference = out;
            expected.push_back(out);
        }
        Open(vidratest::WriteZavMovie(kWidth, kHeight, vidratest::ZavDuration(30), kScale, frames));
    }
    void TearDown() override {
        // The decoder goes before the source whose callbacks it holds, and both go before the base
        // class checks that no hook block is left.
        decoder.reset();
        source.reset();
        VidraTest::TearDown();
    }
    // Samples of a frame that differ from `want` by more than 1.
    static size_t Differences(const FRAME* frame, const Planes& want) {
        const vidratest::Picture got = vidratest::PictureOf(frame);
        // A picture of the wrong size gets a count higher than any real comparison can reach, so
        // it cannot pass as a match.
        if (got.size() != want.size()) return want.size() + 1;
        size_t n = 0;
        for (size_t i = 0; i < got.size(); ++i) n += std::abs(int(got[i]) - int(want[i])) > 1;
        return n;
    }

    Bytes movie;
    std::vector<Planes> expected;
    std::unique_ptr<vidratest::MemoryChunkSource> source;
    std::unique_ptr<DECODER> decoder;
    // Not owned: the decoder deletes it along with itself.
    ZAV_CODEC_INTERNAL* codec = nullptr;
};

TEST_F(ZavCodecTest, Layout) {
    static_assert(sizeof(ZAV_FRAME) == sizeof(FRAME));
    // The table pointer, five 4-byte fields, the reference, the chunk count,
    // two lists of two links and the decoder, each pointer-aligned.
    constexpr size_t p = sizeof(void*);
    // Rounds the table pointer and the five fields up to pointer alignment. With 8-byte pointers,
    // 28 bytes become 32; with 4-byte pointers, 24 stay 24.
    constexpr size_t fields = (p + 5 * 4 + p - 1) / p * p;
    EXPECT_EQ(sizeof(ZAV_CODEC_INTERNAL), fields + p + (4 + p - 1) / p * p + 2 * sizeof(FRAME_LIST) + p);
}

TEST_F(ZavCodecTest, WriterMoviePlaysThroughTheDecoder) {
    OpenRandom({"ZAVk", "ZAVm", "ZAVe", "ZAVm", "ZAVe", "ZAVk", "ZAVm"});
    EXPECT_EQ(codec->m_bFirstFrame, 1u);
    for (size_t i = 0; i < expected.size(); ++i) {
        // Frame numbers start at 1 while the expected pictures start at index 0.
        FRAME* frame = decoder->GetFrame(static_cast<int32_t>(i + 1));
        ASSERT_NE(frame, nullptr) << i;
        EXPECT_EQ(frame->GetFrameType(), FRAME_ZAV);
        const bool b = std::string(reinterpret_cast<const char*>(source->chunks[i].m_pData), 4) == "ZAVe";
        // A reference picture is held twice, by the caller and by the codec for later prediction.
        // A "ZAVe" picture is held by the caller alone.
        EXPECT_EQ(frame->m_ReferenceCount, b ? 1 : 2) << i;
        EXPECT_EQ(Differences(frame, expected[i]), 0u) << "picture " << i;
        if (i == 0) {
            EXPECT_EQ(codec->m_Width, kWidth);
            EXPECT_EQ(codec->m_Height, kHeight);
            EXPECT_FLOAT_EQ(codec->GetFrameRate(), 30.0f);
            size_t frames = 0;
            for (const std::string& tag : hooks.Tags()) frames += tag == "Vidra::ZAV_FRAME";
            // The pool is one frame larger than the extra frames asked for. Counting allocation
            // tags after the first picture shows that it exists by then.
            EXPECT_EQ(frames, kDefaultExtraFrames + 1);
            Trellis::ShapeElement* texture = Trellis::Shape::FindTextureElement(frame->GetShape());
            ASSERT_NE(texture, nullptr);
            // The texture points straight at the frame's luma plane, so decoded samples reach the
            // shape without a copy.
            EXPECT_EQ(Trellis::TextureElement::GetData(texture), frame->m_Planes.m_pY);
            EXPECT_EQ(frame->m_Planes.m_pV, frame->m_Planes.m_pY + 5 * kWidth * kHeight / 4);
        }
        decoder->ReleaseFrame(frame);
    }
    // Asking past the seventh picture makes the codec let go of its reference, which leaves no
    // frame in use. The number still moves on to 8.
    EXPECT_EQ(decoder->GetFrame(8), nullptr);
    EXPECT_EQ(codec->m_pReference, nullptr);
    EXPECT_TRUE(codec->m_UsedFrames.IsEmpty());
    EXPECT_EQ(codec->GetFrameNumber(), 8);
    EXPECT_EQ(source->Outstanding(), 0);
    EXPECT_EQ(aborts.aborts.size(), 0u);
}

// A flat intra picture (DC 16: every sample 144), then a P picture whose
// every block copies it with the add code 0 and the vector (-16, -16): the
// reads before the plane take its edge, so the copy is exact.
TEST_F(ZavCodecTest, DcOnlyBlocksAndEdgeClampedPrediction) {
    ZavPicture intra(kMacroblocks), copy(kMacroblocks), gradient(kMacroblocks);
    for (size_t m = 0; m < kMacroblocks; ++m) {
        for (ZavBlock& b : intra[m].blocks) b.dc = 16;
        // The blocks get the values 0 to 35, all different, so a prediction taken from the wrong
        // block cannot match by chance.
        for (size_t i = 0; i < 6; ++i) gradient[m].blocks[i].dc = static_cast<int8_t>(m * 6 + i);
        copy[m].form = 1;
        copy[m].mvx = copy[m].mvy = -16;
    }
    // The scale of 9 must leave these pictures alone because they hold DC values without
    // coefficients: 16 stays 16, and 128 is added for 144.
    Open(vidratest::WriteZavMovie(kWidth, kHeight, vidratest::ZavDuration(25), 9,
                                  {{"ZAVk", vidratest::EncodeZavPicture(intra, false)},
                                   {"ZAVm", vidratest::EncodeZavPicture(copy, true)},
                                   {"ZAVk", vidratest::EncodeZavPicture(gradient, false)},
                                   {"ZAVm", vidratest::EncodeZavPicture(copy, true)}}));
    FRAME* flat = decoder->GetFrame(1);
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(vidratest::PictureOf(flat), vidratest::Picture(kWidth * kHeight * 3 / 2, 144));
    decoder->ReleaseFrame(flat);
    FRAME* copied = decoder->GetFrame(2);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(vidratest::PictureOf(copied), vidratest::Picture(kWidth * kHeight * 3 / 2, 144));
    decoder->ReleaseFrame(copied);

    FRAME* key = decoder->GetFrame(3);
    ASSERT_NE(key, nullptr);
    // The samples are copied out before the release, since the frame is no longer the caller's
    // afterwards.
    const vidratest::Picture keyPicture = vidratest::PictureOf(key);
    decoder->ReleaseFrame(key);
    FRAME* moved = decoder->GetFrame(4);
    ASSERT_NE(moved, nullptr);
    const vidratest::Picture got = vidratest::PictureOf(moved);
    // Luma: every 8 x 8 block repeats the top-left sample of the one 16 up
    // and 16 left, taken at the plane's edge.
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            // For the sample at x 20, y 5 the source is x 4, y 0: the column is within the plane,
            // while row -11 is held at the top edge.
            const int32_t sy = std::max(y - 16, 0), sx = std::max(x - 16, 0);
            ASSERT_EQ(got[y * kWidth + x], keyPicture[sy * kWidth + sx]) << x << "," << y;
        }
    decoder->ReleaseFrame(moved);
}

TEST_F(ZavCodecTest, CatchingUpDropsBFramesAndSkipsToKeyFrames) {
    // Numbers count chunks, not pictures shown. Dropping a "ZAVe" harms nothing, as no other
    // picture builds on it. Dropping a "ZAVm" breaks those after it, so a longer skip has to end
    // at a "ZAVk".
    OpenRandom({"ZAVk", "ZAVe", "ZAVm", "ZAVm", "ZAVe", "ZAVm", "ZAVm", "ZAVk", "ZAVm"});
    FRAME* frame = decoder->GetFrame(1);
    ASSERT_NE(frame, nullptr);
    decoder->ReleaseFrame(frame);
    // Two behind with a "ZAVe" in hand: it goes back undecoded and the
    // "ZAVm" after it is the picture.
    frame = decoder->GetFrame(4);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(codec->GetFrameNumber(), 3);
    EXPECT_EQ(Differences(frame, expected[2]), 0u);
    decoder->ReleaseFrame(frame);
    // Two behind with a "ZAVm" in hand: it is decoded.
    frame = decoder->GetFrame(6);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(codec->GetFrameNumber(), 4);
    EXPECT_EQ(Differences(frame, expected[3]), 0u);
    decoder->ReleaseFrame(frame);
    // Far behind: everything up to the next "ZAVk" is skipped.
    frame = decoder->GetFrame(20);
    ASSERT_NE(frame, nullptr);
    // Chunks 5, 6 and 7 were passed over and chunk 8 is the "ZAVk", although frame 20 was asked
    // for.
    EXPECT_EQ(codec->GetFrameNumber(), 8);
    EXPECT_EQ(Differences(frame, expected[7]), 0u);
    decoder->ReleaseFrame(frame);
    frame = decoder->GetFrame(9);
    ASSERT_NE(frame, nullptr);
    // The "ZAVm" after the skip matches exactly because its reference is the key picture just
    // decoded.
    EXPECT_EQ(Differences(frame, expected[8]), 0u);
    decoder->ReleaseFrame(frame);
    EXPECT_EQ(decoder->GetFrame(10), nullptr);
    // Skipped chunks have to go back to the source just like decoded ones.
    EXPECT_EQ(source->Outstanding(), 0);
    EXPECT_EQ(aborts.aborts.size(), 0u);
}

TEST_F(ZavCodecTest, RefusedChunksGiveNoFrame) {
    // The same picture data serves each case, so the header or the tag decides the refusal.
    const Bytes intra = vidratest::EncodeZavPicture(ZavPicture(kMacroblocks), false);
    struct Case {
        const char* name;
        const char* tag;
        uint16_t width, height;
        uint32_t duration;
        const char* report;
    };
    // The size 4080 is 255 times 16, so it passes the multiple-of-16 check and is stopped by the
    // chunk's length instead.
    for (const Case& c : {
             Case{"width 0", "ZAVk", 0, 32, 300, "multiple of 16"},
             Case{"height 0", "ZAVk", 48, 0, 300, "multiple of 16"},
             Case{"width 40", "ZAVk", 40, 32, 300, "multiple of 16"},
             Case{"height 20", "ZAVk", 48, 20, 300, "multiple of 16"},
             Case{"duration 0", "ZAVk", 48, 32, 0, "duration is 0"},
             Case{"larger than its chunk", "ZAVk", 4080, 4080, 300, "too short for its picture"},
             Case{"P first", "ZAVm", 48, 32, 300, "without a reference"},
             Case{"B first", "ZAVe", 48, 32, 300, "without a reference"},
         }) {
        SCOPED_TRACE(c.name);
        // The recorder lives as long as the test, so reports from the previous case would
        // otherwise be counted again.
        aborts.aborts.clear();
        Open(vidratest::WriteZavMovie(c.width, c.height, c.duration, 1, {{c.tag, intra}}));
        EXPECT_EQ(decoder->GetFrame(1), nullptr);
        // No frame comes back in any build, while the number of reports expected goes through
        // Reported because it depends on the build's checks.
        EXPECT_EQ(Reports(c.report), test::Reported(1));
        EXPECT_EQ(codec->m_pReference, nullptr);
        decoder.reset();
        source.reset();
    }
    // A tag the codec does not know, after a good first chunk.
    Open(vidratest::WriteZavMovie(kWidth, kHeight, 300, 1, {{"ZAVk", intra}, {"ZAVx", intra}}));
    FRAME* frame = decoder->GetFrame(1);
    ASSERT_NE(frame, nullptr);
    decoder->ReleaseFrame(frame);
    EXPECT_EQ(decoder->GetFrame(2), nullptr);
    EXPECT_EQ(Reports("Invalid chunktype"), test::Reported(1));
}

TEST_F(ZavCodecTest, OutOfFramesAndReleasingTooOften) {
    OpenRandom({"ZAVk", "ZAVm", "ZAVe", "ZAVm"});
    // Three frames: the reference and two held by the caller.
    FRAME* a = decoder->GetFrame(1);
    FRAME* b = decoder->GetFrame(2);
    FRAME* c = decoder->GetFrame(3);
    ASSERT_NE(c, nullptr);
    // The caller holds all three frames, and the second is also the reference. The fourth picture
    // finds none free, and the call fails without taking one back.
    EXPECT_EQ(decoder->GetFrame(4), nullptr);
    EXPECT_EQ(Reports("CreateIorP() out of frames"), test::Reported(1));
    decoder->ReleaseFrame(c);
    // The first release already brought the count of this "ZAVe" frame to zero. The second is
    // reported and leaves the frame in the free list.
    decoder->ReleaseFrame(c);
    EXPECT_EQ(Reports("Trying to release unreferenced frame"), test::Reported(1));
    EXPECT_TRUE(codec->m_FreeFrames.Contains(c));
    decoder->ReleaseFrame(a);
    decoder->ReleaseFrame(b);
}

}  // namespace
