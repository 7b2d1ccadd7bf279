// Macroblock modes, motion vectors, model updates and the block walk.
#include "videodecoder/vp6macroblock.h"

#include <algorithm>
#include <cstring>

#include "videodecoder/vp6boolreader.h"
#include "videodecoder/vp6coeff.h"
#include "videodecoder/vp6huffman.h"
#include "videodecoder/vp6idct.h"
#include "videodecoder/vp6predict.h"
#include "videodecoder/vp6routines.h"

namespace Vp6 {

// Indexed by candidate context, then by mode: the first ten bytes of a row are frequencies, the
// last ten are repeat weights, as kFreqOffset and kRepeatOffset split them. The context is the
// result of FindVectorCandidates, so row 1 (no candidate) holds zeros at 3 and 4, the two modes
// that take a candidate, and row 2 (no second candidate) holds a zero at 4.
const uint8_t kDefaultModeStats[3][2 * kMbModeCount] = {
    {42, 2, 7, 42, 22, 3, 2, 5, 1, 0, 69, 1, 1, 44, 6, 1, 0, 1, 0, 0},
    {8, 1, 8, 0, 0, 2, 1, 0, 1, 0, 229, 1, 0, 0, 0, 1, 0, 0, 1, 0},
    {35, 1, 6, 34, 0, 2, 1, 1, 1, 0, 122, 1, 1, 46, 0, 1, 0, 0, 1, 0},
};

// Indexed by context, set and mode. The pair order is repeat weight first, then frequency, the
// reverse of the halves in modeStats, so ReadModeModelUpdates copies entry by entry instead of
// with one memcpy.
const uint8_t kPredefinedModeStats[3][16][kMbModeCount][2] = {
    {
        {{9, 15}, {32, 25}, {7, 19}, {9, 21}, {1, 12}, {14, 12}, {3, 18}, {14, 23}, {3, 10}, {0, 4}},
        {{48, 39}, {1, 2}, {11, 27}, {29, 44}, {7, 27}, {1, 4}, {0, 3}, {1, 6}, {1, 2}, {0, 0}},
        {{21, 32}, {1, 2}, {4, 10}, {32, 43}, {6, 23}, {2, 3}, {1, 19}, {1, 6}, {12, 21}, {0, 7}},
        {{69, 83}, {0, 0}, {0, 2}, {10, 29}, {3, 12}, {0, 1}, {0, 3}, {0, 3}, {2, 2}, {0, 0}},
        {{11, 20}, {1, 4}, {18, 36}, {43, 48}, {13, 35}, {0, 2}, {0, 5}, {3, 12}, {1, 2}, {0, 0}},
        {{70, 44}, {0, 1}, {2, 10}, {37, 46}, {8, 26}, {0, 2}, {0, 2}, {0, 2}, {0, 1}, {0, 0}},
        {{8, 15}, {0, 1}, {8, 21}, {74, 53}, {22, 42}, {0, 1}, {0, 2}, {0, 3}, {1, 2}, {0, 0}},
        {{141, 42}, {0, 0}, {1, 4}, {11, 24}, {1, 11}, {0, 1}, {0, 1}, {0, 2}, {0, 0}, {0, 0}},
        {{8, 19}, {4, 10}, {24, 45}, {21, 37}, {9, 29}, {0, 3}, {1, 7}, {11, 25}, {0, 2}, {0, 1}},
        {{46, 42}, {0, 1}, {2, 10}, {54, 51}, {10, 30}, {0, 2}, {0, 2}, {0, 1}, {0, 1}, {0, 0}},
        {{28, 32}, {0, 0}, {3, 10}, {75, 51}, {14, 33}, {0, 1}, {0, 2}, {0, 1}, {1, 2}, {0, 0}},
        {{100, 46}, {0, 1}, {3, 9}, {21, 37}, {5, 20}, {0, 1}, {0, 2}, {1, 2}, {0, 1}, {0, 0}},
        {{27, 29}, {0, 1}, {9, 25}, {53, 51}, {12, 34}, {0, 1}, {0, 3}, {1, 5}, {0, 2}, {0, 0}},
        {{80, 38}, {0, 0}, {1, 4}, {69, 33}, {5, 16}, {0, 1}, {0, 1}, {0, 0}, {0, 1}, {0, 0}},
        {{16, 20}, {0, 0}, {2, 8}, {104, 49}, {15, 33}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 0}},
        {{194, 16}, {0, 0}, {1, 1}, {1, 9}, {1, 3}, {0, 0}, {0, 1}, {0, 1}, {0, 0}, {0, 0}},
    },
    {
        {{41, 22}, {1, 0}, {1, 31}, {0, 0}, {0, 0}, {0, 1}, {1, 7}, {0, 1}, {98, 25}, {4, 10}},
        {{123, 37}, {6, 4}, {1, 27}, {0, 0}, {0, 0}, {5, 8}, {1, 7}, {0, 1}, {12, 10}, {0, 2}},
        {{26, 14}, {14, 12}, {0, 24}, {0, 0}, {0, 0}, {55, 17}, {1, 9}, {0, 36}, {5, 7}, {1, 3}},
        {{209, 5}, {0, 0}, {0, 27}, {0, 0}, {0, 0}, {0, 1}, {0, 1}, {0, 1}, {0, 0}, {0, 0}},
        {{2, 5}, {4, 5}, {0, 121}, {0, 0}, {0, 0}, {0, 3}, {2, 4}, {1, 4}, {2, 2}, {0, 1}},
        {{175, 5}, {0, 1}, {0, 48}, {0, 0}, {0, 0}, {0, 2}, {0, 1}, {0, 2}, {0, 1}, {0, 0}},
        {{83, 5}, {2, 3}, {0, 102}, {0, 0}, {0, 0}, {1, 3}, {0, 2}, {0, 1}, {0, 0}, {0, 0}},
        {{233, 6}, {0, 0}, {0, 8}, {0, 0}, {0, 0}, {0, 1}, {0, 1}, {0, 0}, {0, 1}, {0, 0}},
        {{34, 16}, {112, 21}, {1, 28}, {0, 0}, {0, 0}, {6, 8}, {1, 7}, {0, 3}, {2, 5}, {0, 2}},
        {{159, 35}, {2, 2}, {0, 25}, {0, 0}, {0, 0}, {3, 6}, {0, 5}, {0, 1}, {4, 4}, {0, 1}},
        {{75, 39}, {5, 7}, {2, 48}, {0, 0}, {0, 0}, {3, 11}, {2, 16}, {1, 4}, {7, 10}, {0, 2}},
        {{212, 21}, {0, 1}, {0, 9}, {0, 0}, {0, 0}, {1, 2}, {0, 2}, {0, 0}, {2, 2}, {0, 0}},
        {{4, 2}, {0, 0}, {0, 172}, {0, 0}, {0, 0}, {0, 1}, {0, 2}, {0, 0}, {2, 0}, {0, 0}},
        {{187, 22}, {1, 1}, {0, 17}, {0, 0}, {0, 0}, {3, 6}, {0, 4}, {0, 1}, {4, 4}, {0, 1}},
        {{133, 6}, {1, 2}, {1, 70}, {0, 0}, {0, 0}, {0, 2}, {0, 4}, {0, 3}, {1, 1}, {0, 0}},
        {{251, 1}, {0, 0}, {0, 2}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
    },
    {
        {{2, 3}, {2, 3}, {0, 2}, {0, 2}, {0, 0}, {11, 4}, {1, 4}, {0, 2}, {3, 2}, {0, 4}},
        {{49, 46}, {3, 4}, {7, 31}, {42, 41}, {0, 0}, {2, 6}, {1, 7}, {1, 4}, {2, 4}, {0, 1}},
        {{26, 25}, {1, 1}, {2, 10}, {67, 39}, {0, 0}, {1, 1}, {0, 14}, {0, 2}, {31, 26}, {1, 6}},
        {{103, 46}, {1, 2}, {2, 10}, {33, 42}, {0, 0}, {1, 4}, {0, 3}, {0, 1}, {1, 3}, {0, 0}},
        {{14, 31}, {9, 13}, {14, 54}, {22, 29}, {0, 0}, {2, 6}, {4, 18}, {6, 13}, {1, 5}, {0, 1}},
        {{85, 39}, {0, 0}, {1, 9}, {69, 40}, {0, 0}, {0, 1}, {0, 3}, {0, 1}, {2, 3}, {0, 0}},
        {{31, 28}, {0, 0}, {3, 14}, {130, 34}, {0, 0}, {0, 1}, {0, 3}, {0, 1}, {3, 3}, {0, 1}},
        {{171, 25}, {0, 0}, {1, 5}, {25, 21}, {0, 0}, {0, 1}, {0, 1}, {0, 0}, {0, 0}, {0, 0}},
        {{17, 21}, {68, 29}, {6, 15}, {13, 22}, {0, 0}, {6, 12}, {3, 14}, {4, 10}, {1, 7}, {0, 3}},
        {{51, 39}, {0, 1}, {2, 12}, {91, 44}, {0, 0}, {0, 2}, {0, 3}, {0, 1}, {2, 3}, {0, 1}},
        {{81, 25}, {0, 0}, {2, 9}, {106, 26}, {0, 0}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 0}},
        {{140, 37}, {0, 1}, {1, 8}, {24, 33}, {0, 0}, {1, 2}, {0, 2}, {0, 1}, {1, 2}, {0, 0}},
        {{14, 23}, {1, 3}, {11, 53}, {90, 31}, {0, 0}, {0, 3}, {1, 5}, {2, 6}, {1, 2}, {0, 0}},
        {{123, 29}, {0, 0}, {1, 7}, {57, 30}, {0, 0}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 0}},
        {{13, 14}, {0, 0}, {4, 20}, {175, 20}, {0, 0}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 0}},
        {{202, 23}, {0, 0}, {1, 3}, {2, 9}, {0, 0}, {0, 1}, {0, 1}, {0, 1}, {0, 0}, {0, 0}},
    },
};

// In the vector tables index 0 is the x component and index 1 the y component. These two are the
// weights of the short form against the long form in DecodeVector.
const uint8_t kDefaultMvFormProb[2] = {162, 164};
const uint8_t kDefaultMvSignProb[2] = {128, 128};
// One entry per inner node of the three-level tree that codes magnitudes 0 to 7; DecodeVector
// fixes which node uses which entry.
const uint8_t kDefaultMvShortProbs[2][7] = {
    {225, 146, 172, 147, 214, 39, 156},
    {204, 170, 119, 235, 140, 230, 228},
};
// Indexed by bit number, not by the order in which the bits are read: entry 3 belongs to bit 3,
// although that bit comes last and is sometimes left out.
const uint8_t kDefaultMvLongBitProbs[2][8] = {
    {247, 210, 135, 68, 138, 220, 239, 246},
    {244, 184, 201, 44, 173, 221, 239, 253},
};
// Chance that each vector probability keeps its value for this frame. The 17 columns are form (0),
// sign (1), the seven short nodes (2 to 8) and the eight long bits (9 to 16);
// ReadVectorModelUpdates depends on this layout.
const uint8_t kMvUpdateProbs[2][17] = {
    {237, 246, 253, 253, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 250, 250, 252},
    {231, 243, 245, 253, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 251, 251, 254},
};

namespace {

constexpr uint32_t kSetUpdateProbability = 174;
constexpr uint32_t kDeltaUpdateProbability = 254;
// Start of each half of a modeStats row: frequencies at 0 to 9, repeat weights at 10 to 19.
constexpr uint32_t kFreqOffset = 0;
constexpr uint32_t kRepeatOffset = kMbModeCount;

inline bool IsZero(MOTION_VECTOR v) { return v.x == 0 && v.y == 0; }
inline bool Equal(MOTION_VECTOR a, MOTION_VECTOR b) { return a.x == b.x && a.y == b.y; }
// Adds modulo 65536, so a vector that leaves the 16-bit range wraps instead of saturating: 32767 +
// 1 gives -32768.
inline int16_t Add16(int32_t a, int32_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a + b)); }

// Seven bits doubled give the even values 0 to 254; 0 becomes 1 so that neither outcome of a later
// DecodeBool gets zero weight. A coded 82 yields 164.
uint8_t ReadVectorProbability(BOOL_READER* br) {
    const uint32_t value = DecodeLiteral(br, 7) * 2;
    return static_cast<uint8_t>(value == 0 ? 1 : value);
}

// Weight of the zero branch of a tree node from the counts a (zero branch) and b (one branch). The
// + 1 prevents a division by zero and keeps the quotient at 254 or less, so the result stays
// within 1 to 255 and fits a byte. With both counts 0 it is 1.
uint32_t TreeProbability(uint32_t a, uint32_t b) { return 1 + 255 * a / (a + b + 1); }

// s / 4 to the nearest integer, halves away from zero.
int16_t QuarterRounded(int32_t s) { return static_cast<int16_t>((s + 1 + (s >= 0 ? 1 : 0)) >> 2); }

}  // namespace

// Resets the statistics but not the probabilities derived from them. That is enough because
// ReadModeModelUpdates rebuilds those at the start of the next frame that codes modes. Each copy
// takes the size of the destination, so table and instance array must keep the same shape.
void LoadDefaultModeAndVectorModels(PB_INST* instance) {
    std::memcpy(instance->modeStats, kDefaultModeStats, sizeof(instance->modeStats));
    std::memcpy(instance->mvFormProb, kDefaultMvFormProb, sizeof(instance->mvFormProb));
    std::memcpy(instance->mvSignProb, kDefaultMvSignProb, sizeof(instance->mvSignProb));
    std::memcpy(instance->mvShortProbs, kDefaultMvShortProbs, sizeof(instance->mvShortProbs));
    std::memcpy(instance->mvLongBitProbs, kDefaultMvLongBitProbs, sizeof(instance->mvLongBitProbs));
}

// Reads one signed correction, a multiple of 4. The sign comes before the magnitude. Short codes
// cover 4 to 24, and the escape through the 7-bit literal reaches 4 * 127 = 508, more than a byte
// can hold, so the caller has to clamp the sum.
int32_t ReadModeStatDelta(PB_INST* instance) {
    BOOL_READER* br = &instance->br;
    if (!DecodeBool(br, 205)) return 0;
    const bool negative = DecodeBoolHalf(br) != 0;
    int32_t magnitude;
    // The nested reads are a prefix code: each probability belongs to its position in the tree,
    // and reordering the branches would desynchronise all later reads from the stream.
    if (!DecodeBool(br, 171)) {
        magnitude = DecodeBool(br, 83) ? 4 : 8;
    } else if (DecodeBool(br, 199)) {
        magnitude = 4 * static_cast<int32_t>(DecodeLiteral(br, 7));
    } else if (DecodeBool(br, 140)) {
        magnitude = 12;
    } else if (DecodeBool(br, 125)) {
        magnitude = 16;
    } else {
        magnitude = DecodeBool(br, 104) ? 20 : 24;
    }
    return negative ? -magnitude : magnitude;
}

// Each context may first load a predefined set and then be corrected by deltas; both can happen in
// one frame, and the deltas then apply to the loaded set. Without either, the statistics carry
// over from the frame before.
void ReadModeModelUpdates(PB_INST* instance) {
    BOOL_READER* br = &instance->br;
    for (uint32_t c = 0; c < 3; ++c) {
        uint8_t* stats = instance->modeStats[c];
        if (DecodeBool(br, kSetUpdateProbability)) {
            // Four bits give 0 to 15, exactly the range of the 16 sets.
            const uint32_t set = DecodeLiteral(br, 4);
            for (uint32_t t = 0; t < kMbModeCount; ++t) {
                stats[kRepeatOffset + t] = kPredefinedModeStats[c][set][t][0];
                stats[kFreqOffset + t] = kPredefinedModeStats[c][set][t][1];
            }
        }
        if (DecodeBool(br, kDeltaUpdateProbability)) {
            for (uint32_t t = 0; t < kMbModeCount; ++t) {
                uint8_t& repeat = stats[kRepeatOffset + t];
                // The delta of the repeat weight precedes that of the frequency in the stream,
                // hence two separate statements per mode. The sum is formed in 32 bits and
                // clamped, so 250 + 24 ends at 255 instead of wrapping to 18.
                repeat = static_cast<uint8_t>(std::clamp(int32_t{repeat} + ReadModeStatDelta(instance), 0, 255));
                uint8_t& freq = stats[kFreqOffset + t];
                freq = static_cast<uint8_t>(std::clamp(int32_t{freq} + ReadModeStatDelta(instance), 0, 255));
            }
        }
    }
    // Runs even when nothing was updated, because a preceding key frame may have reset the
    // statistics without rebuilding the probabilities.
    BuildModeProbs(instance);
}

// Turns the counts into the two things DecodeMbMode consults for each context and previous mode q:
// the chance that q does not repeat, and the nine node weights of the mode tree.
void BuildModeProbabilities(const uint8_t (*stats)[2 * kMbModeCount], uint8_t (*repeatProb)[kMbModeCount],
                            uint8_t (*treeProbs)[kMbModeCount][9]) {
    for (uint32_t c = 0; c < 3; ++c) {
        const uint8_t* freq = stats[c] + kFreqOffset;
        const uint8_t* repeat = stats[c] + kRepeatOffset;
        for (uint32_t q = 0; q < kMbModeCount; ++q) {
            // A larger repeat weight gives a smaller value, since a true DecodeBool means repeat.
            // With repeat 69 and frequency 42: 255 - 255 * 69 / 112 = 255 - 157 = 98. The + 1
            // keeps the result between 1 and 255.
            repeatProb[c][q] =
                static_cast<uint8_t>(255 - 255 * uint32_t{repeat[q]} / (uint32_t{repeat[q]} + freq[q] + 1));
            uint32_t f[kMbModeCount];
            // The tree is read after the repeat flag said no, so q itself gets no weight. The
            // factor 100 makes the + 1 in TreeProbability almost negligible even for small counts.
            for (uint32_t t = 0; t < kMbModeCount; ++t) f[t] = t == q ? 0 : 100 * uint32_t{freq[t]};
            // Row n holds the counts below the zero and the one branch of node n, and DecodeMbMode
            // reads that node with p[n]; the two must change together. For the default context 0
            // with q = 0, node 0 weighs 7100 against 1300: 1 + 255 * 7100 / 8401 = 216.
            const uint32_t pairs[9][2] = {
                {f[0] + f[2] + f[3] + f[4], f[1] + f[5] + f[6] + f[7] + f[8] + f[9]},
                {f[0] + f[2], f[3] + f[4]},
                {f[1] + f[7], f[5] + f[6] + f[8] + f[9]},
                {f[0], f[2]},
                {f[3], f[4]},
                {f[1], f[7]},
                {f[5] + f[6], f[8] + f[9]},
                {f[5], f[6]},
                {f[8], f[9]},
            };
            for (uint32_t n = 0; n < 9; ++n)
                treeProbs[c][q][n] = static_cast<uint8_t>(TreeProbability(pairs[n][0], pairs[n][1]));
        }
    }
}

void BuildModeProbs(PB_INST* instance) {
    BuildModeProbabilities(instance->modeStats, instance->modeRepeatProb, instance->modeTreeProbs);
}

// The stream carries form and sign for both components first, then all short nodes, then all long
// bits, which is why there are three loops instead of one per component. Entries whose flag is
// false keep their value from the previous frame.
void ReadVectorModelUpdates(PB_INST* instance) {
    BOOL_READER* br = &instance->br;
    for (uint32_t i = 0; i < 2; ++i) {
        if (DecodeBool(br, kMvUpdateProbs[i][0])) instance->mvFormProb[i] = ReadVectorProbability(br);
        if (DecodeBool(br, kMvUpdateProbs[i][1])) instance->mvSignProb[i] = ReadVectorProbability(br);
    }
    for (uint32_t i = 0; i < 2; ++i)
        for (uint32_t j = 0; j < 7; ++j)
            if (DecodeBool(br, kMvUpdateProbs[i][2 + j])) instance->mvShortProbs[i][j] = ReadVectorProbability(br);
    for (uint32_t i = 0; i < 2; ++i)
        for (uint32_t j = 0; j < 8; ++j)
            if (DecodeBool(br, kMvUpdateProbs[i][9 + j])) instance->mvLongBitProbs[i][j] = ReadVectorProbability(br);
}

// Scans up to twelve neighbours in the order of mbNeighbourOffsets for vectors into refFrame. The
// first non-zero one becomes nearest, the first that differs from it becomes near; missing ones
// stay zero. For the last frame the result is the mode context: 0 both found, 1 none, 2 nearest
// alone. The golden search returns a constant 0 that its callers ignore.
uint32_t FindVectorCandidates(PB_INST* instance, uint32_t row, uint32_t column, uint32_t refFrame) {
    // Signed 64-bit, so that adding a negative neighbour offset works before the conversion to
    // size_t.
    const int64_t index = int64_t{row} * instance->mbCols + column;
    MOTION_VECTOR nearest{0, 0};
    MOTION_VECTOR nearVector{0, 0};
    // 12 lies past the last neighbour and stands for "none found"; it also fails the < 2 test in
    // DecodeVector, which then predicts from zero.
    uint32_t nearestIndex = 12;
    bool foundNear = false;
    for (uint32_t k = 0; k < 12; ++k) {
        const size_t m = static_cast<size_t>(index + instance->mbNeighbourOffsets[k]);
        if (kModeRefFrame[instance->mbModes[m] % kMbModeCount] != refFrame) continue;
        const MOTION_VECTOR v = instance->mbVectors[m];
        if (IsZero(v)) continue;
        if (nearestIndex == 12) {
            nearest = v;
            nearestIndex = k;
        } else if (!Equal(v, nearest)) {
            nearVector = v;
            foundNear = true;
            break;
        }
    }
    // Golden candidates go to their own fields, so a golden search leaves the last-frame
    // candidates of this macroblock intact.
    if (refFrame == REF_GOLDEN) {
        instance->goldenNearestVector = nearest;
        instance->goldenNearVector = nearVector;
        instance->goldenNearestIndex = nearestIndex;
        return 0;
    }
    instance->nearestVector = nearest;
    instance->nearVector = nearVector;
    instance->nearestIndex = nearestIndex;
    if (nearestIndex == 12) return 1;
    return foundNear ? 0 : 2;
}

// The first flag repeats the mode of the macroblock decoded before this one; otherwise the tree is
// walked with weights chosen by that same mode. The zero branch of the root leads to the four
// whole-macroblock modes on the last frame, the other to intra, four-vector and the golden modes.
uint32_t DecodeMbMode(PB_INST* instance, uint32_t previousMode, uint32_t context) {
    BOOL_READER* br = &instance->br;
    if (DecodeBool(br, instance->modeRepeatProb[context][previousMode])) return previousMode;
    const uint8_t* p = instance->modeTreeProbs[context][previousMode];
    if (!DecodeBool(br, p[0])) {
        if (!DecodeBool(br, p[1])) return DecodeBool(br, p[3]) ? MB_INTER_DELTA : MB_INTER_ZERO;
        return DecodeBool(br, p[4]) ? MB_INTER_NEAR : MB_INTER_NEAREST;
    }
    if (!DecodeBool(br, p[2])) return DecodeBool(br, p[5]) ? MB_INTER_FOUR : MB_INTRA;
    if (!DecodeBool(br, p[6])) return DecodeBool(br, p[7]) ? MB_GOLDEN_DELTA : MB_GOLDEN_ZERO;
    return DecodeBool(br, p[8]) ? MB_GOLDEN_NEAR : MB_GOLDEN_NEAREST;
}

// Two even-odds bits, high bit first. Value 0 is the zero vector and 1 to 3 map to mode numbers 2
// to 4, skipping 1, which is not a sub-block mode; the mapping depends on the numbering of the
// mode constants.
uint32_t DecodeSubBlockMode(PB_INST* instance) {
    const uint32_t high = DecodeBoolHalf(&instance->br);
    const uint32_t v = (high << 1) | DecodeBoolHalf(&instance->br);
    return v == 0 ? MB_INTER_ZERO : v + 1;
}

// Reads a difference for x, then y, and adds it to the predictor. FindVectorCandidates must have
// run for the same macroblock and refFrame, since the predictor comes from the fields it fills.
MOTION_VECTOR DecodeVector(PB_INST* instance, uint32_t refFrame) {
    BOOL_READER* br = &instance->br;
    // Only a candidate from directly above or to the left predicts.
    MOTION_VECTOR predictor{0, 0};
    if (refFrame == REF_LAST && instance->nearestIndex < 2) predictor = instance->nearestVector;
    if (refFrame == REF_GOLDEN && instance->goldenNearestIndex < 2) predictor = instance->goldenNearestVector;
    int32_t delta[2];
    for (uint32_t i = 0; i < 2; ++i) {
        int32_t d;
        if (DecodeBool(br, instance->mvFormProb[i])) {
            const uint8_t* l = instance->mvLongBitProbs[i];
            // Bits 0, 1, 2, then 7 down to 4, each read in its own statement.
            d = 0;
            for (uint32_t b = 0; b < 3; ++b) d += static_cast<int32_t>(DecodeBool(br, l[b]) << b);
            for (uint32_t b = 7; b >= 4; --b) d += static_cast<int32_t>(DecodeBool(br, l[b]) << b);
            // Magnitudes below 8 use the short form, so with no bit of 4 to 7 set, bit 3 must be 1
            // and is not sent. Bits 0 and 2 alone give 5, and adding 8 makes 13. The long form
            // therefore covers 8 to 255.
            if ((d & 0xF0) != 0)
                d += static_cast<int32_t>(DecodeBool(br, l[3]) << 3);
            else
                d += 8;
        } else {
            const uint8_t* s = instance->mvShortProbs[i];
            // Node 0 separates 0 to 3 from 4 to 7, nodes 1 and 4 pick the pair, and the remaining
            // nodes pick the value within it. For example true, false, true at nodes 0, 4 and 5
            // gives 5.
            if (!DecodeBool(br, s[0]))
                d = DecodeBool(br, s[1]) ? 2 + static_cast<int32_t>(DecodeBool(br, s[3]))
                                         : static_cast<int32_t>(DecodeBool(br, s[2]));
            else
                d = DecodeBool(br, s[4]) ? 6 + static_cast<int32_t>(DecodeBool(br, s[6]))
                                         : 4 + static_cast<int32_t>(DecodeBool(br, s[5]));
        }
        // Zero has no sign bit in the stream; reading one would shift everything after it.
        if (d != 0 && DecodeBool(br, instance->mvSignProb[i])) d = -d;
        delta[i] = d;
    }
    return {Add16(predictor.x, delta[0]), Add16(predictor.y, delta[1])};
}

// Fills mbMode, blockModes and blockVectors for the six blocks, and records mode and vector in the
// per-macroblock arrays that later macroblocks search as neighbours.
void DecodeModeAndVectors(PB_INST* instance, uint32_t row, uint32_t column) {
    const size_t index = size_t{row} * instance->mbCols + column;
    // Has to come before the mode, because its result selects the mode probabilities; the
    // candidates it stores also serve the nearest, near and delta modes below.
    const uint32_t context = FindVectorCandidates(instance, row, column, REF_LAST);
    const uint32_t mode = DecodeMbMode(instance, instance->prevMbMode, context);
    instance->prevMbMode = mode;
    instance->mbModes[index] = static_cast<uint8_t>(mode);
    instance->mbMode = mode;
    if (mode == MB_INTER_FOUR) {
        // All four modes precede the first vector in the stream, so they need a loop of their own.
        for (uint32_t b = 0; b < 4; ++b) instance->blockModes[b] = DecodeSubBlockMode(instance);
        instance->blockModes[4] = instance->blockModes[5] = MB_INTER_FOUR;
        int32_t sx = 0;
        int32_t sy = 0;
        for (uint32_t b = 0; b < 4; ++b) {
            MOTION_VECTOR v{0, 0};
            switch (instance->blockModes[b]) {
                case MB_INTER_NEAREST: v = instance->nearestVector; break;
                case MB_INTER_NEAR: v = instance->nearVector; break;
                // Each sub-block difference is added to the macroblock's own predictor, not to the
                // vector of the sub-block before it.
                case MB_INTER_DELTA: v = DecodeVector(instance, REF_LAST); break;
                default: break;
            }
            instance->blockVectors[b] = v;
            sx += v.x;
            sy += v.y;
        }
        // Neighbours see one vector per macroblock; a split one is represented by its bottom right
        // block.
        instance->mbVectors[index] = instance->blockVectors[3];
        // Both chroma blocks use the rounded mean of the four luma vectors: a sum of 6 gives 2,
        // and -6 gives -2.
        instance->blockVectors[4] = instance->blockVectors[5] = {QuarterRounded(sx), QuarterRounded(sy)};
        return;
    }
    MOTION_VECTOR v{0, 0};
    switch (mode) {
        case MB_INTER_DELTA: v = DecodeVector(instance, REF_LAST); break;
        case MB_INTER_NEAREST: v = instance->nearestVector; break;
        case MB_INTER_NEAR: v = instance->nearVector; break;
        case MB_GOLDEN_DELTA:
            // The golden search is done on demand, once the mode is known, as the mode context
            // depends on the last-frame search alone.
            FindVectorCandidates(instance, row, column, REF_GOLDEN);
            v = DecodeVector(instance, REF_GOLDEN);
            break;
        case MB_GOLDEN_NEAREST:
            FindVectorCandidates(instance, row, column, REF_GOLDEN);
            v = instance->goldenNearestVector;
            break;
        case MB_GOLDEN_NEAR:
            FindVectorCandidates(instance, row, column, REF_GOLDEN);
            v = instance->goldenNearVector;
            break;
        default: break;
    }
    // Also stored for intra and zero-vector modes, where v is zero, so that no vector of an
    // earlier frame stays in this entry.
    instance->mbVectors[index] = v;
    for (uint32_t b = 0; b < 6; ++b) {
        instance->blockVectors[b] = v;
        instance->blockModes[b] = mode;
    }
}

// Done once per frame, before the first row. The running DC values are kept per plane and
// reference frame and start at 0, except those of the two chroma planes for REF_CURRENT, which
// start at 128.
void ResetAboveContexts(PB_INST* instance) {
    for (uint32_t i = 0; i < instance->blockCols + 8; ++i) ResetBlockContext(&instance->aboveCtxY[i]);
    for (uint32_t i = 0; i < instance->blockCols / 2 + 8; ++i) {
        ResetBlockContext(&instance->aboveCtxU[i]);
        ResetBlockContext(&instance->aboveCtxV[i]);
    }
    std::memset(instance->lastDcValues, 0, sizeof(instance->lastDcValues));
    instance->lastDcValues[1][REF_CURRENT] = instance->lastDcValues[2][REF_CURRENT] = 128;
}

// Done at the start of each row, so the first macroblock does not inherit from the end of the row
// above. Entries 0 and 1 are the two luma block rows, 2 and 3 the chroma planes.
void ResetLeftContexts(PB_INST* instance) {
    for (BLOCK_CONTEXT& left : instance->leftCtxs) ResetBlockContext(&left);
}

// Expects the residual of this block in residualBlock and the block's offset and stride already
// set. The two zero-vector modes read the reference at the block's own offset and skip
// PredictBlock; the other inter modes, four-vector included, build their prediction first.
void ReconstructBlock(PB_INST* instance, uint32_t block) {
    uint8_t* dest = instance->newFrame + instance->blockOffset;
    const uint32_t stride = instance->blockStride;
    switch (instance->mbMode) {
        case MB_INTER_ZERO:
            g_recon.writeInterBlock(instance->predictionBlock, dest, instance->lastFrame + instance->blockOffset,
                                    instance->residualBlock, stride);
            break;
        case MB_GOLDEN_ZERO:
            g_recon.writeInterBlock(instance->predictionBlock, dest, instance->goldenFrame + instance->blockOffset,
                                    instance->residualBlock, stride);
            break;
        case MB_INTRA:
            g_recon.writeIntraBlock(instance->predictionBlock, dest, instance->residualBlock, stride);
            break;
        default:
            PredictBlock(instance, instance->predictionBlock, block);
            g_recon.writePredictedBlock(instance->predictionBlock, instance->residualBlock, dest, stride);
            break;
    }
}

// Takes one block from tokens to pixels. plane, lastDc, aboveCtx, leftCtx, blockOffset and the
// strides must have been set by DecodeMacroblock for this very block.
void DecodeBlock(PB_INST* instance, uint32_t, uint32_t, uint32_t block) {
    int16_t* coefficients = instance->coeffBlocks + 64 * block;
    const uint32_t planeType = instance->plane == 0 ? 0 : 1;
    const uint8_t count =
        instance->useHuffman
            ? DecodeBlockTokensHuffman(instance, coefficients, planeType)
            : DecodeBlockTokens(instance, coefficients, planeType, instance->aboveCtx, instance->leftCtx);
    // Has to run before the contexts are overwritten below, as it predicts from the DC values of
    // the neighbours they still hold.
    PredictDc(instance, coefficients, instance->lastDc, instance->aboveCtx, instance->leftCtx);
    const uint16_t refFrame = kModeRefFrame[instance->mbMode % kMbModeCount];
    // Records the DC after prediction but before dequantisation, so it must precede the transform,
    // which is handed these coefficients to clear.
    instance->leftCtx->dc = instance->aboveCtx->dc = coefficients[0];
    instance->leftCtx->refFrame = instance->aboveCtx->refFrame = refFrame;
    const int16_t* dequant = block < 4 ? instance->quantizer->yDequant : instance->quantizer->uvDequant;
    TransformAndClearBlock(instance->idctByCount, coefficients, dequant, instance->residualBlock, count);
    ReconstructBlock(instance, block);
}

void DecodeMacroblock(PB_INST* instance, uint32_t row, uint32_t column) {
    if (instance->geometry.interlaced == 1) {
        // The coded probability is biased towards the choice of the macroblock to the left: 100
        // becomes 50 after an interlaced one and 100 + 78 = 178 after a progressive one. The first
        // visible column has no left neighbour and uses it unchanged.
        uint32_t p = instance->ilProb;
        if (column > kMbMargin) p = instance->ilMacroblock == 1 ? p - (p >> 1) : p + ((256 - p) >> 1);
        instance->ilMacroblock = DecodeBool(&instance->br, p);
    } else {
        instance->ilMacroblock = 0;
    }
    if (instance->frameType != 0)
        DecodeModeAndVectors(instance, row, column);
    else
        instance->mbMode = MB_INTRA;

    const uint32_t yStride = instance->geometry.yStride;
    const uint32_t uvStride = instance->geometry.uvStride;
    uint32_t rowStep;
    if (instance->ilMacroblock == 1) {
        // Interlaced luma: a doubled stride and a lower block pair that starts one line down make
        // blocks 0 and 1 cover the even lines and blocks 2 and 3 the odd ones. Chroma is laid out
        // the same way in both cases.
        instance->blockStride = 2 * yStride;
        rowStep = 1;
    } else {
        instance->blockStride = yStride;
        rowStep = 8;
    }
    instance->refStride = yStride;
    // Shift and mask split a luma vector into whole samples and quarters: 13 gives 3 and 1. Chroma
    // has half the resolution, so below the same vector splits into eighths: 1 and 5.
    instance->mvShift = 2;
    instance->mvMask = 3;
    instance->lastDc = instance->lastDcValues[0];
    instance->plane = 0;
    const uint32_t base = instance->yOffset + 16 * row * yStride + 16 * column;
    for (uint32_t b = 0; b < 4; ++b) {
        instance->blockOffset = base + (b >> 1) * rowStep * yStride + (b & 1) * 8;
        // Two above entries per macroblock and one left entry per block row. Blocks 2 and 3 reuse
        // the above entries that blocks 0 and 1 have just updated, and blocks 1 and 3 the left
        // entry of the block before them, so the blocks must be decoded in this order.
        instance->aboveCtx = &instance->aboveCtxY[2 * column + (b & 1)];
        instance->leftCtx = &instance->leftCtxs[b >> 1];
        DecodeBlock(instance, row, column, b);
    }
    instance->refStride = instance->blockStride = uvStride;
    instance->mvShift = 3;
    instance->mvMask = 7;
    for (uint32_t b = 4; b < 6; ++b) {
        instance->plane = b - 3;
        instance->lastDc = instance->lastDcValues[b - 3];
        instance->blockOffset = (b == 4 ? instance->uOffset : instance->vOffset) + 8 * row * uvStride + 8 * column;
        instance->aboveCtx = b == 4 ? &instance->aboveCtxU[column] : &instance->aboveCtxV[column];
        instance->leftCtx = &instance->leftCtxs[b - 2];
        DecodeBlock(instance, row, column, b);
    }
}

// The order matters: defaults are loaded before the updates that modify them, and the scan order
// and Huffman tables are built from the updated models. The run counters are cleared so that no
// run continues from the previous frame.
void ReadCoefficientModels(PB_INST* instance) {
    const bool key = instance->frameType == 0;
    if (key) LoadDefaultBands(instance);
    ReadCoefficientModelUpdates(instance, key);
    BuildScanToStorage(instance);
    if (instance->useHuffman) BuildHuffmanTables(instance);
    instance->dcZeroRun[0] = instance->dcZeroRun[1] = 0;
    instance->acEobRun[0] = instance->acEobRun[1] = 0;
}

// Reads the rest of a frame in stream order: mode and vector models (not on key frames),
// coefficient models, the interlace probability, then the macroblocks row by row.
void DecodeFrameMacroblocks(PB_INST* instance) {
    if (instance->frameType != 0) {
        ReadModeModelUpdates(instance);
        ReadVectorModelUpdates(instance);
        // The first macroblock has no predecessor, so it is decoded as if one with a zero vector
        // came before it. From there the previous mode carries on across row ends.
        instance->prevMbMode = MB_INTER_ZERO;
    } else {
        LoadDefaultModeAndVectorModels(instance);
        // Covers all mbCount entries, including the margin that the loops below do not visit but a
        // neighbour search may reach.
        std::memset(instance->mbModes, MB_INTRA, instance->mbCount);
    }
    ReadCoefficientModels(instance);
    if (instance->geometry.interlaced == 1) instance->ilProb = static_cast<uint8_t>(DecodeLiteral(&instance->br, 8));
    ResetAboveContexts(instance);
    // One clearing per frame suffices, because each block's coefficients are cleared again after
    // its transform.
    std::memset(instance->coeffBlocks, 0, 6 * 64 * sizeof(int16_t));
    // The margin is added on the left instead of subtracted from mbRows, as an unsigned
    // subtraction would wrap for a very small frame; this way the loop simply does not run.
    for (uint32_t row = kMbMargin; row + kMbMargin < instance->mbRows; ++row) {
        ResetLeftContexts(instance);
        for (uint32_t column = kMbMargin; column + kMbMargin < instance->mbCols; ++column)
            DecodeMacroblock(instance, row, column);
    }
}

}  // namespace Vp6
