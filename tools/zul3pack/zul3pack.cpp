// Layer III frames to ZuLayer3 records: header parse, reservoir resolution
// and the bit copy of each granule.
#include "tools/zul3pack/zul3pack.h"

#include <cstdio>
#include <cstring>

namespace zul3pack {
namespace {

// Kilobits per second by the header's 4-bit index. ParseHeader turns away indexes 0 and 15 first,
// so the 0 and -1 entries never reach the frame size.
constexpr int kBitrates[2][16] = {
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1},  // MPEG-1
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1},     // MPEG-2 and 2.5
};
// Hz by version code, then rate index. The zero row is never a divisor, because ParseHeader
// refuses version code 1 before it looks up the rate.
constexpr uint32_t kRates[4][3] = {
    {11025, 12000, 8000},   // code 0: MPEG-2.5
    {0, 0, 0},              // code 1: reserved
    {22050, 24000, 16000},  // code 2: MPEG-2
    {44100, 48000, 32000},  // code 3: MPEG-1
};
constexpr int kMpeg1 = 3;
constexpr int kSideBitsMpeg1 = 59;  // per granule and channel
constexpr int kSideBitsLsf = 63;

// Reads bits from the highest of each byte down, at absolute bit positions. Nothing here checks
// the range: the caller keeps at + count within Bits(), as Pack does before it copies main data.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t bytes) : m_data(data), m_bits(bytes * 8) {}
    uint32_t Read(size_t at, int count) const {
        uint32_t v = 0;
        // Position 9, for example, is byte 1 (9 >> 3) shifted right by 6, its second highest bit.
        for (int i = 0; i < count; ++i, ++at) v = v << 1 | ((m_data[at >> 3] >> (7 - (at & 7))) & 1u);
        return v;
    }
    size_t Bits() const { return m_bits; }

private:
    const uint8_t* m_data;
    size_t m_bits;
};

// Appends bits to the end of a byte vector, highest bit first. A new writer starts with m_fill at
// 0, so its first bit opens a fresh byte and whatever the vector already holds stays as it is.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : m_out(out) {}
    void Put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) PutBit((value >> i) & 1u);
    }
    void Copy(const BitReader& from, size_t at, size_t count) {
        for (size_t i = 0; i < count; ++i) PutBit(from.Read(at + i, 1));
    }
    // Fills the last byte with zero bits; on a byte boundary it adds nothing.
    void Align() {
        while (m_fill != 0) PutBit(0);
    }

private:
    void PutBit(uint32_t bit) {
        if (m_fill == 0) m_out.push_back(0);
        m_out.back() = static_cast<uint8_t>(m_out.back() | bit << (7 - m_fill));
        m_fill = (m_fill + 1) & 7;
    }
    std::vector<uint8_t>& m_out;
    int m_fill = 0;
};

struct Header {
    int version;  // 2-bit code
    int rateIndex;
    int mode;
    int modeExt;
    bool crc;
    size_t bytes;
    int channels;
    size_t sideBytes;
};

std::string At(const char* what, size_t frame, size_t offset) {
    char text[160];
    std::snprintf(text, sizeof text, "%s (frame %zu at byte %zu)", what, frame, offset);
    return text;
}

const char* ParseHeader(const uint8_t* p, Header& h) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return "no frame sync";
    h.version = (p[1] >> 3) & 3;
    if (h.version == 1) return "reserved MPEG version";
    if (((p[1] >> 1) & 3) != 1) return "not a layer III frame";
    h.crc = (p[1] & 1) == 0;
    const int bitrateIndex = p[2] >> 4;
    h.rateIndex = (p[2] >> 2) & 3;
    if (bitrateIndex == 0) return "free-format bit rate is not supported";
    if (bitrateIndex == 15) return "bad bit rate index";
    if (h.rateIndex == 3) return "reserved sampling frequency";
    const bool padding = (p[2] >> 1) & 1;
    h.mode = p[3] >> 6;
    h.modeExt = (p[3] >> 4) & 3;
    h.channels = h.mode == 3 ? 1 : 2;
    const uint32_t rate = kRates[h.version][h.rateIndex];
    const int kbps = kBitrates[h.version == kMpeg1 ? 0 : 1][bitrateIndex];
    const uint32_t perFrame = h.version == kMpeg1 ? 144000 : 72000;
    // MPEG-1 at 128 kbit/s and 44100 Hz gives 144000 * 128 / 44100 = 417 bytes, 418 with padding.
    // The division must round down, since Pack finds the next header by this length.
    h.bytes = perFrame * static_cast<uint32_t>(kbps) / rate + (padding ? 1 : 0);
    if (h.version == kMpeg1)
        h.sideBytes = h.channels == 1 ? 17 : 32;
    else
        h.sideBytes = h.channels == 1 ? 9 : 17;
    // Pack relies on this: the main data starts after the side information, so its range up to the
    // frame's end can be empty but never negative.
    if (h.bytes < 4 + (h.crc ? 2 : 0) + h.sideBytes) return "frame shorter than its side information";
    return nullptr;
}

size_t SkipId3v2(const uint8_t* mp3, size_t size) {
    if (size < 10 || std::memcmp(mp3, "ID3", 3) != 0) return 0;
    // Each length byte carries 7 bits: 00 00 02 01 is 2 * 128 + 1 = 257, so the tag takes 267
    // bytes with its 10-byte header.
    const size_t body = size_t{mp3[6] & 0x7Fu} << 21 | size_t{mp3[7] & 0x7Fu} << 14 | size_t{mp3[8] & 0x7Fu} << 7 |
                        size_t{mp3[9] & 0x7Fu};
    const size_t footer = (mp3[5] & 0x10) ? 10 : 0;
    return 10 + body + footer;
}

// An information frame (a tag in place of audio) holds zero side
// information and its tag word right after it.
bool IsInfoFrame(const uint8_t* frame, const Header& h) {
    const uint8_t* side = frame + 4 + (h.crc ? 2 : 0);
    // The tag word has to lie inside this frame, or the compare below would read the bytes that
    // follow it.
    if (side + h.sideBytes + 4 > frame + h.bytes) return false;
    for (size_t i = 0; i < h.sideBytes; ++i)
        if (side[i] != 0) return false;
    const uint8_t* tag = side + h.sideBytes;
    return std::memcmp(tag, "Xing", 4) == 0 || std::memcmp(tag, "Info", 4) == 0;
}

}  // namespace

bool Pack(const uint8_t* mp3, size_t size, Packed& out, std::string& error) {
    Packed packed;
    std::vector<uint8_t> reservoir;  // main data bytes of every frame so far
    size_t offset = SkipId3v2(mp3, size);
    if (offset > size) {
        error = "ID3v2 tag runs past the end of the file";
        return false;
    }
    size_t frame = 0;
    bool first = true;
    while (offset < size) {
        // An ID3v1 tag is taken only when exactly its 128 bytes remain; "TAG" anywhere else goes
        // on to ParseHeader and fails as a missing sync.
        if (size - offset == 128 && std::memcmp(mp3 + offset, "TAG", 3) == 0) break;
        if (size - offset < 4) {
            error = At("truncated frame header", frame, offset);
            return false;
        }
        Header h{};
        if (const char* why = ParseHeader(mp3 + offset, h)) {
            error = At(why, frame, offset);
            return false;
        }
        if (h.bytes > size - offset) {
            error = At("truncated frame", frame, offset);
            return false;
        }
        const uint8_t* p = mp3 + offset;
        // Only the very first frame is tested. It is skipped before the reservoir grows, so its
        // bytes never count as main data.
        if (first && IsInfoFrame(p, h)) {
            offset += h.bytes;
            first = false;
            ++frame;
            continue;
        }
        first = false;
        // Zero channels means no audio frame has come yet; the first one sets the format the
        // others must match.
        if (packed.channels == 0) {
            packed.version = h.version;
            packed.rate = kRates[h.version][h.rateIndex];
            packed.channels = h.channels;
        } else if (packed.version != h.version || packed.rate != kRates[h.version][h.rateIndex] ||
                   packed.channels != h.channels) {
            error = At("frame changes the version, rate or channel count", frame, offset);
            return false;
        }
        const uint8_t* side = p + 4 + (h.crc ? 2 : 0);
        const BitReader sideBits(side, h.sideBytes);
        const bool mpeg1 = h.version == kMpeg1;
        const int nch = h.channels;
        // The side information opens with how many bytes before this frame's own main data its
        // first granule begins.
        const size_t mainDataBegin = sideBits.Read(0, mpeg1 ? 9 : 8);
        // Taken before the insert below, so it marks where this frame's main data starts in the
        // reservoir.
        const size_t start = reservoir.size();
        if (mainDataBegin > start) {
            error = At("main data begins before the first frame", frame, offset);
            return false;
        }
        const uint8_t* mainData = side + h.sideBytes;
        reservoir.insert(reservoir.end(), mainData, p + h.bytes);
        // Built anew for each frame and only after the insert, which may move the vector's
        // storage.
        const BitReader mainBits(reservoir.data(), reservoir.size());
        // With 1000 bytes gathered before this frame and a main data begin of 200, reading starts
        // at bit 800 * 8 = 6400.
        size_t at = (start - mainDataBegin) * 8;

        const int granules = mpeg1 ? 2 : 1;
        const int sideBitsPer = mpeg1 ? kSideBitsMpeg1 : kSideBitsLsf;
        // MPEG-1 has 9 bits of main data begin, then 5 private bits in mono or 3 in stereo, then 4
        // scfsi bits per channel. Stereo granules so start at 12 + 8 = 20, and 20 + 4 * 59 = 256
        // bits fill the 32 side bytes exactly.
        const size_t scfsiAt = mpeg1 ? (nch == 1 ? 14 : 12) : 0;
        const size_t granulesAt = mpeg1 ? scfsiAt + 4 * static_cast<size_t>(nch) : (nch == 1 ? 9 : 10);
        for (int gr = 0; gr < granules; ++gr) {
            size_t lengths[2] = {};
            size_t total = 0;
            for (int ch = 0; ch < nch; ++ch) {
                // The first 12 bits of a granule's side information give the length of its main
                // data in bits.
                lengths[ch] = sideBits.Read(granulesAt + static_cast<size_t>(gr * nch + ch) * sideBitsPer, 12);
                total += lengths[ch];
            }
            // Checked before the record is begun, so the copies below stay inside the reservoir.
            // Records already written go with the local packed on failure.
            if (at + total > mainBits.Bits()) {
                error = At("main data runs past the frame", frame, offset);
                return false;
            }
            packed.offsets.push_back(packed.records.size());
            packed.records.push_back(kPrefix);
            BitWriter w(packed.records);
            // MPEG-1 at 44100 Hz in mono makes 3 << 6 | 0 << 4 | 3 << 2 = 0xCC when modeExt is 0.
            w.Put(static_cast<uint32_t>(h.version << 6 | h.rateIndex << 4 | h.mode << 2 | h.modeExt), 8);
            w.Put(static_cast<uint32_t>(gr), 1);
            // The scfsi bits tell the second granule which scale factors to take over from the
            // first, so the first record goes without them.
            if (mpeg1 && gr == 1)
                for (int ch = 0; ch < nch; ++ch) w.Copy(sideBits, scfsiAt + 4 * static_cast<size_t>(ch), 4);
            for (int ch = 0; ch < nch; ++ch)
                w.Copy(sideBits, granulesAt + static_cast<size_t>(gr * nch + ch) * sideBitsPer,
                       static_cast<size_t>(sideBitsPer));
            for (int ch = 0; ch < nch; ++ch) {
                w.Copy(mainBits, at, lengths[ch]);
                // Channels and granules follow each other without gaps, so this running position
                // also leads the next granule to its data.
                at += lengths[ch];
            }
            w.Align();
            ++packed.granules;
        }
        offset += h.bytes;
        ++frame;
    }
    if (packed.granules == 0) {
        error = "no audio frames";
        return false;
    }
    out = std::move(packed);
    return true;
}

// Values go out high byte first. Two stereo frames take 1 + 4 + 2 * 2 * 2 = 13 bytes, and samples
// must hold frames * channels values.
void AppendPatch(std::vector<uint8_t>& out, uint16_t fromEnd, const int16_t* samples, uint16_t frames, int channels) {
    out.push_back(kPatchMark);
    for (uint16_t v : {fromEnd, frames}) {
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    }
    for (size_t i = 0; i < size_t{frames} * static_cast<size_t>(channels); ++i) {
        const auto v = static_cast<uint16_t>(samples[i]);
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    }
}

}  // namespace zul3pack
