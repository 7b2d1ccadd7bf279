// The frame-level VP6 syntax writer: macroblock headers, models, whole frames.
#include "tools/vp6enc/vp6frames.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>

#include "videodecoder/vp6macroblock.h"
#include "videodecoder/vp6types.h"

namespace vp6test {

using namespace Vp6;

namespace {

// Writes whole VP6 frames from a FrameSyntax, keeping the probability models and the grid of modes
// and vectors from frame to frame as a decoder would. Write resets that state on a key frame,
// sends the model updates, then codes the macroblocks in raster order: WriteMacroblockHeader takes
// its contexts from Find, and the block tokens go through DcFlags or, for Huffman, follow after
// the first partition. Updates are applied to the writer's own models as they are coded, so frames
// must be written in order, starting with a key frame. MakeMacroblocks and JoinFrames are
// stand-alone helpers.
constexpr int32_t kNeighbourRows[12] = {-1, 0, -1, -1, -2, 0, -1, -2, -2, -1, -2, -2};
// Rows and columns pair up by index. Each pair points to a macroblock that comes earlier in raster
// order, so Find does not meet leftovers of the previous frame.
constexpr int32_t kNeighbourCols[12] = {0, -1, -1, 1, 0, -2, -2, -1, 1, 2, -2, 2};

// A negative update means no change and costs one flag. Otherwise seven bits carry half the value,
// so the kept probability is even, or 1 in place of 0: 129 sends 64 and keeps 128.
void WriteProbabilityUpdate(BoolEncoder& encoder, int16_t update, uint32_t updateProb, uint8_t* kept) {
    encoder.Encode(update >= 0, updateProb);
    if (update < 0) return;
    const uint32_t literal = static_cast<uint32_t>(update) / 2;
    encoder.EncodeLiteral(literal, 7);
    *kept = static_cast<uint8_t>(literal == 0 ? 1 : literal * 2);
}

// The inverse of the decoder's statistic delta; `delta` is rounded to what
// the code can carry (multiples of 4 up to 508).
int32_t WriteStatDelta(BoolEncoder& encoder, int32_t delta) {
    if (delta == 0) {
        encoder.Encode(0, 205);
        return 0;
    }
    encoder.Encode(1, 205);
    encoder.EncodeHalf(delta < 0 ? 1 : 0);
    // Rounds toward zero and caps at 127 * 4, the most that the seven bits of the default branch
    // can carry: -10 gives 8, 1000 gives 508.
    const int32_t magnitude = std::min(508, std::abs(delta) / 4 * 4);
    switch (magnitude) {
        case 8: encoder.Encode(0, 171); encoder.Encode(0, 83); break;
        case 4: encoder.Encode(0, 171); encoder.Encode(1, 83); break;
        case 12: encoder.Encode(1, 171); encoder.Encode(0, 199); encoder.Encode(1, 140); break;
        case 16: encoder.Encode(1, 171); encoder.Encode(0, 199); encoder.Encode(0, 140); encoder.Encode(1, 125); break;
        case 20:
        case 24:
            encoder.Encode(1, 171);
            encoder.Encode(0, 199);
            encoder.Encode(0, 140);
            encoder.Encode(0, 125);
            encoder.Encode(magnitude == 20 ? 1 : 0, 104);
            break;
        default:
            encoder.Encode(1, 171);
            encoder.Encode(1, 199);
            encoder.EncodeLiteral(static_cast<uint32_t>(magnitude / 4), 7);
            break;
    }
    // Returns what was really sent, so that the caller's statistics move exactly as the decoder's
    // do: -10 returns -8.
    return delta < 0 ? -magnitude : magnitude;
}

// Which context records a block of a macroblock uses.
uint32_t PlaneOf(uint32_t block) { return block < 4 ? 0 : block - 3; }
// Luma has two entries per macroblock column: block 3 in column 5 uses entry 11.
uint32_t AboveIndex(uint32_t column, uint32_t block) { return block < 4 ? 2 * column + (block & 1) : column; }
uint32_t LeftIndex(uint32_t block) { return block < 4 ? block >> 1 : block - 2; }

// The neighbours' non-zero DC flags of the bool path, as the decoder keeps them.
struct DcFlags {
    std::vector<uint8_t> above[3];
    uint8_t left[4] = {};
    explicit DcFlags(uint32_t mbCols)
        : above{std::vector<uint8_t>(2 * mbCols, 0), std::vector<uint8_t>(mbCols, 0), std::vector<uint8_t>(mbCols, 0)} {}
    // Clears the left side only; the flags above must last from one row to the next.
    void NewRow() { std::memset(left, 0, sizeof(left)); }
    void Write(BoolEncoder& encoder, const CoeffModel& model, uint32_t column, const CodedBlock* blocks) {
        for (uint32_t b = 0; b < 6; ++b) {
            uint8_t& up = above[PlaneOf(b)][AboveIndex(column, b)];
            uint8_t& side = left[LeftIndex(b)];
            // The context is 0, 1 or 2, the number of neighbours with a non-zero coded DC. Block 3
            // has block 1 above it and block 2 to its left, so both flags must be updated before
            // the next block is written.
            WriteBlockTokensBool(encoder, model, b < 4 ? 0 : 1, up + side, blocks[b].byScan);
            up = side = blocks[b].byScan[0] != 0 ? 1 : 0;
        }
    }
};

uint32_t RefOf(uint32_t mode) { return kModeRefFrame[mode % kMbModeCount]; }

// Codes a flag for "same mode as before" and, on a change, walks a binary tree whose nodes take
// their probabilities from p. MB_INTER_NEAR, for example, is 0, 1, 1 with p[0], p[1] and p[4]. The
// default case is the last leaf, 1, 1, 1, 1.
void WriteMode(BoolEncoder& encoder, uint32_t mode, uint32_t previous, const uint8_t* repeatProb,
               const uint8_t* p) {
    encoder.Encode(mode == previous ? 1 : 0, repeatProb[previous]);
    if (mode == previous) return;
    switch (mode) {
        case MB_INTER_ZERO: encoder.Encode(0, p[0]); encoder.Encode(0, p[1]); encoder.Encode(0, p[3]); break;
        case MB_INTER_DELTA: encoder.Encode(0, p[0]); encoder.Encode(0, p[1]); encoder.Encode(1, p[3]); break;
        case MB_INTER_NEAREST: encoder.Encode(0, p[0]); encoder.Encode(1, p[1]); encoder.Encode(0, p[4]); break;
        case MB_INTER_NEAR: encoder.Encode(0, p[0]); encoder.Encode(1, p[1]); encoder.Encode(1, p[4]); break;
        case MB_INTRA: encoder.Encode(1, p[0]); encoder.Encode(0, p[2]); encoder.Encode(0, p[5]); break;
        case MB_INTER_FOUR: encoder.Encode(1, p[0]); encoder.Encode(0, p[2]); encoder.Encode(1, p[5]); break;
        case MB_GOLDEN_ZERO:
            encoder.Encode(1, p[0]); encoder.Encode(1, p[2]); encoder.Encode(0, p[6]); encoder.Encode(0, p[7]);
            break;
        case MB_GOLDEN_DELTA:
            encoder.Encode(1, p[0]); encoder.Encode(1, p[2]); encoder.Encode(0, p[6]); encoder.Encode(1, p[7]);
            break;
        case MB_GOLDEN_NEAREST:
            encoder.Encode(1, p[0]); encoder.Encode(1, p[2]); encoder.Encode(1, p[6]); encoder.Encode(0, p[8]);
            break;
        default:
            encoder.Encode(1, p[0]); encoder.Encode(1, p[2]); encoder.Encode(1, p[6]); encoder.Encode(1, p[8]);
            break;
    }
}

}  // namespace

// Minus 1 marks a probability as unchanged, so a default object makes WriteVectorUpdates send only
// cleared flags. The counts 14 and 16 are 2 * 7 and 2 * 8.
VectorUpdates::VectorUpdates() {
    std::fill(std::begin(form), std::end(form), -1);
    std::fill(std::begin(sign), std::end(sign), -1);
    std::fill(&shortTree[0][0], &shortTree[0][0] + 14, -1);
    std::fill(&longBits[0][0], &longBits[0][0] + 16, -1);
}

FrameWriter::Candidates FrameWriter::Find(uint32_t row, uint32_t column, uint32_t refFrame) const {
    Candidates found;
    // The grid has a border of three macroblocks on each side, so offsets of up to two need no
    // edge checks. With 4 columns a row has 10 entries, and macroblock (0, 0) is at 3 * 10 + 3 =
    // 33. Border entries keep MB_INTRA from the key frame.
    const uint32_t cols = m_mbCols + 6;
    bool foundNear = false;
    for (uint32_t k = 0; k < 12; ++k) {
        const size_t m = (row + 3 + kNeighbourRows[k]) * cols + column + 3 + kNeighbourCols[k];
        if (RefOf(m_modes[m]) != refFrame) continue;
        const Vector v = m_vectors[m];
        if (v.x == 0 && v.y == 0) continue;
        // An index of 12, one past the last neighbour, stands for none found. Later vectors equal
        // to nearest are skipped, and the first different one ends the search.
        if (found.nearestIndex == 12) {
            found.nearest = v;
            found.nearestIndex = k;
        } else if (!(v == found.nearest)) {
            found.nearVector = v;
            foundNear = true;
            break;
        }
    }
    // Context 0 means two different vectors were found, 2 only one, and 1 none.
    found.context = found.nearestIndex == 12 ? 1 : (foundNear ? 0 : 2);
    return found;
}

void FrameWriter::WriteVector(BoolEncoder& encoder, Vector wanted, Vector predictor) {
    const int32_t deltas[2] = {wanted.x - predictor.x, wanted.y - predictor.y};
    for (uint32_t i = 0; i < 2; ++i) {
        const int32_t d = deltas[i];
        const uint32_t a = static_cast<uint32_t>(std::abs(d));
        // The long form below carries eight bits of magnitude, hence the limit.
        if (a > 255) throw std::invalid_argument("a vector delta beyond 255 quarter pixels");
        if (a >= 8) {
            encoder.Encode(1, m_mvForm[i]);
            const uint8_t* l = m_mvLong[i];
            for (uint32_t b = 0; b < 3; ++b) encoder.Encode((a >> b) & 1, l[b]);
            for (uint32_t b = 7; b >= 4; --b) encoder.Encode((a >> b) & 1, l[b]);
            // When bits 4 to 7 are all zero, bit 3 must be set, as a is at least 8 here, so it is
            // not sent. For a = 10 it is implied; for a = 20 it is sent as 0.
            if (a & 0xF0) encoder.Encode((a >> 3) & 1, l[3]);
        } else {
            encoder.Encode(0, m_mvForm[i]);
            const uint8_t* s = m_mvShort[i];
            // For a = 5 this sends 1 with s[0], 0 with s[4], then the low bit 1 with s[5].
            encoder.Encode(a >= 4, s[0]);
            if (a < 4) {
                encoder.Encode(a >= 2, s[1]);
                encoder.Encode(a & 1, a >= 2 ? s[3] : s[2]);
            } else {
                encoder.Encode(a >= 6, s[4]);
                encoder.Encode(a & 1, a >= 6 ? s[6] : s[5]);
            }
        }
        if (a != 0) encoder.Encode(d < 0 ? 1 : 0, m_mvSign[i]);
    }
}

void FrameWriter::WriteMacroblockHeader(BoolEncoder& encoder, const MacroblockSyntax& mb, uint32_t row,
                                        uint32_t column) {
    const size_t index = (row + 3) * size_t{m_mbCols + 6} + column + 3;
    // The mode context comes from the REF_LAST neighbours even when the macroblock itself uses the
    // golden frame.
    const Candidates last = Find(row, column, REF_LAST);
    WriteMode(encoder, mb.mode, m_prevMode, m_repeatProb[last.context], m_treeProbs[last.context][m_prevMode]);
    m_prevMode = mb.mode;
    // Only the macroblocks directly above and directly left, indexes 0 and 1, may predict a
    // vector; a nearest found further away leaves the predictor zero.
    const Vector lastPredictor = last.nearestIndex < 2 ? last.nearest : Vector{};
    Vector v;
    if (mb.mode == MB_INTER_FOUR) {
        for (uint32_t b = 0; b < 4; ++b) {
            // Zero is code 0, and modes numbered 2 to 4 are codes 1 to 3. All four modes go out
            // before the first vector.
            const uint32_t code = mb.subModes[b] == MB_INTER_ZERO ? 0 : mb.subModes[b] - 1;
            encoder.EncodeHalf(code >> 1);
            encoder.EncodeHalf(code & 1);
        }
        // Each block overwrites v, so the fourth block's vector is what the grid keeps for later
        // neighbours.
        for (uint32_t b = 0; b < 4; ++b) {
            switch (mb.subModes[b]) {
                case MB_INTER_NEAREST: v = last.nearest; break;
                case MB_INTER_NEAR: v = last.nearVector; break;
                case MB_INTER_DELTA:
                    WriteVector(encoder, mb.subVectors[b], lastPredictor);
                    v = mb.subVectors[b];
                    break;
                default: v = Vector{}; break;
            }
        }
    } else {
        switch (mb.mode) {
            case MB_INTER_DELTA: WriteVector(encoder, mb.vector, lastPredictor); v = mb.vector; break;
            case MB_INTER_NEAREST: v = last.nearest; break;
            case MB_INTER_NEAR: v = last.nearVector; break;
            case MB_GOLDEN_DELTA: {
                const Candidates golden = Find(row, column, REF_GOLDEN);
                WriteVector(encoder, mb.vector, golden.nearestIndex < 2 ? golden.nearest : Vector{});
                v = mb.vector;
                break;
            }
            case MB_GOLDEN_NEAREST: v = Find(row, column, REF_GOLDEN).nearest; break;
            case MB_GOLDEN_NEAR: v = Find(row, column, REF_GOLDEN).nearVector; break;
            default: v = Vector{}; break;
        }
    }
    m_modes[index] = static_cast<uint8_t>(mb.mode);
    m_vectors[index] = v;
}

void FrameWriter::WriteModeUpdates(BoolEncoder& encoder, const ModeUpdates& updates) {
    for (uint32_t c = 0; c < 3; ++c) {
        uint8_t* stats = m_modeStats[c];
        encoder.Encode(updates.set[c] >= 0, 174);
        if (updates.set[c] >= 0) {
            const uint32_t set = static_cast<uint32_t>(updates.set[c]) & 15;
            encoder.EncodeLiteral(set, 4);
            for (uint32_t t = 0; t < 10; ++t) {
                // The upper half of stats holds the repeat value of each mode and the lower half
                // its other one, while the table pairs them by mode, repeat first.
                stats[10 + t] = kPredefinedModeStats[c][set][t][0];
                stats[t] = kPredefinedModeStats[c][set][t][1];
            }
        }
        encoder.Encode(updates.deltas[c], 254);
        if (!updates.deltas[c]) continue;
        // Deltas apply on top of a set chosen above, and clamping keeps the sums in a byte: 250 +
        // 8 gives 255.
        for (uint32_t t = 0; t < 10; ++t) {
            const int32_t repeat = stats[10 + t] + WriteStatDelta(encoder, updates.delta[c][t][0]);
            stats[10 + t] = static_cast<uint8_t>(std::clamp(repeat, 0, 255));
            const int32_t freq = stats[t] + WriteStatDelta(encoder, updates.delta[c][t][1]);
            stats[t] = static_cast<uint8_t>(std::clamp(freq, 0, 255));
        }
    }
    // Runs on every inter frame, even without updates, because a key frame resets only the
    // statistics and leaves the probabilities to be derived here.
    BuildModeProbabilities(m_modeStats, m_repeatProb, m_treeProbs);
}

// Sends form and sign for x and y, then both short trees, then both sets of long bits. In each
// kMvUpdateProbs row these take entries 0, 1, 2 to 8 and 9 to 16. Changes last until the next key
// frame.
void FrameWriter::WriteVectorUpdates(BoolEncoder& encoder, const VectorUpdates& updates) {
    for (uint32_t i = 0; i < 2; ++i) {
        WriteProbabilityUpdate(encoder, updates.form[i], kMvUpdateProbs[i][0], &m_mvForm[i]);
        WriteProbabilityUpdate(encoder, updates.sign[i], kMvUpdateProbs[i][1], &m_mvSign[i]);
    }
    for (uint32_t i = 0; i < 2; ++i)
        for (uint32_t j = 0; j < 7; ++j)
            WriteProbabilityUpdate(encoder, updates.shortTree[i][j], kMvUpdateProbs[i][2 + j], &m_mvShort[i][j]);
    for (uint32_t i = 0; i < 2; ++i)
        for (uint32_t j = 0; j < 8; ++j)
            WriteProbabilityUpdate(encoder, updates.longBits[i][j], kMvUpdateProbs[i][9 + j], &m_mvLong[i][j]);
}

Bytes FrameWriter::Write(const FrameSyntax& syntax) {
    FrameFields fields = syntax.fields;
    const bool key = fields.keyFrame;
    if (key) {
        m_mbRows = fields.mbRows;
        m_mbCols = fields.mbCols;
        m_interlaced = fields.interlaced;
        m_profile = fields.profile;
        m_version = fields.version;
        StartKeyFrameModel(&m_coeff, m_interlaced != 0);
        std::memcpy(m_modeStats, kDefaultModeStats, sizeof(m_modeStats));
        std::memcpy(m_mvForm, kDefaultMvFormProb, sizeof(m_mvForm));
        std::memcpy(m_mvSign, kDefaultMvSignProb, sizeof(m_mvSign));
        std::memcpy(m_mvShort, kDefaultMvShortProbs, sizeof(m_mvShort));
        std::memcpy(m_mvLong, kDefaultMvLongBitProbs, sizeof(m_mvLong));
        const size_t count = size_t{m_mbRows + 6} * (m_mbCols + 6);
        m_modes.assign(count, MB_INTRA);
        m_vectors.assign(count, Vector{});
    } else {
        // An inter frame inherits profile and interlacing from the last key frame, whatever its
        // own fields say.
        fields.profile = m_profile;
        fields.interlaced = m_interlaced;
        m_prevMode = MB_INTER_ZERO;
    }
    const size_t mbCount = size_t{m_mbRows} * m_mbCols;
    // Macroblocks may be absent on a key frame, which codes no headers and reads only their
    // interlaced flags.
    if (syntax.blocks.size() != 6 * mbCount || (!key && syntax.macroblocks.size() != mbCount) ||
        (key && !syntax.macroblocks.empty() && syntax.macroblocks.size() != mbCount))
        throw std::invalid_argument("the frame's macroblocks or blocks do not match its size");

    const bool split = HasSecondPartition(fields);
    BoolEncoder tokens;
    BitWriter huffman;
    DcFlags flags(m_mbCols);
    auto firstPartition = [&](BoolEncoder& encoder) {
        // Updates come before the macroblocks, since headers and tokens are coded with the models
        // they leave behind.
        if (!key) {
            WriteModeUpdates(encoder, syntax.modes);
            WriteVectorUpdates(encoder, syntax.vectors);
        }
        WriteModelUpdates(encoder, syntax.coefficients, key, &m_coeff);
        if (m_interlaced == 1) {
            m_ilProb = syntax.ilProb;
            encoder.EncodeLiteral(m_ilProb, 8);
        }
        // With a second partition the bool tokens gather in their own encoder; otherwise each
        // macroblock's tokens directly follow its header.
        BoolEncoder& blockEncoder = split ? tokens : encoder;
        for (uint32_t row = 0; row < m_mbRows; ++row) {
            flags.NewRow();
            for (uint32_t column = 0; column < m_mbCols; ++column) {
                const size_t k = size_t{row} * m_mbCols + column;
                if (m_interlaced == 1) {
                    uint32_t p = m_ilProb;
                    // The flag to the left shifts the probability, starting from m_ilProb each
                    // time: 128 becomes 64 after an interlaced macroblock and 192 after any other.
                    // The first column uses it unchanged.
                    if (column > 0) p = m_ilMacroblock == 1 ? p - (p >> 1) : p + ((256 - p) >> 1);
                    m_ilMacroblock = syntax.macroblocks.empty() ? 0 : syntax.macroblocks[k].interlaced;
                    encoder.Encode(m_ilMacroblock, p);
                }
                if (!key) WriteMacroblockHeader(encoder, syntax.macroblocks[k], row, column);
                if (!fields.useHuffman) flags.Write(blockEncoder, m_coeff, column, &syntax.blocks[6 * k]);
            }
        }
    };
    // Huffman codes follow the model after this frame's updates: build the
    // bits once the first partition is written.
    Bytes frame = WriteFrame(fields, firstPartition, Bytes{});
    if (split) {
        if (fields.useHuffman) WriteBlocksHuffman(huffman, BuildHuffmanCodes(m_coeff), syntax.blocks);
        const Bytes tail = fields.useHuffman ? huffman.Finish() : tokens.Finish();
        frame.insert(frame.end(), tail.begin(), tail.end());
    }
    // Copied without the border, so entry row * m_mbCols + column is the macroblock itself.
    m_grid.modes.resize(mbCount);
    m_grid.vectors.resize(mbCount);
    for (uint32_t row = 0; row < m_mbRows; ++row)
        for (uint32_t column = 0; column < m_mbCols; ++column) {
            const size_t index = (row + 3) * size_t{m_mbCols + 6} + column + 3;
            m_grid.modes[size_t{row} * m_mbCols + column] = m_modes[index];
            m_grid.vectors[size_t{row} * m_mbCols + column] = m_vectors[index];
        }
    return frame;
}

std::vector<MacroblockSyntax> MakeMacroblocks(uint32_t mbRows, uint32_t mbCols, uint32_t seed, int32_t reach,
                                              bool interlaced) {
    std::mt19937 random(seed);
    // Values run from -reach to reach: 3 gives random() % 7 - 3. Two of them differ by at most 2 *
    // reach, so a reach of up to 127 stays within WriteVector's limit of 255.
    auto component = [&] { return static_cast<int16_t>(static_cast<int32_t>(random() % (2 * reach + 1)) - reach); };
    std::vector<MacroblockSyntax> macroblocks(size_t{mbRows} * mbCols);
    for (MacroblockSyntax& mb : macroblocks) {
        mb.mode = random() % kMbModeCount;
        // Braces evaluate from left to right, so x is drawn before y and a seed gives a repeatable
        // list.
        mb.vector = {component(), component()};
        for (uint32_t b = 0; b < 4; ++b) {
            const uint32_t code = random() % 4;
            mb.subModes[b] = code == 0 ? MB_INTER_ZERO : code + 1;
            mb.subVectors[b] = {component(), component()};
        }
        mb.interlaced = interlaced ? random() % 2 : 0;
    }
    return macroblocks;
}

Bytes JoinFrames(const std::vector<Bytes>& frames) {
    Bytes out;
    for (const Bytes& frame : frames) {
        // The size field has 16 bits, so a longer frame is cut to 65535 bytes and the prefix still
        // matches what follows. A frame of 300 bytes begins with 2C 01.
        const size_t size = std::min<size_t>(frame.size(), 0xFFFF);
        out.push_back(static_cast<uint8_t>(size & 0xFF));
        out.push_back(static_cast<uint8_t>(size >> 8));
        out.insert(out.end(), frame.begin(), frame.begin() + static_cast<ptrdiff_t>(size));
    }
    return out;
}

}  // namespace vp6test
