// The encoder: transform, quantiser, mode choice and whole-pixel motion.
#include "tools/vp6enc/vp6enc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "tools/vp6enc/vp6frames.h"
#include "videodecoder/vp6coeff.h"
#include "videodecoder/vp6decoder.h"
#include "videodecoder/vp6idct.h"

namespace vp6enc {

namespace {

using Vp6::PB_INST;

// Turns pictures into VP6 frames in a closed loop: inter frames are predicted from the reference
// that a decoder instance holds, and the finished bytes go back through that decoder to make the
// next reference. For each macroblock Encode picks a mode and vector, then transforms, quantises
// and DC-predicts six blocks, and hands the whole syntax to FrameWriter. Decoder, writer and DC
// contexts live in Encoder::State, so pictures must arrive in stream order and at one size.
// MakeMovingPicture and JoinFrames32 stand apart and keep no state.
constexpr int32_t kMaxLevel = 2000;
// Above this sum of absolute differences per luma sample, code intra.
constexpr uint32_t kIntraSadPerSample = 24;

// The table is filled once, during static initialisation. The extra factor for k = 0 makes the
// basis orthonormal: c[0][n] is about 0.354 for each n.
struct Cosines {
    double c[8][8];  // c[k][n] = C(k) cos((2n + 1) k pi / 16) / 2
    Cosines() {
        const double pi = std::acos(-1.0);
        for (int k = 0; k < 8; ++k)
            for (int n = 0; n < 8; ++n)
                c[k][n] = (k == 0 ? std::sqrt(0.5) : 1.0) * std::cos((2 * n + 1) * k * pi / 16) / 2;
    }
};
const Cosines kCosines;

// Orthonormal 8x8 forward transform; out[v * 8 + u].
void ForwardTransform(const int32_t* in, double* out) {
    // Rows first, then columns, which takes 1024 multiplications instead of 4096. A flat block of
    // 10 gives 80 at out[0] and zeros elsewhere, up to rounding.
    double rows[64];
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            double s = 0;
            for (int x = 0; x < 8; ++x) s += kCosines.c[u][x] * in[y * 8 + x];
            rows[y * 8 + u] = s;
        }
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) {
            double s = 0;
            for (int y = 0; y < 8; ++y) s += kCosines.c[v][y] * rows[y * 8 + u];
            out[v * 8 + u] = s;
        }
}

// Rounds to the nearest level, halves away from zero: 50 at step 20 is 2.5 and becomes 3. The
// clamp runs before the cast, so a large level cannot wrap in 16 bits.
int16_t Quantise(double value, int32_t step) {
    const long level = std::lround(value / step);
    return static_cast<int16_t>(std::clamp<long>(level, -kMaxLevel, kMaxLevel));
}

// The quantised DC of a neighbouring block and the reference it was predicted from; REF_NONE marks
// a context that no block has filled yet.
struct DcContext {
    uint32_t refFrame = Vp6::REF_NONE;
    int16_t dc = 0;
};

}  // namespace

struct Encoder::State {
    Options options;
    PB_INST* decoder = nullptr;
    vp6test::FrameWriter writer;
    vp6test::FrameFields fields;
    uint32_t width = 0, height = 0, frames = 0;
    uint8_t scanOrder[64] = {};
    // DC prediction as the decoder keeps it.
    std::vector<DcContext> above[3];
    // Entries 0 and 1 are the two luma block rows of a macroblock, 2 and 3 are U and V.
    DcContext left[4];
    // Indexed by plane, then by reference frame; the fallback predictor when neither neighbour
    // qualifies.
    int16_t lastDc[3][3] = {};
    FrameRecord record;
};

Encoder::Encoder(const Options& options) : m_state(new State) {
    m_state->options = options;
    // The scan order of the default progressive bands.
    uint32_t k = 1;
    // Positions are gathered band by band, in rising order within a band. Entry 0 keeps its
    // initial 0, the DC, so k starts at 1.
    for (uint32_t band = 0; band < 16; ++band)
        for (uint32_t q = 1; q < 64; ++q)
            if (Vp6::kDefaultBandsProgressive[q] == band) m_state->scanOrder[k++] = static_cast<uint8_t>(q);
}

Encoder::~Encoder() {
    Vp6::VP6_StopDecoder(&m_state->decoder);
    delete m_state;
}

bool Encoder::Encode(const Picture& picture, std::vector<uint8_t>& frame, std::string& error) {
    State& s = *m_state;
    const Options& o = s.options;
    // Buffers may be longer than needed but not shorter. The limit of 4080 is 255 macroblocks of
    // 16 pixels.
    if (picture.width == 0 || picture.height == 0 || picture.width % 16 != 0 || picture.height % 16 != 0 ||
        picture.width > 4080 || picture.height > 4080 || picture.y.size() < size_t{picture.width} * picture.height ||
        picture.u.size() < size_t{picture.width} * picture.height / 4 ||
        picture.v.size() < size_t{picture.width} * picture.height / 4) {
        error = "the picture is not a 4:2:0 picture of a size in multiples of 16 up to 4080";
        return false;
    }
    // The decoder starts with the first picture, as the size is not known earlier; that size then
    // binds the whole stream.
    if (s.decoder == nullptr) {
        if (Vp6::VP6_StartDecoder(&s.decoder, picture.width, picture.height) == 0) {
            error = "the decoder that keeps the reference did not start";
            return false;
        }
        s.width = picture.width;
        s.height = picture.height;
    } else if (picture.width != s.width || picture.height != s.height) {
        error = "the picture's size differs from the stream's";
        return false;
    }
    const uint32_t mbRows = s.height / 16, mbCols = s.width / 16;
    // The first frame has no reference to predict from, so it must be a key frame. With
    // keyInterval 3, frames 0, 3 and 6 are key frames.
    const bool key = s.frames == 0 || (o.keyInterval != 0 && s.frames % o.keyInterval == 0);

    vp6test::FrameSyntax syntax;
    vp6test::FrameFields& f = syntax.fields;
    f.keyFrame = key;
    f.q = o.q & 63;
    f.profile = o.profile;
    f.filterMode = o.filterMode;
    f.useHuffman = o.useHuffman;
    // Huffman bits need a partition of their own, which profile 0 always has.
    f.multiStream = o.useHuffman != 0 && o.profile != 0 ? 1 : 0;
    f.mbRows = f.displayMbRows = mbRows;
    f.mbCols = f.displayMbCols = mbCols;
    f.deblockFlags = !key && o.profile != 0 && o.deblock != 0 ? 2 : 0;
    if (!key) syntax.macroblocks.resize(size_t{mbRows} * mbCols);
    syntax.blocks.resize(6 * size_t{mbRows} * mbCols);
    FrameRecord& record = s.record;
    record.keyFrame = key;
    record.modes.assign(size_t{mbRows} * mbCols, Vp6::MB_INTRA);
    record.vectors.assign(2 * size_t{mbRows} * mbCols, 0);
    record.coefficients.assign(6 * 64 * size_t{mbRows} * mbCols, 0);
    record.counts.assign(6 * size_t{mbRows} * mbCols, 0);

    // Read anew on each call rather than cached, so the search sees the reference the decoder
    // holds after the frame before.
    const PB_INST* d = s.decoder;
    const uint32_t yStride = d->geometry.yStride, uvStride = d->geometry.uvStride;
    const uint8_t* refY = d->lastFrame + d->postProc->ppYOrigin;
    const uint8_t* refPlanes[3] = {refY, d->lastFrame + d->postProc->ppUOrigin, d->lastFrame + d->postProc->ppVOrigin};
    const int32_t dcStep = Vp6::kDcDequantTable[f.q];
    const int32_t acStep = Vp6::kAcDequantTable[f.q];

    s.above[0].assign(2 * size_t{mbCols}, DcContext{});
    s.above[1].assign(mbCols, DcContext{});
    s.above[2].assign(mbCols, DcContext{});
    std::memset(s.lastDc, 0, sizeof(s.lastDc));
    // Intra chroma starts from a predictor of 128 and everything else from 0. The reset runs on
    // every frame, so no DC prediction crosses from one frame to the next.
    s.lastDc[1][Vp6::REF_CURRENT] = s.lastDc[2][Vp6::REF_CURRENT] = 128;
    // Rounds down to an even range: 5 searches -4 to 4, and 0 or less tests only the zero vector.
    const int32_t range = std::max(0, o.searchRange) & ~1;

    for (uint32_t row = 0; row < mbRows; ++row) {
        for (DcContext& c : s.left) c = DcContext{};
        for (uint32_t col = 0; col < mbCols; ++col) {
            const size_t k = size_t{row} * mbCols + col;
            uint32_t mode = Vp6::MB_INTRA;
            int32_t dx = 0, dy = 0;
            if (!key) {
                // Even whole-pixel vectors keep chroma on whole pixels too.
                uint32_t best = UINT32_MAX;
                for (int32_t vy = -range; vy <= range; vy += 2)
                    for (int32_t vx = -range; vx <= range; vx += 2) {
                        uint32_t sad = 0;
                        for (uint32_t y = 0; y < 16; ++y)
                            for (uint32_t x = 0; x < 16; ++x) {
                                const int32_t px = int32_t(col * 16 + x), py = int32_t(row * 16 + y);
                                sad += static_cast<uint32_t>(std::abs(
                                    picture.y[size_t(py) * s.width + px] -
                                    refY[(int64_t(py) + vy) * yStride + px + vx]));
                            }
                        // Ties go to the zero vector, which needs no vector bits; among other
                        // equal candidates the first one scanned stays.
                        if (sad < best || (sad == best && vx == 0 && vy == 0)) {
                            best = sad;
                            dx = vx;
                            dy = vy;
                        }
                    }
                // The limit is 256 * 24 = 6144 per macroblock: a sum of 6144 still codes inter,
                // 6145 codes intra.
                mode = best > 256 * kIntraSadPerSample ? Vp6::MB_INTRA
                       : (dx == 0 && dy == 0)          ? Vp6::MB_INTER_ZERO
                                                       : Vp6::MB_INTER_DELTA;
                if (mode == Vp6::MB_INTRA) dx = dy = 0;
                syntax.macroblocks[k].mode = mode;
                // Vectors are coded in quarter pixels: dx = -2 is stored as -8.
                syntax.macroblocks[k].vector = {static_cast<int16_t>(4 * dx), static_cast<int16_t>(4 * dy)};
                record.modes[k] = static_cast<uint8_t>(mode);
                record.vectors[2 * k] = static_cast<int16_t>(4 * dx);
                record.vectors[2 * k + 1] = static_cast<int16_t>(4 * dy);
            }
            const uint32_t refFrame = Vp6::kModeRefFrame[mode];
            for (uint32_t b = 0; b < 6; ++b) {
                const uint32_t plane = b < 4 ? 0 : b - 3;
                const uint32_t stride = plane == 0 ? yStride : uvStride;
                const uint32_t picStride = plane == 0 ? s.width : s.width / 2;
                const uint8_t* src = plane == 0 ? picture.y.data() : (plane == 1 ? picture.u.data() : picture.v.data());
                const uint32_t bx = plane == 0 ? col * 16 + (b & 1) * 8 : col * 8;
                const uint32_t by = plane == 0 ? row * 16 + (b >> 1) * 8 : row * 8;
                // Chroma has half the resolution. dx and dy are even, so the halving is exact: -2
                // becomes -1.
                const int32_t mx = plane == 0 ? dx : dx / 2, my = plane == 0 ? dy : dy / 2;
                int32_t residual[64];
                for (uint32_t y = 0; y < 8; ++y)
                    for (uint32_t x = 0; x < 8; ++x) {
                        const int32_t value = src[size_t(by + y) * picStride + bx + x];
                        const int32_t prediction =
                            mode == Vp6::MB_INTRA
                                ? 128
                                : refPlanes[plane][(int64_t(by + y) + my) * stride + int64_t(bx + x) + mx];
                        residual[y * 8 + x] = value - prediction;
                    }
                double transformed[64];
                ForwardTransform(residual, transformed);
                int16_t byZigzag[64];
                for (uint32_t j = 0; j < 64; ++j)
                    byZigzag[j] = Quantise(transformed[Vp6::kZigzag[j]], j == 0 ? dcStep : acStep);
                // DC prediction: code the difference to the decoder's predictor.
                DcContext& up = s.above[plane][plane == 0 ? 2 * col + (b & 1) : col];
                DcContext& side = s.left[plane == 0 ? b >> 1 : b - 2];
                // Only neighbours with the same reference count. With side 10 and up 5 the
                // predictor is 15 / 2 = 7, so an actual DC of 9 is coded as 2. A single match is
                // used as it is, and without one the last DC of this plane and reference serves.
                int32_t sum = 0, count = 0;
                if (side.refFrame == refFrame) sum += side.dc, ++count;
                if (up.refFrame == refFrame) sum += up.dc, ++count;
                if (count == 0) sum = s.lastDc[plane][refFrame];
                if (count == 2) sum /= 2;
                const int16_t actual = byZigzag[0];
                int16_t* kept = &record.coefficients[64 * (6 * k + b)];
                // Copied before the DC is replaced by its difference below, so the record holds
                // the full value.
                std::memcpy(kept, byZigzag, sizeof(byZigzag));
                uint8_t highest = 0;
                for (uint32_t j = 1; j < 64; ++j)
                    if (byZigzag[j] != 0) highest = static_cast<uint8_t>(j);
                // Looks at the AC positions only; a block with nothing but a DC records 0.
                record.counts[6 * k + b] = highest;
                byZigzag[0] = static_cast<int16_t>(actual - sum);
                // The contexts keep the full DC, not the coded difference, because later blocks
                // predict from the value itself.
                s.lastDc[plane][refFrame] = actual;
                up.dc = side.dc = actual;
                up.refFrame = side.refFrame = refFrame;
                vp6test::CodedBlock& block = syntax.blocks[6 * k + b];
                block.planeType = plane == 0 ? 0 : 1;
                for (uint32_t i = 0; i < 64; ++i) block.byScan[i] = byZigzag[s.scanOrder[i]];
            }
        }
    }
    try {
        frame = s.writer.Write(syntax);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    // Decoding moves the reference on, so the next call predicts from the picture that a decoder
    // of this stream will hold, quantisation errors included.
    if (Vp6::VP6_DecodeFrameToYUV(s.decoder, frame.data(), static_cast<uint32_t>(frame.size()), 0, 0) != 0) {
        error = "the decoder refused the frame it was given";
        return false;
    }
    // Counted only once the decoder has taken the frame, since the counter decides where key
    // frames fall.
    ++s.frames;
    return true;
}

const FrameRecord& Encoder::Record() const { return m_state->record; }

Picture MakeMovingPicture(uint32_t width, uint32_t height, uint32_t index) {
    Picture p;
    p.width = width;
    p.height = height;
    p.y.resize(size_t{width} * height);
    p.u.resize(size_t{width} * height / 4);
    p.v.resize(p.u.size());
    // At 320x240 the side is 60 and squareX goes from 0 to 256 in steps of 4 before it wraps:
    // frame 70 gives 280 % 260 = 20.
    const uint32_t side = std::max<uint32_t>(16, height / 4);
    const uint32_t squareX = (index * 4) % std::max<uint32_t>(1, width - side);
    const uint32_t squareY = (index * 2) % std::max<uint32_t>(1, height - side);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Everything but the square drifts left by two pixels a frame.
            const uint32_t sx = x + 2 * index;
            // Gradient and texture reach at most 190 + 15 = 205, so the square at 220 stands out
            // everywhere.
            uint32_t value = (sx % width * 255 / width + y * 128 / height) / 2;
            value += ((sx * 7 + y * 13) & 15);  // texture
            if (x >= squareX && x < squareX + side && y >= squareY && y < squareY + side) value = 220;
            p.y[size_t{y} * width + x] = static_cast<uint8_t>(std::min<uint32_t>(value, 255));
        }
    for (uint32_t y = 0; y < height / 2; ++y)
        for (uint32_t x = 0; x < width / 2; ++x) {
            p.u[size_t{y} * (width / 2) + x] = static_cast<uint8_t>(96 + (x + index) * 64 / width);
            p.v[size_t{y} * (width / 2) + x] = static_cast<uint8_t>(160 - y * 64 / height);
        }
    return p;
}

std::vector<uint8_t> JoinFrames32(const std::vector<std::vector<uint8_t>>& frames) {
    std::vector<uint8_t> out;
    for (const std::vector<uint8_t>& frame : frames) {
        const uint32_t size = static_cast<uint32_t>(frame.size());
        // Lowest byte first: a frame of 300 bytes gets 2C 01 00 00, and an empty one still gets
        // four zero bytes.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

}  // namespace vp6enc
