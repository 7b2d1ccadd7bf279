#pragma once

// The frame-level syntax writer of VP6 frames for tests, fuzz seeds and the
// encoder: key and inter frames with interlace flags, macroblock modes and
// motion vectors, mode and vector model updates, golden refresh and the
// coefficient tokens on either coding path and partition layout. The writer
// keeps its own copy of what the decoder will hold (models, the mode and
// vector grid) across the frames of one stream, so a whole sequence is
// written by one FrameWriter in decoding order. It throws std::invalid_argument
// for syntax that cannot be coded (a vector delta beyond 255).

#include <cstdint>
#include <vector>

#include "tools/vp6enc/vp6writer.h"

namespace vp6test {

struct Vector {
    int16_t x = 0;
    int16_t y = 0;
    bool operator==(const Vector&) const = default;
};

// What one macroblock codes (key frames: only `interlaced`). For the delta modes `vector` is the vector
// wanted (the writer codes its difference to the predictor); for
// MB_INTER_FOUR `subModes` and `subVectors` give each luma block's.
struct MacroblockSyntax {
    uint32_t mode = 0;
    Vector vector;
    uint32_t subModes[4] = {0, 0, 0, 0};
    Vector subVectors[4];
    uint32_t interlaced = 0;
};

// Mode model updates of one inter frame, per context: a predefined set
// (-1: none) and deltas (repeat, freq per mode; all zero: none written).
struct ModeUpdates {
    int16_t set[3] = {-1, -1, -1};
    bool deltas[3] = {false, false, false};
    int16_t delta[3][10][2] = {};
};

// New vector probabilities per component, -1 for none (even values; 0 is
// written as literal 0, which the decoder reads as 1).
struct VectorUpdates {
    VectorUpdates();
    int16_t form[2];
    int16_t sign[2];
    int16_t shortTree[2][7];
    int16_t longBits[2][8];
};

struct FrameSyntax {
    FrameFields fields;  // keyFrame, sizes (key frames), layout and coding path
    ModelUpdates coefficients;
    ModeUpdates modes;       // inter frames
    VectorUpdates vectors;   // inter frames
    uint32_t ilProb = 128;   // interlaced streams
    std::vector<MacroblockSyntax> macroblocks;  // one per macroblock (key frames: may be empty)
    std::vector<CodedBlock> blocks;             // six per macroblock
};

// The decoder's grid as the writer predicts it: modes and vectors by picture
// macroblock, row by row.
struct ModeGrid {
    std::vector<uint8_t> modes;
    std::vector<Vector> vectors;
};

class FrameWriter {
public:
    // Writes one frame; key frames set the stream's size and layout.
    Bytes Write(const FrameSyntax& syntax);
    const ModeGrid& Grid() const { return m_grid; }
    uint32_t MbRows() const { return m_mbRows; }
    uint32_t MbCols() const { return m_mbCols; }

private:
    struct Candidates {
        Vector nearest, nearVector;
        uint32_t nearestIndex = 12;
        uint32_t context = 1;
    };
    Candidates Find(uint32_t row, uint32_t column, uint32_t refFrame) const;
    void WriteMacroblockHeader(BoolEncoder& encoder, const MacroblockSyntax& mb, uint32_t row, uint32_t column);
    void WriteVector(BoolEncoder& encoder, Vector wanted, Vector predictor);
    void WriteModeUpdates(BoolEncoder& encoder, const ModeUpdates& updates);
    void WriteVectorUpdates(BoolEncoder& encoder, const VectorUpdates& updates);

    CoeffModel m_coeff;
    uint8_t m_modeStats[3][20] = {};
    uint8_t m_repeatProb[3][10] = {};
    uint8_t m_treeProbs[3][10][9] = {};
    uint8_t m_mvForm[2] = {}, m_mvSign[2] = {}, m_mvShort[2][7] = {}, m_mvLong[2][8] = {};
    uint32_t m_mbRows = 0, m_mbCols = 0;
    uint32_t m_interlaced = 0, m_profile = 0, m_version = 6;
    uint32_t m_prevMode = 0;
    uint32_t m_ilMacroblock = 0;
    uint32_t m_ilProb = 128;
    // With the three-macroblock margin, as the decoder holds it.
    std::vector<uint8_t> m_modes;
    std::vector<Vector> m_vectors;
    ModeGrid m_grid;
};

// Seeded random macroblocks of all ten modes with vectors up to `reach`
// quarter pixels (deltas stay codable) and random interlace flags when
// `interlaced`.
std::vector<MacroblockSyntax> MakeMacroblocks(uint32_t mbRows, uint32_t mbCols, uint32_t seed, int32_t reach,
                                              bool interlaced);

// A stream as the frame fuzz target reads it: each frame behind its size
// as a 16-bit little-endian number (frames above 65535 bytes are cut).
Bytes JoinFrames(const std::vector<Bytes>& frames);

}  // namespace vp6test
