/*
 * Turns an L3Record filled in by the caller into record bytes, taking its fields as given rather
 * than checking them. L3WriteRecord drives the work: L3MainData first codes each channel into a
 * bit writer of its own, then the side information goes out with lengths measured from those
 * writers, and their bits are appended behind it. L3Regions runs for both the side information and
 * the main data, so the big_values field and the coded spectrum agree on where the regions end.
 */
#pragma once

// Writes ZuLayer3 granule records field by field for the tests and the fuzz
// seeds: the one-byte record header, the granule index, the scfsi bits, the
// side information, then per channel the scale factors and the
// Huffman-coded quantised spectrum (big-values pairs with linbits and
// signs, count1 quadruples), most significant bit first, padded to a byte.
// The codes come from the decoder's own code tables.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/snd/codec/l3tables.h"

namespace test {

class L3BitWriter {
public:
    std::vector<uint8_t> bytes;
    // Counts bits, not bytes: bytes holds bits / 8 rounded up, and the unused low bits of its last
    // byte are zero, which is what pads a record.
    int64_t bits = 0;

    // Writes the low n bits of v, highest first, and drops the rest: Put(5, 4) gives 0101. With n
    // at 0 nothing is written, which zero-length scale factors rely on.
    void Put(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) Bit((v >> i) & 1u);
    }
    void Bit(uint32_t b) {
        if (bits % 8 == 0) bytes.push_back(0);
        if (b != 0) bytes.back() |= static_cast<uint8_t>(0x80u >> (bits % 8));
        ++bits;
    }
    void Code(const char* s) {
        for (; *s != 0; ++s) Bit(*s == '1' ? 1 : 0);
    }
    // Copies bit by bit because this writer may stand in the middle of a byte. Just other.bits are
    // taken, so the padding of the other writer never lands between two channels.
    void Append(const L3BitWriter& other) {
        for (int64_t i = 0; i < other.bits; ++i) Bit((other.bytes[static_cast<size_t>(i / 8)] >> (7 - i % 8)) & 1u);
    }
};

struct L3Channel {
    // Quantised values in coded order (short blocks: band by band, window
    // by window within a band).
    int spectrum[576] = {};
    int globalGain = 170;
    int scalefacCompress = 0;
    int windowSwitching = 0;
    int blockType = 0;
    int mixedBlock = 0;
    int tableSelect[3] = {15, 15, 15};
    int region0Count = 7;
    int region1Count = 7;
    int subblockGain[3] = {};
    int preflag = 0;
    int scalefacScale = 0;
    int count1Table = 0;
    int scfsi[4] = {};
    int longSf[22] = {};
    int shortSf[3][13] = {};
    // Forces big_values (pairs) above what the spectrum needs; -1: computed.
    int bigValues = -1;
};

struct L3Record {
    int version = 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    int frequency = 0;
    int mode = 3;
    int modeExtension = 0;
    int granule = 0;
    L3Channel ch[2];
    int Channels() const { return mode == 3 ? 1 : 2; }
};

// Where the big-values region ends (pairs) and the count1 region ends
// (lines) for a spectrum.
inline void L3Regions(const L3Channel& c, int& bigPairs, int& count1End) {
    int last = -1;
    int lastBig = -1;
    for (int i = 0; i < 576; ++i) {
        if (c.spectrum[i] != 0) last = i;
        if (std::abs(c.spectrum[i]) > 1) lastBig = i;
    }
    int bigEnd = (lastBig + 2) & ~1;
    if (c.bigValues >= 0 && 2 * c.bigValues > bigEnd) bigEnd = 2 * c.bigValues;
    int end = last + 1 > bigEnd ? last + 1 : bigEnd;
    end = bigEnd + ((end - bigEnd + 3) & ~3);
    if (bigEnd >= 576) {
        end = 576;
    } else if (end > 576) {
        bigEnd += 2;
        end = bigEnd + ((576 - bigEnd) & ~3);
    }
    bigPairs = bigEnd / 2;
    count1End = end;
}

// The code covers magnitudes up to 15, and with linbits 15 is an escape whose excess follows. For
// x = -20, y = 1 and 4 linbits this writes the code of (15, 1), then 5 in four bits, sign 1 for x
// and sign 0 for y. The table has to contain the pair, and a table without codes writes nothing.
inline void L3PutPair(L3BitWriter& w, int table, int x, int y) {
    const Snd::L3HuffTable& t = Snd::L3_HUFF[table];
    if (t.codes == nullptr) return;
    const int ax = std::abs(x) < 15 || t.linbits == 0 ? std::abs(x) : 15;
    const int ay = std::abs(y) < 15 || t.linbits == 0 ? std::abs(y) : 15;
    for (int i = 0; i < t.count; ++i)
        if (t.codes[i].x == ax && t.codes[i].y == ay) w.Code(t.codes[i].hcod);
    if (ax == 15 && t.linbits != 0) w.Put(static_cast<uint32_t>(std::abs(x) - 15), t.linbits);
    if (ax != 0) w.Bit(x < 0 ? 1 : 0);
    if (ay == 15 && t.linbits != 0) w.Put(static_cast<uint32_t>(std::abs(y) - 15), t.linbits);
    if (ay != 0) w.Bit(y < 0 ? 1 : 0);
}

inline bool L3Short(const L3Channel& c) { return c.windowSwitching != 0 && c.blockType == 2; }

// The main data of one channel: scale factors, then the spectrum.
inline L3BitWriter L3MainData(const L3Record& r, const L3Channel& c, int chIndex) {
    L3BitWriter w;
    // The band tables are ordered MPEG-2, MPEG-1, MPEG-2.5, three frequencies each.
    const int bandTable = r.version == 3 ? 3 + r.frequency : r.version == 2 ? r.frequency : 6 + r.frequency;
    if (r.version == 3) {
        const int slen1 = Snd::L3_SLEN[0][c.scalefacCompress];
        const int slen2 = Snd::L3_SLEN[1][c.scalefacCompress];
        if (L3Short(c)) {
            int first = 0;
            if (c.mixedBlock != 0) {
                for (int b = 0; b < 8; ++b) w.Put(static_cast<uint32_t>(c.longSf[b]), slen1);
                // The eight long bands stand in for the first three short bands, so the short ones
                // begin at 3.
                first = 3;
            }
            for (int b = first; b < 12; ++b)
                for (int k = 0; k < 3; ++k) w.Put(static_cast<uint32_t>(c.shortSf[k][b]), b < 6 ? slen1 : slen2);
        } else {
            const int groups[5] = {0, 6, 11, 16, 21};
            for (int g = 0; g < 4; ++g) {
                // The second granule leaves out a group whose scfsi bit is set. This applies to
                // long blocks; the short branch above writes its factors regardless.
                if (r.granule == 1 && c.scfsi[g] != 0) continue;
                for (int b = groups[g]; b < groups[g + 1]; ++b) w.Put(static_cast<uint32_t>(c.longSf[b]), g < 2 ? slen1 : slen2);
            }
        }
    } else {
        // Low sampling frequencies: scalefac_compress below 400 (partition
        // table 0), or on the intensity channel below 360 (table 3).
        const bool intensity = chIndex == 1 && r.mode == 1 && (r.modeExtension & 1) != 0;
        const int sfc = c.scalefacCompress;
        const int v3 = sfc >> 1;
        // Four bit lengths unpacked from one number. A value of 185 gives 11 / 5 = 2, 11 % 5 = 1,
        // 9 >> 2 = 2 and 9 & 3 = 1. On the intensity channel 100 is halved to 50 and gives 1, 2, 2
        // and 0.
        const int slen[4] = {intensity ? v3 / 36 : (sfc >> 4) / 5, intensity ? (v3 % 36) / 6 : (sfc >> 4) % 5,
                             intensity ? v3 % 6 : (sfc & 15) >> 2, intensity ? 0 : sfc & 3};
        const int table = intensity ? 3 : 0;
        const int kind = L3Short(c) ? (c.mixedBlock != 0 ? 2 : 1) : 0;
        int v = 0;
        for (int p = 0; p < 4; ++p)
            for (int n = 0; n < Snd::L3_NRSFB[table][kind][p]; ++n, ++v) {
                int value = 0;
                if (kind == 0 || (kind == 2 && v < 6)) value = c.longSf[v];
                else {
                    // A mixed block has six long factors first, then resumes at short band 3: v =
                    // 6 maps to u = 9, which is window 0 of band 3.
                    const int u = kind == 2 ? v - 6 + 9 : v;
                    value = c.shortSf[u % 3][u / 3];
                }
                w.Put(static_cast<uint32_t>(value), slen[p]);
            }
    }
    int bigPairs = 0;
    int count1End = 0;
    L3Regions(c, bigPairs, count1End);
    const Snd::L3Bands& bands = Snd::L3_BANDS[bandTable];
    int r1 = 36;
    int r2 = 576;
    if (c.windowSwitching == 0) {
        // The counts are stored one below the number of bands. The defaults 7 and 7 end the
        // regions at bands 8 and 16, and the cap at 22 keeps large counts inside the band table.
        const int i1 = c.region0Count + 1 < 22 ? c.region0Count + 1 : 22;
        const int i2 = c.region0Count + c.region1Count + 2 < 22 ? c.region0Count + c.region1Count + 2 : 22;
        r1 = bands.l[i1];
        r2 = bands.l[i2];
    } else if (!L3Short(c)) {
        r1 = bands.l[8];
    }
    // A big_values field past 288 pairs still codes only the 576 lines.
    for (int i = 0; i < 2 * bigPairs && i < 576; i += 2)
        L3PutPair(w, c.tableSelect[i < r1 ? 0 : i < r2 ? 1 : 2], c.spectrum[i], c.spectrum[i + 1]);
    for (int i = 2 * bigPairs; i < count1End; i += 4) {
        const int* q = c.spectrum + i;
        // L3Regions leaves no magnitude above 1 here, so four nonzero flags pick the code and
        // signs follow for the nonzero values. The values 0, -1, 0, 1 give index 5, then sign bits
        // 1 and 0.
        const int index = (q[0] != 0 ? 8 : 0) | (q[1] != 0 ? 4 : 0) | (q[2] != 0 ? 2 : 0) | (q[3] != 0 ? 1 : 0);
        w.Code(Snd::L3_QUAD[c.count1Table][index].hcod);
        for (int k = 0; k < 4; ++k)
            if (q[k] != 0) w.Bit(q[k] < 0 ? 1 : 0);
    }
    return w;
}

// One record: prefix byte, header byte, granule index, scfsi, side
// information, main data, padding.
inline std::vector<uint8_t> L3WriteRecord(const L3Record& r, uint8_t prefix = 0x00) {
    L3BitWriter w;
    w.Put(prefix, 8);
    w.Put(static_cast<uint32_t>(r.version), 2);
    w.Put(static_cast<uint32_t>(r.frequency), 2);
    w.Put(static_cast<uint32_t>(r.mode), 2);
    w.Put(static_cast<uint32_t>(r.modeExtension), 2);
    w.Put(static_cast<uint32_t>(r.granule), 1);
    const int channels = r.Channels();
    if (r.version == 3 && r.granule == 1)
        for (int ch = 0; ch < channels; ++ch)
            for (int g = 0; g < 4; ++g) w.Bit(static_cast<uint32_t>(r.ch[ch].scfsi[g]));
    // Coded before the side information because each channel's bit length is written there. That
    // field has 12 bits, so a channel must stay below 4096 bits.
    L3BitWriter main[2];
    for (int ch = 0; ch < channels; ++ch) main[ch] = L3MainData(r, r.ch[ch], ch);
    for (int ch = 0; ch < channels; ++ch) {
        const L3Channel& c = r.ch[ch];
        int bigPairs = 0;
        int count1End = 0;
        L3Regions(c, bigPairs, count1End);
        w.Put(static_cast<uint32_t>(main[ch].bits), 12);
        w.Put(static_cast<uint32_t>(bigPairs), 9);
        w.Put(static_cast<uint32_t>(c.globalGain), 8);
        w.Put(static_cast<uint32_t>(c.scalefacCompress), r.version == 3 ? 4 : 9);
        w.Bit(static_cast<uint32_t>(c.windowSwitching));
        // Both branches take 22 bits, so the fields after them keep their place. A switched block
        // sends two table numbers and no region counts, matching the fixed split in L3MainData.
        if (c.windowSwitching != 0) {
            w.Put(static_cast<uint32_t>(c.blockType), 2);
            w.Bit(static_cast<uint32_t>(c.mixedBlock));
            w.Put(static_cast<uint32_t>(c.tableSelect[0]), 5);
            w.Put(static_cast<uint32_t>(c.tableSelect[1]), 5);
            for (int k = 0; k < 3; ++k) w.Put(static_cast<uint32_t>(c.subblockGain[k]), 3);
        } else {
            for (int k = 0; k < 3; ++k) w.Put(static_cast<uint32_t>(c.tableSelect[k]), 5);
            w.Put(static_cast<uint32_t>(c.region0Count), 4);
            w.Put(static_cast<uint32_t>(c.region1Count), 3);
        }
        if (r.version == 3) w.Bit(static_cast<uint32_t>(c.preflag));
        w.Bit(static_cast<uint32_t>(c.scalefacScale));
        w.Bit(static_cast<uint32_t>(c.count1Table));
    }
    for (int ch = 0; ch < channels; ++ch) w.Append(main[ch]);
    return w.bytes;
}

// A raw-sample patch: 0xEE, a, b, then b frames of big-endian samples.
inline void L3AppendPatch(std::vector<uint8_t>& out, int a, int b, const std::vector<int16_t>& samples) {
    out.push_back(0xEE);
    out.push_back(static_cast<uint8_t>(a >> 8));
    out.push_back(static_cast<uint8_t>(a));
    out.push_back(static_cast<uint8_t>(b >> 8));
    out.push_back(static_cast<uint8_t>(b));
    for (int16_t s : samples) {
        out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
        out.push_back(static_cast<uint8_t>(s));
    }
}

}  // namespace test
