// The ZuLayer3 record writer: the record layout built from hand-made frames
// (side information and main data bit-copied, the reservoir resolved), its
// refusals, and records of MP3s made by lame that decode to what libmpg123
// makes of the same MP3.
#include <gtest/gtest.h>
#include <mpg123.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "audio/snd/codec/zulayer3.h"
#include "tests/audio/snd/codec/codecfixture.h"
#include "tests/support/audio/lamemp3.h"
#include "tools/zul3pack/zul3pack.h"

namespace {

// Writes bit fields most significant bit first, as MP3 side information is laid out. Fields follow
// one another without alignment: after Put(5, 4) the one byte is 0x50, and the next field starts
// in its low half.
class Bits {
public:
    void Put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            // A new byte is added only when a bit is about to go into it, so the output has no
            // spare byte after a field that ends on a byte boundary.
            if (m_fill == 0) bytes.push_back(0);
            bytes.back() = static_cast<uint8_t>(bytes.back() | ((value >> i) & 1u) << (7 - m_fill));
            m_fill = (m_fill + 1) & 7;
        }
    }
    std::vector<uint8_t> bytes;

private:
    // Bits already used in the last byte, 0 to 7; 0 means the next bit needs a new byte.
    int m_fill = 0;
};

// The counterpart of Bits::Put, with `at` as a bit position. Bit 9 is in byte 1 at shift 6. The
// caller keeps at + count within the bytes and count at 32 or less.
uint32_t Read(const std::vector<uint8_t>& bytes, size_t at, int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i, ++at) v = v << 1 | ((bytes[at >> 3] >> (7 - (at & 7))) & 1u);
    return v;
}

// One MPEG-1 layer III frame at 128 kbit/s, 44.1 kHz, joint stereo, no CRC
// (417 bytes): side information with main_data_begin and the part2_3_length
// of each granule and channel (every other side field 0 but global_gain,
// which names the granule and channel), then `main` and zero padding.
std::vector<uint8_t> Frame(uint32_t mainDataBegin, const uint32_t (&lengths)[2][2], const std::vector<uint8_t>& main) {
    // 0xFB is MPEG-1, layer III, no CRC; 0x90 is bit rate index 9 and frequency index 0; 0x64 is
    // joint stereo with mode extension 2. The length follows from 144 * 128000 / 44100, rounded
    // down to 417.
    std::vector<uint8_t> frame = {0xFF, 0xFB, 0x90, 0x64};
    Bits side;
    side.Put(mainDataBegin, 9);
    // Three private bits, the number a stereo frame has. With them the fixed part is 20 bits, and
    // four records of 59 bits bring the side information to 256 bits, exactly 32 bytes.
    side.Put(0, 3);
    side.Put(0x5, 4);  // scfsi of channel 0
    side.Put(0xA, 4);  // scfsi of channel 1
    for (int gr = 0; gr < 2; ++gr)
        for (int ch = 0; ch < 2; ++ch) {
            side.Put(lengths[gr][ch], 12);
            side.Put(0, 9);
            // Gives 0x01 and 0x02 for granule 0, and 0x11 and 0x12 for granule 1, so a record that
            // took the wrong side information is noticed.
            side.Put(static_cast<uint32_t>(0x10 * gr + ch + 1), 8);
            // 29 bits of the 59 are written by now (12 + 9 + 8), and this fills the other 30.
            side.Put(0, 59 - 29);
        }
    frame.insert(frame.end(), side.bytes.begin(), side.bytes.end());
    frame.insert(frame.end(), main.begin(), main.end());
    // Pads short main data, but would also cut anything beyond the 381 bytes left after header and
    // side information.
    frame.resize(417, 0);
    return frame;
}

std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Zul3PackTest, EachGranuleBecomesARecordWithItsSideInformationAndItsReservoirBits) {
    // Frame 0 ends with three bytes of reservoir that frame 1 starts from.
    std::vector<uint8_t> main0(417 - 36, 0);
    // These three bytes are the frame's own main data: 16 bits for granule 0, channel 0, then 8
    // bits for granule 1, channel 1.
    main0[0] = 0xAB;
    main0[1] = 0xCD;
    main0[2] = 0xEF;
    main0[main0.size() - 3] = 0x11;
    main0[main0.size() - 2] = 0x22;
    main0[main0.size() - 1] = 0x33;
    const std::vector<uint8_t> mp3 =
        Cat(Frame(0, {{16, 0}, {0, 8}}, main0), Frame(3, {{24, 4}, {0, 0}}, {0x44, 0xF0}));
    zul3pack::Packed packed;
    std::string error;
    ASSERT_TRUE(zul3pack::Pack(mp3.data(), mp3.size(), packed, error)) << error;
    EXPECT_EQ(packed.version, 3);
    EXPECT_EQ(packed.rate, 44100u);
    EXPECT_EQ(packed.channels, 2);
    // Two frames of two granules give four records. In the sizes below, the leading 1 is the
    // prefix byte and the added 7 rounds up to whole bytes: record 0 has 143 bits, so 18 bytes and
    // the prefix make 19.
    ASSERT_EQ(packed.granules, 4u);
    // Granule 0: header, index, two 59-bit side records, main data, padding.
    // Granule 1 carries the scfsi bits after its index.
    const size_t sizes[] = {1 + (8 + 1 + 118 + 16 + 7) / 8, 1 + (8 + 1 + 8 + 118 + 8 + 7) / 8,
                            1 + (8 + 1 + 118 + 28 + 7) / 8, 1 + (8 + 1 + 8 + 118 + 7) / 8};
    for (size_t r = 0; r < 4; ++r) {
        // A record ends where the next begins; the last one ends with the buffer.
        const size_t end = r + 1 < 4 ? packed.offsets[r + 1] : packed.records.size();
        EXPECT_EQ(end - packed.offsets[r], sizes[r]) << r;
    }
    // Positions count from after the prefix byte, which is why 8 bits are added to the record's
    // start.
    auto bits = [&](size_t record, size_t at, int count) {
        return Read(packed.records, packed.offsets[record] * 8 + 8 + at, count);
    };
    for (size_t r = 0; r < 4; ++r) {
        EXPECT_EQ(packed.records[packed.offsets[r]], zul3pack::kPrefix);
        // In bits this is 11 00 01 10, two bits for each of the four fields.
        EXPECT_EQ(bits(r, 0, 8), 0xC6u) << r;  // version 3, rate 0, joint stereo, extension 2
        EXPECT_EQ(bits(r, 8, 1), r % 2);
    }
    EXPECT_EQ(bits(1, 9, 8), 0x5Au);  // scfsi of both channels
    // The side records start after 8 header bits and 1 index bit in granule 0. In granule 1 the 8
    // scfsi bits push them to 17.
    const size_t side0 = 9;
    const size_t side1 = 17;
    EXPECT_EQ(bits(0, side0, 12), 16u);
    // The offset 21 skips the 12-bit length and the 9 bits that precede global_gain.
    EXPECT_EQ(bits(0, side0 + 21, 8), 0x01u);       // global_gain of granule 0, channel 0
    EXPECT_EQ(bits(0, side0 + 59 + 21, 8), 0x02u);  // ... channel 1
    EXPECT_EQ(bits(1, side1 + 59 + 21, 8), 0x12u);
    EXPECT_EQ(bits(0, side0 + 118, 16), 0xABCDu);
    // Granule 1 goes on at the third byte of the main data, right where the 16 bits of granule 0
    // ended.
    EXPECT_EQ(bits(1, side1 + 118, 8), 0xEFu);
    // Frame 1 reads the reservoir first: 24 bits for channel 0, 4 for channel 1.
    EXPECT_EQ(bits(2, side0 + 118, 24), 0x112233u);
    // With the reservoir used up, these bits come from frame 1 itself: the upper half of its first
    // byte, 0x44.
    EXPECT_EQ(bits(2, side0 + 118 + 24, 4), 0x4u);
    // The next source bits are 4, not 0, so this shows that the copy stops after the counted bits
    // and does not run on to a whole byte.
    EXPECT_EQ(bits(2, side0 + 118 + 28, 4), 0u);  // padding
}

TEST(Zul3PackTest, BadInputIsRefusedWithWhatAndWhere) {
    const std::vector<uint8_t> good = Frame(0, {{0, 0}, {0, 0}}, {});
    // Damages one byte in a pair of valid frames. Most cases hit the second frame, at byte 417, so
    // the expected message must carry the right frame number and offset.
    auto with = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> v = Cat(good, good);
        v[at] = value;
        return v;
    };
    std::vector<uint8_t> truncated = Cat(good, good);
    truncated.resize(417 + 200);
    // The frame asks for 5 bytes of reservoir, but as the first frame it has nothing before it to
    // take them from.
    std::vector<uint8_t> reservoir = Frame(5, {{0, 0}, {0, 0}}, {});
    std::vector<uint8_t> rate = with(417 + 2, 0x94);  // 48 kHz
    // The header bytes differ from the good ones in a single field: 0xFD selects layer II, 0xEB
    // the reserved version, 0x9C frequency index 3, and 0x00 and 0xF0 bit rate indices 0 and 15.
    // The 4000 bits of main data are 500 bytes, more than the 381 a frame has room for.
    const std::pair<std::vector<uint8_t>, std::string> cases[] = {
        {truncated, "truncated frame (frame 1 at byte 417)"},
        {with(417, 0x00), "no frame sync (frame 1 at byte 417)"},
        {with(417 + 1, 0xFD), "not a layer III frame (frame 1 at byte 417)"},
        {with(417 + 1, 0xEB), "reserved MPEG version (frame 1 at byte 417)"},
        {with(417 + 2, 0x00), "free-format bit rate is not supported (frame 1 at byte 417)"},
        {with(417 + 2, 0xF0), "bad bit rate index (frame 1 at byte 417)"},
        {with(417 + 2, 0x9C), "reserved sampling frequency (frame 1 at byte 417)"},
        {rate, "frame changes the version, rate or channel count (frame 1 at byte 417)"},
        {reservoir, "main data begins before the first frame (frame 0 at byte 0)"},
        {Frame(0, {{4000, 0}, {0, 0}}, {}), "main data runs past the frame (frame 0 at byte 0)"},
        {std::vector<uint8_t>(good.begin(), good.begin() + 3), "truncated frame header (frame 0 at byte 0)"},
        {{}, "no audio frames"},
    };
    for (const auto& [bytes, message] : cases) {
        zul3pack::Packed packed;
        // A mark that must survive the refusal, so that output is known to be set on success
        // alone.
        packed.granules = 99;
        std::string error;
        EXPECT_FALSE(zul3pack::Pack(bytes.data(), bytes.size(), packed, error)) << message;
        EXPECT_EQ(error, message);
        EXPECT_EQ(packed.granules, 99u);  // untouched
    }
}

TEST(Zul3PackTest, TagsAndAnInformationFrameArePassedOver) {
    // The text lands at byte 36, right after the side information, which is where an information
    // frame has its mark.
    std::vector<uint8_t> info = Frame(0, {{0, 0}, {0, 0}}, {'I', 'n', 'f', 'o'});
    // An information frame carries no side information at all.
    std::fill(info.begin() + 4, info.begin() + 36, 0);
    // An ID3v2 tag: ten header bytes, the last of which gives a size of 5, then five bytes of
    // content to skip.
    std::vector<uint8_t> mp3 = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 5, 1, 2, 3, 4, 5};
    mp3 = Cat(Cat(mp3, info), Frame(0, {{0, 0}, {0, 0}}, {}));
    // An ID3v1 tag is a block of 128 bytes at the end of the file that starts with "TAG".
    std::vector<uint8_t> tag(128, 0);
    tag[0] = 'T', tag[1] = 'A', tag[2] = 'G';
    mp3 = Cat(mp3, tag);
    zul3pack::Packed packed;
    std::string error;
    ASSERT_TRUE(zul3pack::Pack(mp3.data(), mp3.size(), packed, error)) << error;
    // Two granules are the one audio frame; counting the information frame as audio would give
    // four.
    EXPECT_EQ(packed.granules, 2u);
}

TEST(Zul3PackTest, APatchIsTheMarkTheBigEndianCountsAndTheSamples) {
    std::vector<uint8_t> out;
    const int16_t samples[] = {1, -2, 0x1234, -32768};
    // The value 10 becomes 00 0A and the count 2 becomes 00 02. Four samples follow, high byte
    // first: -2 is FF FE and -32768 is 80 00, so the patch is 13 bytes long.
    zul3pack::AppendPatch(out, 10, samples, 2, 2);
    EXPECT_EQ(out, (std::vector<uint8_t>{0xEE, 0, 10, 0, 2, 0, 1, 0xFF, 0xFE, 0x12, 0x34, 0x80, 0}));
}

// ------------------------------------------------- against the peer decoder

struct Signal {
    const char* name;
    uint32_t rate;
    int channels;
    const char* lameMode;  // lame's -m
    int kind;              // 0 tone, 1 sweep, 2 noise
    double minSnr;         // dB
};

std::vector<int16_t> Generate(const Signal& s, size_t frames) {
    std::vector<int16_t> pcm(frames * static_cast<size_t>(s.channels));
    // The fixed seed gives the same noise on every run, so the measured ratio does not vary from
    // run to run.
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 4000.0);
    const double pi = 3.14159265358979323846;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / s.rate;
        for (int c = 0; c < s.channels; ++c) {
            double v = 0;
            // 440 Hz on the first channel and 660 Hz on the second, so swapped channels would not
            // match.
            if (s.kind == 0) v = 12000 * std::sin(2 * pi * (440.0 + 220.0 * c) * t);
            // The frequency rises as 100 + 0.2 * rate * t. After two seconds at 44100 Hz it
            // reaches 17740 Hz, still under half the rate. The second channel is one radian ahead.
            if (s.kind == 1) v = 10000 * std::sin(2 * pi * (100.0 + 0.2 * s.rate * t / 2.0) * t + c);
            // The noise is drawn anew for each channel, so the two are independent; the second
            // also carries a 300 Hz tone.
            if (s.kind == 2) v = noise(random) + (c == 1 ? 3000 * std::sin(2 * pi * 300 * t) : 0);
            // Clamped before the conversion, because a rare noise value can exceed 16 bits and
            // would wrap to the other sign.
            pcm[i * static_cast<size_t>(s.channels) + static_cast<size_t>(c)] =
                static_cast<int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, v))));
        }
    }
    return pcm;
}

// libmpg123's portable decoder, 16-bit, with every decoded sample kept (no
// gapless trimming), interleaved.
std::vector<int16_t> PeerDecode(const std::vector<uint8_t>& mp3, uint32_t rate, int channels) {
    int err = MPG123_OK;
    mpg123_handle* h = mpg123_new("generic", &err);
    EXPECT_NE(h, nullptr) << mpg123_plain_strerror(err);
    // EXPECT does not stop the function, and ASSERT cannot be used in one that returns a value, so
    // a failed handle is handled here.
    if (h == nullptr) return {};
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    // Clears the accepted formats so that the one set next is the only choice; the decoder then
    // cannot pick another rate, channel count or encoding.
    mpg123_format_none(h);
    mpg123_format(h, static_cast<long>(rate), channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(h);
    std::vector<int16_t> out;
    std::vector<unsigned char> buffer(1 << 16);
    size_t done = 0;
    // Hands over the whole MP3 at once. The calls in the loop pass no input and draw out what is
    // still to be decoded, up to 64 KB at a time.
    int r = mpg123_decode(h, mp3.data(), mp3.size(), buffer.data(), buffer.size(), &done);
    for (;;) {
        // Stores the output before looking at the result, since a call can deliver samples and ask
        // for more input at once. A call that only reports the format adds nothing.
        out.insert(out.end(), reinterpret_cast<int16_t*>(buffer.data()),
                   reinterpret_cast<int16_t*>(buffer.data() + done));
        if (r == MPG123_ERR || r == MPG123_NEED_MORE) break;
        r = mpg123_decode(h, nullptr, 0, buffer.data(), buffer.size(), &done);
    }
    mpg123_delete(h);
    return out;
}

class Zul3PeerTest : public test::CodecTest {};

TEST_F(Zul3PeerTest, RecordsDecodeToThePeersOutputOfTheSameMp3) {
    if (!test::LameAvailable()) GTEST_SKIP() << "lame is not installed: no MP3s to compare";
    const Signal signals[] = {
        {"tone-mono-44k", 44100, 1, "m", 0, 70.0},
        {"sweep-stereo-44k", 44100, 2, "s", 1, 70.0},
        // The 16-bit polyphase synthesis (subband samples and its history
        // held in 16 bits) leaves an error floor of about 3 LSB RMS once
        // every subband carries signal: broadband noise at this level
        // measures about 61 dB.
        {"noise-joint-44k", 44100, 2, "j", 2, 60.0},
        {"sweep-joint-22k", 22050, 2, "j", 1, 70.0},
        {"tone-mono-11k", 11025, 1, "m", 0, 70.0},
    };
    for (const Signal& s : signals) {
        SCOPED_TRACE(s.name);
        const std::vector<uint8_t> bytes =
            test::LameEncode(Generate(s, s.rate * 2), s.rate, s.channels, std::string("-m ") + s.lameMode);
        ASSERT_FALSE(bytes.empty());
        zul3pack::Packed packed;
        std::string error;
        ASSERT_TRUE(zul3pack::Pack(bytes.data(), bytes.size(), packed, error)) << error;
        EXPECT_EQ(packed.rate, s.rate);
        // The version uses the MPEG header's code: 3 is MPEG-1, 2 is MPEG-2 and 0 is MPEG-2.5,
        // which the rate of 11025 Hz needs.
        EXPECT_EQ(packed.version, s.rate == 44100 ? 3 : s.rate == 22050 ? 2 : 0);

        Snd::CZuLayer3* decoder = Snd::CZuLayer3::Create();
        ASSERT_NE(decoder, nullptr);
        decoder->Reset();
        ASSERT_EQ(decoder->SetInput(packed.records.data(), static_cast<int32_t>(packed.records.size()), -1), 0);
        std::vector<float> ours[2];
        // Room for one granule of 576 samples, the most that is asked of a Decode call.
        std::vector<float> left(576), right(576);
        float* const outputs[2] = {left.data(), right.data()};
        for (;;) {
            const int32_t n = decoder->Decode(outputs, 576);
            if (n <= 0) break;
            ours[0].insert(ours[0].end(), left.begin(), left.begin() + n);
            // Runs for mono as well, but the comparison below reads only as many channels as the
            // signal has.
            ours[1].insert(ours[1].end(), right.begin(), right.begin() + n);
        }
        decoder->Delete();
        // The decoder leaves out its first ZUL3_SKIPFRAMES samples, so the total is short of the
        // full granules by that number.
        EXPECT_EQ(ours[0].size(), packed.granules * 576 - Snd::ZUL3_SKIPFRAMES);

        const std::vector<int16_t> peer = PeerDecode(bytes, s.rate, s.channels);
        const size_t peerFrames = peer.size() / static_cast<size_t>(s.channels);
        // Also guards the next line: with fewer peer frames than are skipped, the unsigned
        // subtraction would wrap to a huge count.
        ASSERT_GT(peerFrames, size_t{Snd::ZUL3_SKIPFRAMES} + 1000);
        const size_t n = std::min(ours[0].size(), peerFrames - Snd::ZUL3_SKIPFRAMES);
        double signal = 0, noise = 0;
        for (size_t i = 0; i < n; ++i)
            for (int c = 0; c < s.channels; ++c) {
                // The peer kept its opening samples, so it is read ZUL3_SKIPFRAMES further on to
                // line up with our output.
                const double ref = peer[(i + Snd::ZUL3_SKIPFRAMES) * static_cast<size_t>(s.channels) + static_cast<size_t>(c)];
                // Rounded and clamped to 16 bits like the peer's samples, so that the float
                // output's fractions do not count as error.
                const double got = std::fmax(-32768.0, std::fmin(32767.0, std::nearbyint(ours[c][i])));
                signal += ref * ref;
                noise += (got - ref) * (got - ref);
            }
        // Identical output would divide by zero, so it is given 200 dB, above every limit in the
        // table. A limit of 70 dB allows an error energy of one ten-millionth of the signal's,
        // summed over all channels.
        const double snr = noise == 0 ? 200.0 : 10.0 * std::log10(signal / noise);
        std::printf("%-18s %zu records, %zu frames compared, SNR %.1f dB\n", s.name, packed.granules, n, snr);
        EXPECT_GE(snr, s.minSnr);
    }
}

}  // namespace
