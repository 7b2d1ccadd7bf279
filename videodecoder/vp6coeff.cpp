// Coefficient model updates, scan order, bool-coded tokens, DC prediction.
#include "videodecoder/vp6coeff.h"

#include <cstring>

#include "videodecoder/vp6boolreader.h"
#include "videodecoder/vp6header.h"

namespace Vp6 {

// Decodes the residual coefficients of VP6 blocks: it keeps the probability model up to date and
// turns bool-coded tokens into signed values at their storage positions.
// ReadCoefficientModelUpdates adjusts the node, run and band tables from the frame's first reader,
// then rebuilds what derives from them, so it must run before the frame's blocks.
// DecodeBlockTokens then reads one block at a time, steered by those tables and by the neighbours'
// DC flags. PredictDc finally adds the neighbours' DC to the decoded difference. All model state
// lives in PB_INST and persists until an update or a reset replaces it.
const uint16_t kTokenBase[kTokenCount] = {0, 1, 2, 3, 4, 5, 7, 11, 19, 35, 67, 0};
// Base plus extra bits makes the ranges meet without gaps: 5-6, 7-10, 11-18, 19-34, 35-66 and
// 67-2114.
const uint8_t kTokenExtraBits[kTokenCount] = {0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 11, 0};
// One row for each token that has extra bits, with one probability per bit. The bit count ends the
// read before a row's zero padding.
const uint8_t kTokenExtraProbs[6][11] = {
    {159},
    {165, 145},
    {173, 148, 140},
    {176, 155, 140, 135},
    {180, 157, 141, 134, 130},
    {254, 254, 243, 230, 196, 177, 153, 140, 133, 130, 129},
};

// Each entry is the chance out of 256 that the update flag is 0, so at 255 leaving a probability
// unchanged costs almost nothing.
const uint8_t kDcUpdateProbs[2][kNodeCount] = {
    {146, 255, 181, 207, 232, 243, 238, 251, 244, 250, 249},
    {179, 255, 214, 240, 250, 255, 244, 255, 255, 255, 255},
};

// Entry 0 is not read: position 0 is the DC, which has no band update.
const uint8_t kBandUpdateProbs[64] = {
    0,
    132, 132, 159, 153, 151, 161, 170, 164, 162, 136, 110, 103, 114, 129, 118, 124,
    125, 132, 136, 114, 110, 142, 135, 134, 123, 143, 126, 153, 183, 166, 161, 171,
    180, 179, 164, 203, 218, 225, 217, 215, 206, 203, 217, 229, 241, 248, 243, 253,
    255, 253, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
};

const uint8_t kRunUpdateProbs[2][kRunNodeCount] = {
    {219, 246, 238, 249, 232, 239, 249, 255, 248, 253, 239, 244, 241, 248},
    {198, 232, 251, 253, 219, 241, 253, 255, 248, 249, 244, 238, 251, 255},
};

const uint8_t kDefaultRunProbs[2][kRunNodeCount] = {
    {198, 197, 196, 146, 198, 204, 169, 142, 130, 136, 149, 149, 191, 249},
    {135, 201, 181, 154, 98, 117, 132, 126, 146, 169, 184, 240, 246, 254},
};

// The bands never decrease here, so the scan order built from them is simply 0 to 63.
const uint8_t kDefaultBandsProgressive[64] = {
    0, 0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 4, 4, 4, 5, 5, 5, 5, 6, 6, 7, 7, 7, 7, 7, 8, 8, 9, 9, 9,
    9, 9, 9, 10, 10, 11, 11, 11, 11, 11, 11, 12, 12, 12, 12, 12, 12, 13, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15, 15, 15,
};

// Low bands come first in the scan whatever their position: this table gives 0, 2, 1, 3, 4, 5, 8
// and so on.
const uint8_t kDefaultBandsInterlaced[64] = {
    0, 1, 0, 1, 1, 2, 5, 3, 2, 2, 2, 2, 4, 7, 8, 10, 9, 7, 5, 4, 2, 3, 5, 6, 8, 9, 11, 12, 13, 12, 11, 10,
    9, 7, 5, 4, 6, 7, 9, 11, 12, 12, 13, 13, 14, 12, 11, 9, 7, 9, 11, 12, 14, 14, 14, 15, 13, 11, 13, 15, 15, 15, 15, 15,
};

// Indexed in the order the flags are read, token class before t; acNodeProbs has these two the
// other way round.
const uint8_t kAcUpdateProbs[3][2][6][kNodeCount] = {
    {
        {
            {227, 246, 230, 247, 244, 255, 255, 255, 255, 255, 255},
            {255, 255, 209, 231, 231, 249, 249, 253, 255, 255, 255},
            {255, 255, 225, 242, 241, 251, 253, 255, 255, 255, 255},
            {255, 255, 241, 253, 252, 255, 255, 255, 255, 255, 255},
            {255, 255, 248, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
        },
        {
            {240, 255, 248, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 240, 253, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
        },
    },
    {
        {
            {206, 203, 227, 239, 247, 255, 253, 255, 255, 255, 255},
            {207, 199, 220, 236, 243, 252, 252, 255, 255, 255, 255},
            {212, 219, 230, 243, 244, 253, 252, 255, 255, 255, 255},
            {236, 237, 247, 252, 253, 255, 255, 255, 255, 255, 255},
            {240, 240, 248, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
        },
        {
            {230, 233, 249, 255, 255, 255, 255, 255, 255, 255, 255},
            {238, 238, 250, 255, 255, 255, 255, 255, 255, 255, 255},
            {248, 251, 255, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
        },
    },
    {
        {
            {225, 239, 227, 231, 244, 253, 243, 255, 255, 253, 255},
            {232, 234, 224, 228, 242, 249, 242, 252, 251, 251, 255},
            {235, 249, 238, 240, 251, 255, 249, 255, 253, 253, 255},
            {249, 253, 251, 250, 255, 255, 255, 255, 255, 255, 255},
            {251, 250, 249, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
        },
        {
            {243, 244, 250, 250, 255, 255, 255, 255, 255, 255, 255},
            {249, 248, 250, 253, 255, 255, 255, 255, 255, 255, 255},
            {253, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
        },
    },
};

// A scale (in 1/256) and an offset for each node and neighbour count. Node 1's pairs give 1 for
// any input, as a DC has no end-of-block test.
const int16_t kDcContextFactors[5][3][2] = {
    {{122, 133}, {133, 51}, {142, -16}},
    {{0, 1}, {0, 1}, {0, 1}},
    {{78, 171}, {169, 71}, {221, -30}},
    {{139, 117}, {214, 44}, {246, -3}},
    {{168, 79}, {210, 38}, {203, 17}},
};

namespace {

constexpr uint32_t kInitialCarried = 128;
constexpr uint32_t kScanUpdateFlagProbability = 128;

// literal(7) x 2, never 0.
uint8_t ReadProbability(BOOL_READER* reader) {
    const uint32_t value = DecodeLiteral(reader, 7) * 2;
    // The doubled literal is 0 to 254, and raising 0 to 1 keeps it in the 1..255 that DecodeBool
    // expects.
    return static_cast<uint8_t>(value == 0 ? 1 : value);
}

// The magnitude of a non-zero token from nodes 2..10: `first` gives nodes
// 2..4 (the DC context probabilities, or the same table as `rest`), `rest`
// nodes 5..10.
inline uint32_t DecodeMagnitude(BOOL_READER* reader, const uint8_t* first, const uint8_t* rest) {
    // The caller has already decoded nodes 0 and 1, so the value is known to be non-zero here.
    if (!DecodeBool(reader, first[2])) return 1;
    uint32_t token;
    if (!DecodeBool(reader, first[3])) {
        if (!DecodeBool(reader, first[4])) return 2;
        return kTokenBase[TOKEN_THREE + DecodeBool(reader, rest[5])];
    }
    // Node 6 splits off the two smallest ranges, node 8 the next two; nodes 7, 9 and 10 pick one
    // of each pair.
    if (!DecodeBool(reader, rest[6]))
        token = TOKEN_RANGE1 + DecodeBool(reader, rest[7]);
    else if (!DecodeBool(reader, rest[8]))
        token = TOKEN_RANGE3 + DecodeBool(reader, rest[9]);
    else
        token = TOKEN_RANGE5 + DecodeBool(reader, rest[10]);
    uint32_t extra = 0;
    const uint8_t* probs = kTokenExtraProbs[token - TOKEN_RANGE1];
    // Extra bits come highest first: base 11 with bits 1, 0, 1 gives 11 + 5 = 16.
    for (uint32_t b = 0; b < kTokenExtraBits[token]; ++b) extra = (extra << 1) | DecodeBool(reader, probs[b]);
    return kTokenBase[token] + extra;
}

inline int16_t Signed(BOOL_READER* reader, uint32_t magnitude) {
    const int32_t value = static_cast<int32_t>(magnitude);
    // The sign is a half bit that follows the magnitude, so it must be read after all the extra
    // bits; 1 means negative.
    return static_cast<int16_t>(DecodeBoolHalf(reader) ? -value : value);
}

// Returns 1 to 72 and counts the current position as part of the run. Short runs take three or
// four bools.
uint32_t DecodeZeroRun(BOOL_READER* reader, const uint8_t* r) {
    if (!DecodeBool(reader, r[0])) {
        if (!DecodeBool(reader, r[1])) return 1 + DecodeBool(reader, r[2]);
        return 3 + DecodeBool(reader, r[3]);
    }
    if (!DecodeBool(reader, r[4])) {
        if (!DecodeBool(reader, r[5])) return 5 + DecodeBool(reader, r[6]);
        return 7 + DecodeBool(reader, r[7]);
    }
    uint32_t run = 9;
    // Unlike the token extra bits, these six come lowest first, so a first bit of 1 adds 1 and a
    // last one adds 32.
    for (uint32_t b = 0; b < 6; ++b) run += DecodeBool(reader, r[8 + b]) << b;
    return run;
}

}  // namespace

// Takes a scan position, not a storage position; the result indexes the six AC contexts, so
// position 5 uses context 2.
uint32_t AcBand(uint32_t i) {
    if (i <= 1) return 0;
    if (i <= 4) return 1;
    if (i <= 10) return 2;
    if (i <= 21) return 3;
    if (i <= 36) return 4;
    return 5;
}

BOOL_READER* CoefficientReader(PB_INST* instance) {
    // The model updates always come from br; only the block tokens move to the second partition.
    return HasSecondPartition(instance) ? &instance->br2 : &instance->br;
}

void LoadDefaultBands(PB_INST* instance) {
    std::memcpy(instance->coeffBands,
                instance->geometry.interlaced == 1 ? kDefaultBandsInterlaced : kDefaultBandsProgressive, 64);
    // The scan order depends on the bands and on the stream version, so the version must be set
    // before this call.
    BuildScanOrder(instance, instance->coeffBands);
}

void ReadCoefficientModelUpdates(PB_INST* instance, bool keyFrame) {
    BOOL_READER* br = &instance->br;
    // The last value read for each node index carries into every later
    // context on a key frame, DC into AC included.
    uint8_t carried[kNodeCount];
    // Between key frames this array has no effect: a value is stored only right after being read,
    // and the other nodes keep their old probabilities. On a key frame, a node 3 read as 90 for t
    // = 0 is also given to t = 1 and the AC contexts until another node 3 value is read.
    std::memset(carried, kInitialCarried, sizeof(carried));
    for (uint32_t t = 0; t < 2; ++t)
        for (uint32_t j = 0; j < kNodeCount; ++j) {
            if (DecodeBool(br, kDcUpdateProbs[t][j])) {
                carried[j] = ReadProbability(br);
                instance->dcNodeProbs[t][j] = carried[j];
            } else if (keyFrame) {
                instance->dcNodeProbs[t][j] = carried[j];
            }
        }
    // The reset must precede the run updates below, which change single entries of the defaults.
    if (keyFrame) std::memcpy(instance->runProbs, kDefaultRunProbs, sizeof(instance->runProbs));
    if (DecodeBool(br, kScanUpdateFlagProbability)) {
        // Four bits keep each band in 0..15, the range BuildScanOrder walks; a larger one would
        // leave its position out of the scan.
        for (uint32_t q = 1; q < 64; ++q)
            if (DecodeBool(br, kBandUpdateProbs[q])) instance->coeffBands[q] = static_cast<uint8_t>(DecodeLiteral(br, 4));
        BuildScanOrder(instance, instance->coeffBands);
    }
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t j = 0; j < kRunNodeCount; ++j)
            if (DecodeBool(br, kRunUpdateProbs[r][j])) instance->runProbs[r][j] = ReadProbability(br);
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t t = 0; t < 2; ++t)
            for (uint32_t b = 0; b < 6; ++b)
                for (uint32_t j = 0; j < kNodeCount; ++j) {
                    if (DecodeBool(br, kAcUpdateProbs[c][t][b][j])) {
                        carried[j] = ReadProbability(br);
                        instance->acNodeProbs[t][c][b][j] = carried[j];
                    } else if (keyFrame) {
                        instance->acNodeProbs[t][c][b][j] = carried[j];
                    }
                }
    // Must follow the DC updates, since DecodeBlockTokens takes DC nodes 0 to 4 from the derived
    // table.
    DeriveDcContextProbs(instance);
}

uint8_t DcContextProbability(uint8_t nodeProbability, uint32_t node, uint32_t context) {
    const int32_t a = kDcContextFactors[node][context][0];
    const int32_t b = kDcContextFactors[node][context][1];
    // Node 0 at probability 128 becomes 61 + 133 = 194 with no non-zero neighbour DC, but 71 - 16
    // = 55 with two, so a zero DC is then thought less likely. Small inputs can go below 1, hence
    // the clamp.
    const int32_t p = ((int32_t{nodeProbability} * a + 128) >> 8) + b;
    return static_cast<uint8_t>(p < 1 ? 1 : (p > 255 ? 255 : p));
}

void DeriveDcContextProbs(PB_INST* instance) {
    for (uint32_t t = 0; t < 2; ++t)
        for (uint32_t k = 0; k < 3; ++k)
            for (uint32_t j = 0; j < 5; ++j)
                instance->dcContextProbs[t][k][j] = DcContextProbability(instance->dcNodeProbs[t][j], j, k);
}

void BuildScanOrder(PB_INST* instance, const uint8_t* bands) {
    instance->scanOrder[0] = 0;
    uint32_t k = 1;
    // A stable sort by band: positions in the same band stay in ascending order. Position 0 is
    // fixed in front whatever its band.
    for (uint32_t band = 0; band < 16; ++band)
        for (uint32_t q = 1; q < 64; ++q)
            if (bands[q] == band) instance->scanOrder[k++] = static_cast<uint8_t>(q);
    // Streams up to version 6 count the last position itself, later ones one past it.
    const uint32_t extra = instance->version > 6 ? 1 : 0;
    uint32_t m = 0;
    for (uint32_t i = 0; i < 64; ++i) {
        // The running maximum is needed because the scan can jump back: for order 0, 2, 1, 3 it is
        // 0, 2, 2, 3, or 1, 3, 3, 4 for versions above 6.
        if (instance->scanOrder[i] > m) m = instance->scanOrder[i];
        instance->lastPosition[i] = static_cast<uint8_t>(m + extra);
    }
}

// Combines the scan order with the quantizer's table, so it must be run again when either changes.
void BuildScanToStorage(PB_INST* instance) {
    const uint32_t* scanTable = instance->quantizer->scanTable;
    for (uint32_t i = 0; i < 64; ++i)
        instance->scanToStorage[i] = static_cast<uint8_t>(scanTable[instance->scanOrder[i]] & 0xFF);
}

// Writes only non-zero coefficients, so the block must arrive zeroed. Returns the lastPosition
// entry for the scan position where decoding stopped.
uint8_t DecodeBlockTokens(PB_INST* instance, int16_t* coefficients, uint32_t t, BLOCK_CONTEXT* above,
                          BLOCK_CONTEXT* left) {
    BOOL_READER* reader = CoefficientReader(instance);
    const uint32_t* scanTable = instance->quantizer->scanTable;
    uint32_t tokenClass;
    // Each flag is 0 or 1, so their sum selects one of the three contexts.
    const uint8_t* context = instance->dcContextProbs[t][left->nonzeroDc + above->nonzeroDc];
    if (!DecodeBool(reader, context[0])) {
        // Both neighbours' flags are overwritten with this block's result, which becomes the
        // context of the blocks decoded next.
        left->nonzeroDc = above->nonzeroDc = 0;
        tokenClass = 0;
    } else {
        left->nonzeroDc = above->nonzeroDc = 1;
        const uint32_t magnitude = DecodeMagnitude(reader, context, instance->dcNodeProbs[t]);
        tokenClass = magnitude == 1 ? 1 : 2;
        coefficients[0] = Signed(reader, magnitude);
    }
    uint32_t i = 1;
    while (i < 64) {
        const uint8_t* p = instance->acNodeProbs[t][tokenClass][AcBand(i)];
        // Past position 1, class 0 can only come from a zero run. The next value is then known to
        // be non-zero, so the zero and end-of-block bools are not in the stream, and reading them
        // would lose sync. At position 1, class 0 means a zero DC and both tests still apply.
        const bool afterRun = i > 1 && tokenClass == 0;
        if (!afterRun && !DecodeBool(reader, p[0])) {
            if (!DecodeBool(reader, p[1])) return instance->lastPosition[i];
            // At i = 4 a run of 3 skips positions 4 to 6 and goes on at 7. A run past 63 ends the
            // loop with nothing more written.
            i += DecodeZeroRun(reader, instance->runProbs[i < 6 ? 0 : 1]);
            tokenClass = 0;
            continue;
        }
        const uint32_t magnitude = DecodeMagnitude(reader, p, p);
        tokenClass = magnitude == 1 ? 1 : 2;
        coefficients[scanTable[instance->scanOrder[i]]] = Signed(reader, magnitude);
        ++i;
    }
    return instance->lastPosition[63];
}

// Expects the decoded DC difference in block[0] and leaves the sum there. The contexts are only
// read, so the caller must store the new DC and reference frame in them.
void PredictDc(PB_INST* instance, int16_t* block, int16_t* lastDc, const BLOCK_CONTEXT* above,
               const BLOCK_CONTEXT* left) {
    // A mode outside the table is treated as intra, which keeps the lookup in bounds.
    const uint32_t r = kModeRefFrame[instance->mbMode < kMbModeCount ? instance->mbMode : MB_INTRA];
    int32_t sum = 0;
    int32_t count = 0;
    if (left->refFrame == r) {
        sum += left->dc;
        ++count;
    }
    if (above->refFrame == r) {
        sum += above->dc;
        ++count;
    }
    // With no neighbour of the same reference frame, the last DC reconstructed for that frame is
    // the prediction.
    if (count == 0) sum = lastDc[r];
    // Division truncates toward zero: 10 and 13 give 11, -1 and -2 give -1. A shift would round
    // negative sums down and drift from the encoder.
    if (count == 2) sum /= 2;
    // The sum wraps to 16 bits rather than saturating.
    block[0] = static_cast<int16_t>(static_cast<uint16_t>(block[0] + sum));
    lastDc[r] = block[0];
}

}  // namespace Vp6
