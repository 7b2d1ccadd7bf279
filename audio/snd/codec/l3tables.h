#pragma once

// The layer III coding tables as the coding standards list them (Huffman
// codes as x, y, code length and codeword; scale-factor band boundaries;
// pretab; the slen pairs and partitions; the synthesis window; the alias
// coefficients), and the tables the decoder walks, computed from them once.

#include <cstdint>

namespace Snd {

struct L3Code {
    uint8_t x;
    uint8_t y;
    uint8_t hlen;
    const char* hcod;  // the codeword's bits, first bit first
};

struct L3QuadCode {
    uint8_t v, w, x, y;
    uint8_t hlen;
    const char* hcod;
};

struct L3HuffTable {
    const L3Code* codes;  // null: the table codes nothing (0, 4 and 14)
    int32_t count;
    int32_t linbits;
};

// Tables 0..31 of the big-values region.
extern const L3HuffTable L3_HUFF[32];
// Count1 tables A and B, 16 quadruples each.
extern const L3QuadCode L3_QUAD[2][16];

// Band boundaries: long bands 0..22 (22 ends at 576), short bands 0..13 (13
// ends at 192). Tables 0..2: 22,050 / 24,000 / 16,000 Hz; 3..5: 44,100 /
// 48,000 / 32,000 Hz; 6..8: 11,025 / 12,000 / 8,000 Hz.
struct L3Bands {
    int16_t l[23];
    int16_t s[14];
};
inline constexpr int32_t L3_BANDTABLES = 9;
extern const L3Bands L3_BANDS[L3_BANDTABLES];

extern const uint8_t L3_PRETAB[22];
// MPEG-1 scalefac_compress -> slen1, slen2.
extern const uint8_t L3_SLEN[2][16];
// Low-sampling-frequency partitions [table][block kind: long, short,
// mixed][partition].
extern const uint8_t L3_NRSFB[6][3][4];
extern const double L3_WINDOW[512];
extern const double L3_ALIAS[8];

// The decoder's working tables.
struct L3Derived {
    // Big-values walk per table: an entry >= 0 is x << 4 | y; an entry < 0
    // reads a bit, and a 1 skips -entry entries; then the next entry.
    int16_t walk[32][512];
    // The walk's first 8 bits at once, by those bits: a code of up to 8
    // bits as its length << 8 | x << 4 | y; a longer one as 0x8000 | the
    // walk entry its 9th bit starts at.
    uint16_t walk8[32][256];
    // Count1 by the next 6 (A) or 4 (B) bits: v w x y in bits 0..3 (v in
    // bit 3), code length in bits 4..7.
    uint8_t quad[2][64];
    float pow43[8208];
    float gain[256];        // 2^((255 - i - 210) / 4)
    float halfPow[128];     // 2^(-i / 2)
    float ratio[2][7];      // MPEG-1 intensity left/right factors
    float lsfIntensity[2][2][32];  // [intensity_scale][left/right][position]
    float aliasCs[8];
    float aliasCa[8];
    float imdctWindow[4][36];  // by block type; 2 holds the 12-point window
    float cos36[18][36];
    // The independent half of each row: outputs 0..8 and 18..26 (the rest
    // mirror: x[17 - i] = -x[i], x[53 - i] = x[i]).
    float cos36Half[18][18];
    float cos12[6][12];
    // cos36Half with each coefficient in four lanes, for four subbands at
    // once.
    alignas(16) float cos36Wide[18][18][4];
    int16_t synthCos[32][64];  // matrixing by subband, then row, x 16,384
    int16_t synthWindow[512];  // x 16,384
    // The same coefficients laid out for pairwise multiply-add. Matrixing:
    // [subband pair][group of four rows][row][subband of the pair], over the
    // 32 rows the others mirror (0..15 and 33..48). Windowing: [tap pair]
    // [output][tap of the pair].
    alignas(16) int16_t synthCosPairs[16][8][4][2];
    alignas(16) int16_t synthWindowPairs[8][32][2];
};
const L3Derived& L3_derived();

}  // namespace Snd
