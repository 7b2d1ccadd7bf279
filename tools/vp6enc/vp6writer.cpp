// Writers of VP6 frame data: bool and bit encoders, headers, model updates
// and block tokens on the bool and Huffman paths.
#include "tools/vp6enc/vp6writer.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "videodecoder/vp6coeff.h"
#include "videodecoder/vp6huffman.h"

namespace vp6test {

using namespace Vp6;

// A carry out of m_low belongs to bytes already stored. It turns trailing 0xFF bytes into 0 and
// adds one to the byte before them: 12 FF FF becomes 13 00 00.
void BoolEncoder::AddCarry() {
    size_t x = m_bytes.size();
    while (x > 0 && m_bytes[x - 1] == 0xFF) m_bytes[--x] = 0;
    if (x > 0) ++m_bytes[x - 1];
}

// m_count runs up from a negative value to 0, the point where m_low has a whole byte ready. With
// m_count at -3 and a shift of 5, offset is 3: three shifts complete the byte, the other two are
// applied to what stays in m_low, and m_count ends at 2 - 8 = -6.
void BoolEncoder::Shift(uint32_t shift) {
    m_range <<= shift;
    m_count += static_cast<int32_t>(shift);
    if (m_count >= 0) {
        const int32_t offset = static_cast<int32_t>(shift) - m_count;
        // The bit tested lies just above the byte about to be stored, so the carry must be added
        // before push_back; afterwards it would land in the wrong byte.
        if ((uint64_t{m_low} << (offset - 1)) & 0x80000000u) AddCarry();
        m_bytes.push_back(static_cast<uint8_t>(m_low >> (24 - offset)));
        m_low = static_cast<uint32_t>(uint64_t{m_low} << offset) & 0xFFFFFF;
        shift = static_cast<uint32_t>(m_count);
        m_count -= 8;
    }
    m_low = static_cast<uint32_t>(uint64_t{m_low} << shift);
}

// A 0 takes the lower part of the range, a 1 the upper. At range 255 and p 128 the split is 1 +
// (254 * 128 >> 8) = 128. p must stay below 256: at 256 the split equals the range, and a 1 would
// leave range 0, for which __builtin_clz is undefined.
void BoolEncoder::Encode(uint32_t bit, uint32_t p) {
    const uint32_t split = 1 + (((m_range - 1) * p) >> 8);
    if (bit) {
        m_low += split;
        m_range -= split;
    } else {
        m_range = split;
    }
    // Shifts until the range's top bit is bit 7 again, so 127 becomes 254 with one shift and 128
    // needs none.
    Shift(static_cast<uint32_t>(__builtin_clz(m_range)) - 24);
}

// Not interchangeable with Encode(bit, 128): a 0 at range 255 gives 128 in both, but here it is
// still shifted once, to 256. Encode accepts that range, as either outcome brings it back to 255
// or less.
void BoolEncoder::EncodeHalf(uint32_t bit) {
    const uint32_t split = (m_range + 1) >> 1;
    if (bit) {
        m_low += split;
        m_range -= split;
    } else {
        m_range = split;
    }
    Shift(1);
}

void BoolEncoder::EncodeLiteral(uint32_t value, uint32_t n) {
    for (uint32_t i = n; i-- > 0;) EncodeHalf((value >> i) & 1);
}

Bytes BoolEncoder::Finish() {
    // The padding moves the pending bits of m_low into m_bytes. It changes the encoder's state, so
    // a second call would append more bytes.
    for (int i = 0; i < 32; ++i) Encode(0, 128);
    return m_bytes;
}

void BitWriter::Put(uint32_t value, uint32_t n) {
    for (uint32_t i = n; i-- > 0;) {
        // A new byte starts at zero, which leaves the unused low bits of the last byte clear: 5 in
        // 3 bits on an empty writer gives 0xA0.
        if (m_bits % 8 == 0) m_bytes.push_back(0);
        if ((value >> i) & 1) m_bytes.back() |= static_cast<uint8_t>(0x80 >> (m_bits % 8));
        ++m_bits;
    }
}

Bytes BitWriter::Finish() const { return m_bytes; }

ModelUpdates::ModelUpdates() {
    // Filling both bytes of an int16_t with 0xFF gives -1, the mark for no update.
    std::memset(dc, 0xFF, sizeof(dc));
    std::memset(ac, 0xFF, sizeof(ac));
    std::memset(run, 0xFF, sizeof(run));
    std::memset(bands, 0xFF, sizeof(bands));
}

// Sets only the bands; the probabilities get their key frame values in WriteModelUpdates. Call it
// before that function, or it would overwrite the band updates made there.
void StartKeyFrameModel(CoeffModel* model, bool interlaced) {
    std::memcpy(model->coeffBands, interlaced ? kDefaultBandsInterlaced : kDefaultBandsProgressive, 64);
}

namespace {

// Writes one optional new probability; returns the value the decoder keeps.
bool WriteOptional(BoolEncoder& encoder, int16_t update, uint32_t updateProb, uint8_t* kept) {
    encoder.Encode(update >= 0, updateProb);
    // The return value tells only whether an update was written; without one, *kept stays as it
    // was.
    if (update < 0) return false;
    // Seven bits carry half the probability, so an odd value loses its low bit: 201 is sent as 100
    // and kept as 200. Both 0 and 1 are sent as 0 and kept as 1.
    const uint32_t literal = static_cast<uint32_t>(update) / 2;
    encoder.EncodeLiteral(literal, 7);
    *kept = static_cast<uint8_t>(literal == 0 ? 1 : literal * 2);
    return true;
}

// Nodes 2 to 4 come from `first` and nodes 5 to 10 from `rest`, because DC has context-adjusted
// probabilities for its first five nodes only. AC passes the same array twice. The caller has
// already coded that the value is not zero.
void WriteMagnitude(BoolEncoder& encoder, const uint8_t* first, const uint8_t* rest, uint32_t magnitude) {
    encoder.Encode(magnitude != 1, first[2]);
    if (magnitude == 1) return;
    encoder.Encode(magnitude > 4, first[3]);
    if (magnitude <= 4) {
        encoder.Encode(magnitude != 2, first[4]);
        if (magnitude != 2) encoder.Encode(magnitude - 3, rest[5]);
        return;
    }
    // Nodes 6 and 8 choose a pair of range tokens and one more node the token within it. Magnitude
    // 12 is in TOKEN_RANGE3, so it writes 1, 0, 0. The subtractions rely on the tokens of a pair
    // being consecutive.
    const uint32_t token = TokenForMagnitude(magnitude);
    if (token <= TOKEN_RANGE2) {
        encoder.Encode(0, rest[6]);
        encoder.Encode(token - TOKEN_RANGE1, rest[7]);
    } else if (token <= TOKEN_RANGE4) {
        encoder.Encode(1, rest[6]);
        encoder.Encode(0, rest[8]);
        encoder.Encode(token - TOKEN_RANGE3, rest[9]);
    } else {
        encoder.Encode(1, rest[6]);
        encoder.Encode(1, rest[8]);
        encoder.Encode(token - TOKEN_RANGE5, rest[10]);
    }
    // The distance from the token's base follows, highest bit first, each bit with its own
    // probability.
    const uint32_t extra = magnitude - kTokenBase[token];
    const uint32_t bits = kTokenExtraBits[token];
    for (uint32_t b = 0; b < bits; ++b)
        encoder.Encode((extra >> (bits - 1 - b)) & 1, kTokenExtraProbs[token - TOKEN_RANGE1][b]);
}

void WriteZeroRun(BoolEncoder& encoder, const uint8_t* r, uint32_t run) {
    if (run <= 4) {
        encoder.Encode(0, r[0]);
        encoder.Encode(run >= 3, r[1]);
        if (run <= 2)
            encoder.Encode(run - 1, r[2]);
        else
            encoder.Encode(run - 3, r[3]);
        return;
    }
    encoder.Encode(1, r[0]);
    encoder.Encode(run >= 9, r[4]);
    if (run >= 9) {
        // These bits go lowest first, unlike the Huffman path. A run of 20 sends 11 as 1, 1, 0, 1,
        // 0, 0.
        for (uint32_t b = 0; b < 6; ++b) encoder.Encode(((run - 9) >> b) & 1, r[8 + b]);
        return;
    }
    encoder.Encode(run >= 7, r[5]);
    if (run <= 6)
        encoder.Encode(run - 5, r[6]);
    else
        encoder.Encode(run - 7, r[7]);
}

// The search starts at 1, so 0 means the block has no AC coefficients, whatever its DC is.
uint32_t LastNonZero(const int16_t* byScan) {
    uint32_t last = 0;
    for (uint32_t i = 1; i < 64; ++i)
        if (byScan[i] != 0) last = i;
    return last;
}

uint32_t ZerosFrom(const int16_t* byScan, uint32_t i) {
    uint32_t run = 0;
    while (i + run < 64 && byScan[i + run] == 0) ++run;
    return run;
}

// Gives bands 0 to 3 only, so the Huffman path leaves the codes of bands 4 and 5 unused. The bool
// path chooses its band with AcBand instead.
uint32_t HuffBand(uint32_t i) { return i <= 1 ? 0 : (i <= 4 ? 1 : (i <= 10 ? 2 : 3)); }

void PutCode(BitWriter& writer, const HuffmanCodes::Code& code) { writer.Put(code.bits, code.length); }

// Writes token, extra bits, then sign, for a non-zero value. tokenClass selects the tree for the
// next coefficient: 1 after a value of 1 or -1, 2 after a larger one.
void PutValue(BitWriter& writer, const HuffmanCodes::Code* tree, int16_t value, uint32_t* tokenClass) {
    const uint32_t magnitude = static_cast<uint32_t>(std::abs(value));
    const uint32_t token = TokenForMagnitude(magnitude);
    PutCode(writer, tree[token]);
    if (kTokenExtraBits[token] != 0) writer.Put(magnitude - kTokenBase[token], kTokenExtraBits[token]);
    writer.Put(value < 0 ? 1 : 0, 1);
    *tokenClass = magnitude == 1 ? 1 : 2;
}

// Takes lengths from 1 in four groups of growing code size. Length 8 is written as 11, 0, 01.
void PutBlockRun(BitWriter& writer, uint32_t length) {
    if (length <= 2) {
        writer.Put(length - 1, 2);
    } else if (length <= 6) {
        writer.Put(2, 2);
        writer.Put(length - 3, 2);
    } else if (length <= 10) {
        writer.Put(3, 2);
        writer.Put(0, 1);
        writer.Put(length - 7, 2);
    } else {
        writer.Put(3, 2);
        writer.Put(1, 1);
        writer.Put(length - 11, 6);
    }
}

// The longest form of PutBlockRun adds six bits to 11, so 11 + 63 = 74 is its limit.
constexpr uint32_t kMaxBlockRun = 74;

// 1 + how many of the following blocks of the same plane type meet `test`.
template <class Test>
uint32_t RunLength(const std::vector<CodedBlock>& blocks, size_t from, Test test) {
    uint32_t length = 1;
    const uint32_t t = blocks[from].planeType;
    for (size_t k = from + 1; k < blocks.size() && length < kMaxBlockRun; ++k) {
        // A block of the other plane type neither counts nor ends the run, so a run can continue
        // across macroblocks.
        if (blocks[k].planeType != t) continue;
        if (!test(blocks[k])) break;
        ++length;
    }
    return length;
}

// Walks the tree depth first from node 0. An odd word is a leaf with its symbol in the bits above
// the lowest; an even word names another node. Going left appends a 0 to the code, going right a
// 1.
void CodesOfTree(const HUFF_NODE* tree, HuffmanCodes::Code* codes) {
    struct Pending {
        uint32_t word, bits, length;
    };
    // Expanding a node adds one entry net, so a tree of 11 nodes needs at most 12.
    Pending stack[32];
    int top = 0;
    stack[top++] = {0, 0, 0};
    while (top > 0) {
        const Pending p = stack[--top];
        if (p.word & 1) {
            codes[(p.word >> 1) & 0x7F] = {p.bits, p.length};
            continue;
        }
        const HUFF_NODE& node = tree[(p.word >> 1) & 0x7F];
        stack[top++] = {node.left, p.bits << 1, p.length + 1};
        stack[top++] = {node.right, (p.bits << 1) | 1, p.length + 1};
    }
}

}  // namespace

void WriteModelUpdates(BoolEncoder& encoder, const ModelUpdates& updates, bool keyFrame, CoeffModel* model) {
    // On key frames a node without an update takes the value last written for the same node
    // number, or 128 at the start. If only dc[0][3] is set to 200, node 3 becomes 200 in both DC
    // sets and throughout the AC sets. Inter frames keep the old model value instead.
    uint8_t carried[11];
    std::memset(carried, 128, sizeof(carried));
    for (uint32_t t = 0; t < 2; ++t)
        for (uint32_t j = 0; j < 11; ++j) {
            if (WriteOptional(encoder, updates.dc[t][j], kDcUpdateProbs[t][j], &carried[j]))
                model->dcNodeProbs[t][j] = carried[j];
            else if (keyFrame)
                model->dcNodeProbs[t][j] = carried[j];
        }
    // The defaults must be in place before the run updates below, which replace single entries.
    if (keyFrame) std::memcpy(model->runProbs, kDefaultRunProbs, sizeof(model->runProbs));
    encoder.Encode(updates.scanUpdate ? 1 : 0, 128);
    // Position 0 has no band update, and a band must fit four bits.
    if (updates.scanUpdate)
        for (uint32_t q = 1; q < 64; ++q) {
            encoder.Encode(updates.bands[q] >= 0, kBandUpdateProbs[q]);
            if (updates.bands[q] >= 0) {
                encoder.EncodeLiteral(static_cast<uint32_t>(updates.bands[q]), 4);
                model->coeffBands[q] = static_cast<uint8_t>(updates.bands[q]);
            }
        }
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t j = 0; j < 14; ++j) WriteOptional(encoder, updates.run[r][j], kRunUpdateProbs[r][j], &model->runProbs[r][j]);
    // The stream goes by class, then plane type, while the model is indexed by plane type first.
    // `carried` continues from the DC loop without a reset.
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t t = 0; t < 2; ++t)
            for (uint32_t b = 0; b < 6; ++b)
                for (uint32_t j = 0; j < 11; ++j) {
                    if (WriteOptional(encoder, updates.ac[c][t][b][j], kAcUpdateProbs[c][t][b][j], &carried[j]))
                        model->acNodeProbs[t][c][b][j] = carried[j];
                    else if (keyFrame)
                        model->acNodeProbs[t][c][b][j] = carried[j];
                }
    // Derived from the final DC probabilities, so this has to follow the DC updates;
    // WriteBlockTokensBool reads these for nodes 0 to 4.
    for (uint32_t t = 0; t < 2; ++t)
        for (uint32_t k = 0; k < 3; ++k)
            for (uint32_t j = 0; j < 5; ++j)
                model->dcContextProbs[t][k][j] = DcContextProbability(model->dcNodeProbs[t][j], j, k);
}

// The bool partition is finished before the raw header is written, although it comes after it in
// the frame, because the header holds an offset that depends on its length.
Bytes WriteFrame(const FrameFields& f, const std::function<void(BoolEncoder&)>& firstPartition, const Bytes& second) {
    BoolEncoder encoder;
    if (f.keyFrame) {
        encoder.EncodeLiteral(f.mbRows, 8);
        encoder.EncodeLiteral(f.mbCols, 8);
        encoder.EncodeLiteral(f.displayMbRows, 8);
        encoder.EncodeLiteral(f.displayMbCols, 8);
        encoder.EncodeLiteral(f.scalingMode, 2);
        if (f.profile != 0) {
            // Mode 2 is written as 1 and two parameters, mode 1 as 0, 1 and mode 0 as 0, 0.
            encoder.Encode(f.filterMode == 2, 128);
            if (f.filterMode == 2) {
                encoder.EncodeLiteral(f.varianceThreshold, 5);
                encoder.EncodeLiteral(f.maxVectorLengthBits, 3);
            } else {
                encoder.Encode(f.filterMode == 1, 128);
            }
        }
    } else {
        encoder.Encode(f.refreshGolden, 128);
        if (f.profile != 0) {
            encoder.Encode(f.deblockFlags != 0, 128);
            if (f.deblockFlags != 0) encoder.Encode(f.deblockFlags & 1, 128);
        }
    }
    encoder.Encode(f.useHuffman, 128);
    if (firstPartition) firstPartition(encoder);
    const Bytes first = encoder.Finish();

    BitWriter raw;
    raw.Put(f.keyFrame ? 0 : 1, 1);
    raw.Put(f.q, 6);
    raw.Put(f.multiStream, 1);
    if (f.keyFrame) {
        raw.Put(f.version, 5);
        raw.Put(f.profile, 2);
        raw.Put(f.interlaced, 1);
    }
    const bool split = HasSecondPartition(f);
    if (split) {
        // Counted from the start of the frame, including the two offset bytes themselves. The raw
        // bits before it fill whole bytes, two on key frames and one on inter frames, so a first
        // partition of 100 bytes gives 104 or 103.
        const size_t offset = raw.BitCount() / 8 + 2 + first.size();
        if (offset > 0xFFFF) throw std::length_error("first partition too long for a 16-bit offset");
        raw.Put(static_cast<uint32_t>(offset), 16);
    }
    Bytes frame = raw.Finish();
    frame.insert(frame.end(), first.begin(), first.end());
    if (split) frame.insert(frame.end(), second.begin(), second.end());
    return frame;
}

uint32_t TokenForMagnitude(uint32_t magnitude) {
    if (magnitude <= 4) return magnitude;
    if (magnitude <= 6) return TOKEN_RANGE1;
    if (magnitude <= 10) return TOKEN_RANGE2;
    if (magnitude <= 18) return TOKEN_RANGE3;
    if (magnitude <= 34) return TOKEN_RANGE4;
    if (magnitude <= 66) return TOKEN_RANGE5;
    return TOKEN_RANGE6;
}

// With DC 3, then 0, 0, -1 and zeros to the end, this codes the DC, a zero run of 2, the -1
// without its non-zero bool, and the end at index 4. If index 63 is non-zero, no end is written.
uint32_t WriteBlockTokensBool(BoolEncoder& encoder, const CoeffModel& model, uint32_t t, uint32_t dcContext,
                              const int16_t* byScan) {
    const uint8_t* context = model.dcContextProbs[t][dcContext];
    uint32_t tokenClass = 0;
    encoder.Encode(byScan[0] != 0, context[0]);
    if (byScan[0] != 0) {
        const uint32_t magnitude = static_cast<uint32_t>(std::abs(byScan[0]));
        WriteMagnitude(encoder, context, model.dcNodeProbs[t], magnitude);
        encoder.EncodeHalf(byScan[0] < 0);
        tokenClass = magnitude == 1 ? 1 : 2;
    }
    const uint32_t last = LastNonZero(byScan);
    uint32_t i = 1;
    while (i < 64) {
        const uint8_t* p = model.acNodeProbs[t][tokenClass][AcBand(i)];
        if (byScan[i] == 0) {
            encoder.Encode(0, p[0]);
            // A zero bool is followed by a second one: 0 ends the block, 1 announces a run.
            if (i > last) {
                encoder.Encode(0, p[1]);
                return i;
            }
            encoder.Encode(1, p[1]);
            const uint32_t run = ZerosFrom(byScan, i);
            WriteZeroRun(encoder, model.runProbs[i < 6 ? 0 : 1], run);
            i += run;
            tokenClass = 0;
            continue;
        }
        // After a zero run the coefficient is known to be non-zero, so that bool is left out.
        // Index 1 still needs it, since class 0 there only says that the DC was zero.
        if (!(i > 1 && tokenClass == 0)) encoder.Encode(1, p[0]);
        const uint32_t magnitude = static_cast<uint32_t>(std::abs(byScan[i]));
        WriteMagnitude(encoder, p, p, magnitude);
        encoder.EncodeHalf(byScan[i] < 0);
        tokenClass = magnitude == 1 ? 1 : 2;
        ++i;
    }
    return 64;
}

HuffmanCodes BuildHuffmanCodes(const CoeffModel& model) {
    HuffmanCodes codes;
    uint32_t weights[12];
    // Twelve tokens need 11 inner nodes; the smaller run trees reuse the same array.
    HUFF_NODE tree[11];
    for (uint32_t t = 0; t < 2; ++t) {
        DctTokenWeights(model.dcNodeProbs[t], weights);
        BuildHuffmanTree(tree, weights, 12);
        CodesOfTree(tree, codes.dc[t]);
        ZeroRunWeights(model.runProbs[t], weights);
        BuildHuffmanTree(tree, weights, 9);
        CodesOfTree(tree, codes.run[t]);
    }
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t t = 0; t < 2; ++t)
            for (uint32_t b = 0; b < 6; ++b) {
                DctTokenWeights(model.acNodeProbs[t][c][b], weights);
                BuildHuffmanTree(tree, weights, 12);
                CodesOfTree(tree, codes.ac[c][t][b]);
            }
    return codes;
}

void WriteBlocksHuffman(BitWriter& writer, const HuffmanCodes& codes, const std::vector<CodedBlock>& blocks) {
    // Blocks still covered by a run already written, counted per plane type because the types
    // interleave.
    uint32_t dcZeroRun[2] = {0, 0};
    uint32_t acEobRun[2] = {0, 0};
    auto acEmpty = [](const CodedBlock& b) { return LastNonZero(b.byScan) == 0; };
    for (size_t k = 0; k < blocks.size(); ++k) {
        const CodedBlock& block = blocks[k];
        const uint32_t t = block.planeType;
        uint32_t tokenClass = 0;
        if (dcZeroRun[t] > 0) {
            --dcZeroRun[t];
        } else if (block.byScan[0] == 0 && acEmpty(block) && acEobRun[t] == 0) {
            // One end code in the DC tree covers the whole empty block. Inside an AC run this form
            // is not used, as the AC part is already accounted for.
            PutCode(writer, codes.dc[t][TOKEN_END]);
            continue;
        } else if (block.byScan[0] == 0) {
            PutCode(writer, codes.dc[t][TOKEN_ZERO]);
            // Counts blocks by their DC alone; those with AC coefficients belong to the run too
            // and still write them below.
            const uint32_t length = RunLength(blocks, k, [](const CodedBlock& b) { return b.byScan[0] == 0; });
            PutBlockRun(writer, length);
            dcZeroRun[t] = length - 1;
        } else {
            PutValue(writer, codes.dc[t], block.byScan[0], &tokenClass);
        }
        if (acEobRun[t] > 0) {
            --acEobRun[t];
            continue;
        }
        const uint32_t last = LastNonZero(block.byScan);
        if (last == 0) {
            // An end code at the first AC position is followed by a run length; the one written
            // later in a block is not.
            PutCode(writer, codes.ac[tokenClass][t][0][TOKEN_END]);
            const uint32_t length = RunLength(blocks, k, acEmpty);
            PutBlockRun(writer, length);
            acEobRun[t] = length - 1;
            continue;
        }
        uint32_t i = 1;
        while (i < 64) {
            const HuffmanCodes::Code* tree = codes.ac[tokenClass][t][HuffBand(i)];
            if (block.byScan[i] == 0) {
                if (i > last) {
                    PutCode(writer, tree[TOKEN_END]);
                    break;
                }
                const uint32_t run = ZerosFrom(block.byScan, i);
                PutCode(writer, tree[TOKEN_ZERO]);
                const uint32_t r = i < 6 ? 0 : 1;
                // Runs of 1 to 8 have their own symbols. Longer ones use symbol 8 and six bits, so
                // 12 is sent as symbol 8 and 3.
                if (run <= 8) {
                    PutCode(writer, codes.run[r][run - 1]);
                } else {
                    PutCode(writer, codes.run[r][8]);
                    writer.Put(run - 9, 6);
                }
                i += run;
                tokenClass = 0;
                continue;
            }
            PutValue(writer, tree, block.byScan[i], &tokenClass);
            ++i;
        }
    }
}

}  // namespace vp6test
