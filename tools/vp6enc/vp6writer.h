#pragma once

// Writers of VP6 frame data for the encoder, the decoder's tests, fuzz seeds
// and benchmarks: the bool encoder (the inverse of the decoder's bool reads),
// an MSB-first bit writer for raw header and Huffman bits, frame headers,
// coefficient model updates and block tokens on both coding paths. They share
// with the decoder only its constant tables and the pure functions that the
// tests pin to known numbers (tree building, weights, DC context factors).

#include <cstdint>
#include <functional>
#include <vector>

namespace vp6test {

using Bytes = std::vector<uint8_t>;

class BoolEncoder {
public:
    // One bool whose probability of being 0 is p / 256.
    void Encode(uint32_t bit, uint32_t p);
    // One bool at probability one half: split (range + 1) >> 1, one shift.
    void EncodeHalf(uint32_t bit);
    // n half bits, most significant first.
    void EncodeLiteral(uint32_t value, uint32_t n);
    // Flushes and returns the partition's bytes.
    Bytes Finish();

private:
    void Shift(uint32_t count);
    void AddCarry();

    uint32_t m_low = 0;
    uint32_t m_range = 255;
    int32_t m_count = -24;
    Bytes m_bytes;
};

// Bits most significant first, packed into bytes.
class BitWriter {
public:
    void Put(uint32_t value, uint32_t n);
    Bytes Finish() const;
    size_t BitCount() const { return m_bits; }

private:
    Bytes m_bytes;
    size_t m_bits = 0;
};

// The coefficient model as the decoder will hold it after the updates.
struct CoeffModel {
    uint8_t dcNodeProbs[2][11] = {};
    uint8_t acNodeProbs[2][3][6][11] = {};
    uint8_t runProbs[2][14] = {};
    uint8_t dcContextProbs[2][3][5] = {};
    uint8_t coeffBands[64] = {};
};

// Updates to write; -1 leaves a node alone. New values are even (literal x 2),
// 0 is written as literal 0 (the decoder reads 1).
struct ModelUpdates {
    ModelUpdates();
    int16_t dc[2][11];
    int16_t ac[3][2][6][11];  // [class][plane type][band][node]
    int16_t run[2][14];
    bool scanUpdate = false;
    int16_t bands[64];
};

// Key frames load the defaults of the scan type first.
void StartKeyFrameModel(CoeffModel* model, bool interlaced);
void WriteModelUpdates(BoolEncoder& encoder, const ModelUpdates& updates, bool keyFrame, CoeffModel* model);

struct FrameFields {
    bool keyFrame = true;
    uint32_t q = 0;
    uint32_t multiStream = 0;
    uint32_t version = 6;
    uint32_t profile = 0;
    uint32_t interlaced = 0;
    uint32_t mbRows = 1, mbCols = 1, displayMbRows = 1, displayMbCols = 1;
    uint32_t scalingMode = 0;
    uint32_t filterMode = 0;  // profile != 0, key frames: 0, 1 or 2
    uint32_t varianceThreshold = 0;  // 5 bits
    uint32_t maxVectorLengthBits = 0;  // 3 bits
    uint32_t refreshGolden = 0;  // inter frames
    uint32_t deblockFlags = 0;  // inter frames, profile != 0: 0, 2 or 3
    uint32_t useHuffman = 0;
};

inline bool HasSecondPartition(const FrameFields& f) { return f.multiStream != 0 || f.profile == 0; }

// The header, then `firstPartition` continues the bool partition (model
// updates, tokens when there is no second partition), then `second` is
// appended when the layout has a second partition.
Bytes WriteFrame(const FrameFields& fields, const std::function<void(BoolEncoder&)>& firstPartition,
                 const Bytes& second);

// A token's magnitude class: the token that codes a magnitude of 1..2114.
uint32_t TokenForMagnitude(uint32_t magnitude);

// One block on the bool path: `byScan` holds the coefficients by scan index,
// `dcContext` the neighbours' non-zero DC count (0..2). Returns the scan index
// at which the end token was written, or 64.
uint32_t WriteBlockTokensBool(BoolEncoder& encoder, const CoeffModel& model, uint32_t planeType,
                              uint32_t dcContext, const int16_t* byScan);

struct CodedBlock {
    uint32_t planeType = 0;
    int16_t byScan[64] = {};
};

// The Huffman codes of the model's trees (built by the decoder's own tree rule).
struct HuffmanCodes {
    struct Code {
        uint32_t bits = 0;
        uint32_t length = 0;
    };
    Code dc[2][12];
    Code ac[3][2][6][12];
    Code run[2][9];
};
HuffmanCodes BuildHuffmanCodes(const CoeffModel& model);

// Blocks in decoding order on the Huffman path, with runs of zero-DC blocks
// and of blocks without AC coefficients folded as the decoder reads them.
void WriteBlocksHuffman(BitWriter& writer, const HuffmanCodes& codes, const std::vector<CodedBlock>& blocks);

}  // namespace vp6test
