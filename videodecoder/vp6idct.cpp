// Dequantisation tables, the plain inverse transforms and reconstruction.
#include "videodecoder/vp6idct.h"

#include <cstring>
#include <initializer_list>

namespace Vp6 {

// Indexed by the quantiser index 0..63: a higher index means a finer step. BuildDequantTables
// multiplies the entries by 4.
const int16_t kDcDequantTable[64] = {
    47, 47, 47, 47, 45, 43, 43, 43, 43, 43, 42, 41, 41, 40, 40, 40,
    40, 35, 35, 35, 35, 33, 33, 33, 33, 32, 32, 32, 27, 27, 26, 26,
    25, 25, 24, 24, 23, 23, 19, 19, 19, 19, 18, 18, 17, 16, 16, 16,
    16, 16, 15, 11, 11, 11, 10, 10, 9,  8,  7,  5,  3,  3,  2,  2,
};

const int32_t kAcDequantTable[64] = {
    94, 92, 90, 88, 86, 82, 78, 74, 70, 66, 62, 58, 54, 53, 52, 51,
    50, 49, 48, 47, 46, 45, 44, 43, 42, 40, 39, 37, 36, 35, 34, 33,
    32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,
    16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1,
};

// The first ten entries all lie in rows 0..3 and columns 0..3, which is what lets the corner
// transform serve counts up to 10.
const uint8_t kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// Counts 0 and 1 take the DC form, 2..10 the corner form and 11..64 the full one.
// TransformAndClearBlock calls only entries 1, 9 and 63, so a replacement table must have the
// matching routines there.
const IdctRoutine kIdctByCount[65] = {
    InverseTransformDc,     InverseTransformDc,     InverseTransformCorner, InverseTransformCorner,
    InverseTransformCorner, InverseTransformCorner, InverseTransformCorner, InverseTransformCorner,
    InverseTransformCorner, InverseTransformCorner, InverseTransformCorner, InverseTransformFull,
    InverseTransformFull,   InverseTransformFull,   InverseTransformFull,   InverseTransformFull,
    InverseTransformFull,   InverseTransformFull,   InverseTransformFull,   InverseTransformFull,
    InverseTransformFull,   InverseTransformFull,   InverseTransformFull,   InverseTransformFull,
    InverseTransformFull,   InverseTransformFull,   InverseTransformFull,   InverseTransformFull,
    InverseTransformFull,   InverseTransformFull,   InverseTransformFull,   InverseTransformFull,
    InverseTransformFull,   InverseTransformFull,   InverseTransformFull,   InverseTransformFull,
    InverseTransformFull,   InverseTransformFull,   InverseTransformFull,   InverseTransformFull,
    InverseTransformFull,   InverseTransformFull,   InverseTransformFull,   InverseTransformFull,
    InverseTransformFull,   InverseTransformFull,   InverseTransformFull,   InverseTransformFull,
    InverseTransformFull,   InverseTransformFull,   InverseTransformFull,   InverseTransformFull,
    InverseTransformFull,   InverseTransformFull,   InverseTransformFull,   InverseTransformFull,
    InverseTransformFull,   InverseTransformFull,   InverseTransformFull,   InverseTransformFull,
    InverseTransformFull,   InverseTransformFull,   InverseTransformFull,   InverseTransformFull,
    InverseTransformFull,
};

namespace {

// 65536 cos(k pi / 16), rounded.
constexpr int32_t C1 = 64277, C2 = 60547, C3 = 54491, C4 = 46341, C5 = 36410, C6 = 25080, C7 = 12785;

// Coefficients are stored in zigzag order; the transforms put them in raster order themselves
// through kZigzag.
constexpr uint32_t kIdentityOrder[64] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
    22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
    44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63,
};

// The transform's arithmetic is 32-bit with wrap-around: it is formed in 64
// bits and cut back explicitly, so the results are the same without overflow.
inline int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
inline int16_t Wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
inline int32_t Add(int32_t a, int32_t b) { return Wrap32(int64_t{a} + b); }
inline int32_t Sub(int32_t a, int32_t b) { return Wrap32(int64_t{a} - b); }
// The product is wrapped to 32 bits before the shift, so with C1 an input above 33409 already
// wraps. The shift rounds down: C4 times 100 gives 70, and times -100 gives -71.
inline int32_t Mul(int32_t c, int32_t x) { return Wrap32(int64_t{c} * x) >> 16; }

// The half sums of one 8-point transform. Each output is a sum or difference of two of them, which
// leaves the last step, and its rounding, to the caller.
struct Butterfly {
    int32_t Gd, Cd, Add_, Hd, Ed, Dd, Fd, Bdd;
};

// x1, x3, x5 and x7 feed the odd half (A..D), the others the even half (E..H). Each Mul truncates,
// so regrouping the products, for instance C4 * A - C4 * C in place of C4 * (A - C), would change
// low bits and make the picture drift from frame to frame.
inline Butterfly Compute(int32_t x0, int32_t x1, int32_t x2, int32_t x3, int32_t x4, int32_t x5, int32_t x6,
                         int32_t x7) {
    const int32_t A = Add(Mul(C1, x1), Mul(C7, x7));
    const int32_t B = Sub(Mul(C7, x1), Mul(C1, x7));
    const int32_t C = Add(Mul(C3, x3), Mul(C5, x5));
    const int32_t D = Sub(Mul(C3, x5), Mul(C5, x3));
    const int32_t Ad = Mul(C4, Sub(A, C));
    const int32_t Bd = Mul(C4, Sub(B, D));
    const int32_t E = Mul(C4, Add(x0, x4));
    const int32_t F = Mul(C4, Sub(x0, x4));
    const int32_t G = Add(Mul(C2, x2), Mul(C6, x6));
    const int32_t H = Sub(Mul(C6, x2), Mul(C2, x6));
    Butterfly b;
    b.Cd = Add(A, C);
    b.Dd = Add(B, D);
    b.Ed = Sub(E, G);
    b.Gd = Add(E, G);
    b.Add_ = Add(F, Ad);
    b.Bdd = Sub(Bd, H);
    b.Fd = Sub(F, Ad);
    b.Hd = Add(Bd, H);
    return b;
}

// Row step: eight values in place, cut to 16 bits. Only the first `kUsed`
// values are read (the corner transform's rows hold four), so the compiler
// drops the products of the values known to be zero.
template <int kUsed>
inline void RowPass(int32_t* x) {
    // A zero row transforms to zeros, so it can stay as it is. This relies on all eight values
    // being zero, also those past `kUsed`.
    bool any = false;
    for (int i = 0; i < kUsed; ++i) any |= x[i] != 0;
    if (!any) return;
    const int32_t x4 = kUsed > 4 ? x[4] : 0, x5 = kUsed > 4 ? x[5] : 0;
    const int32_t x6 = kUsed > 4 ? x[6] : 0, x7 = kUsed > 4 ? x[7] : 0;
    const Butterfly b = Compute(x[0], x[1], x[2], x[3], x4, x5, x6, x7);
    // All inputs are already in `b`, so writing over the row is harmless. Eight values come out
    // even when four went in.
    x[0] = Wrap16(Add(b.Gd, b.Cd));
    x[7] = Wrap16(Sub(b.Gd, b.Cd));
    x[1] = Wrap16(Add(b.Add_, b.Hd));
    x[2] = Wrap16(Sub(b.Add_, b.Hd));
    x[3] = Wrap16(Add(b.Ed, b.Dd));
    x[4] = Wrap16(Sub(b.Ed, b.Dd));
    x[5] = Wrap16(Add(b.Fd, b.Bdd));
    x[6] = Wrap16(Sub(b.Fd, b.Bdd));
}

// Column step from tmp into the residual, rounded and scaled by 1/16; the
// first `kUsed` rows are read.
template <int kUsed>
inline void ColumnPass(const int32_t* tmp, int column, int16_t* out) {
    int32_t x[8] = {};
    bool any = false;
    for (int r = 0; r < kUsed; ++r) {
        x[r] = tmp[r * 8 + column];
        any |= x[r] != 0;
    }
    // The output block is not cleared beforehand, so the shortcut must still write its zeros.
    if (!any) {
        for (int r = 0; r < 8; ++r) out[r * 8 + column] = 0;
        return;
    }
    Butterfly b = Compute(x[0], x[1], x[2], x[3], kUsed > 4 ? x[4] : 0, kUsed > 4 ? x[5] : 0,
                          kUsed > 4 ? x[6] : 0, kUsed > 4 ? x[7] : 0);
    // Half of the divisor 16. Each of these four terms goes into two outputs, so adding 8 here
    // rounds all eight with four additions.
    b.Gd = Add(b.Gd, 8);
    b.Add_ = Add(b.Add_, 8);
    b.Ed = Add(b.Ed, 8);
    b.Fd = Add(b.Fd, 8);
    // The shift comes before the cut to 16 bits; the other way round, high bits that belong in the
    // result would be lost.
    out[0 * 8 + column] = Wrap16(Add(b.Gd, b.Cd) >> 4);
    out[1 * 8 + column] = Wrap16(Add(b.Add_, b.Hd) >> 4);
    out[2 * 8 + column] = Wrap16(Sub(b.Add_, b.Hd) >> 4);
    out[3 * 8 + column] = Wrap16(Add(b.Ed, b.Dd) >> 4);
    out[4 * 8 + column] = Wrap16(Sub(b.Ed, b.Dd) >> 4);
    out[5 * 8 + column] = Wrap16(Add(b.Fd, b.Bdd) >> 4);
    out[6 * 8 + column] = Wrap16(Sub(b.Fd, b.Bdd) >> 4);
    out[7 * 8 + column] = Wrap16(Sub(b.Gd, b.Cd) >> 4);
}

// Sums kept in the 16-bit work area saturate rather than wrap, so a large
// residual still stores 0 or 255 as its true sum does.
inline int16_t Saturate16(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

inline uint8_t Saturate(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

// Also fills the inverse map: kZigzag[2] is 8, so invZigzag[8] becomes 2. The scan table is a
// shared constant that the quantiser does not own.
void SetupCoefficientOrder(QUANT_STATE* quantizer) {
    quantizer->scanTable = kIdentityOrder;
    for (uint32_t j = 0; j < 64; ++j) quantizer->invZigzag[kZigzag[j]] = static_cast<uint8_t>(j);
}

// Needs SetupCoefficientOrder first: with an empty map every AC factor would land on entry 0.
// Index 0 gives a DC factor of 188 and AC factors of 376, index 63 gives 8 and 4. The mask keeps
// the index inside the tables.
void BuildDequantTables(QUANT_STATE* quantizer) {
    const uint32_t q = quantizer->qIndex & 63;
    // Luma and chroma use equal steps; each plane keeps its own table.
    for (int16_t* table : {quantizer->yDequant, quantizer->uvDequant}) {
        for (uint32_t i = 1; i < 64; ++i)
            table[quantizer->invZigzag[i]] = static_cast<int16_t>(4 * kAcDequantTable[q]);
        table[0] = static_cast<int16_t>(4 * kDcDequantTable[q]);
    }
}

// Only the first coefficient counts, so the block is flat. A dequantised 160 gives (160 + 15) >> 5
// = 5, the value the two-pass transforms also reach for it.
void InverseTransformDc(const int16_t* coeffs, const int16_t* dequant, int16_t* out) {
    const int16_t v = Wrap16(Add(int32_t{coeffs[0]} * dequant[0], 15) >> 5);
    for (int i = 0; i < 64; ++i) out[i] = v;
}

void InverseTransformCorner(const int16_t* coeffs, const int16_t* dequant, int16_t* out) {
    int32_t tmp[64];
    // RowPass leaves a zero row untouched, so columns 4..7 must be zero beforehand or ColumnPass
    // would read undefined values.
    std::memset(tmp, 0, sizeof(tmp));
    // Factors and coefficients are both in zigzag order; only the product moves to its raster
    // place.
    for (int j = 0; j <= 10; ++j) tmp[kZigzag[j]] = int32_t{coeffs[j]} * dequant[j];
    for (int r = 0; r < 4; ++r) RowPass<4>(tmp + r * 8);
    for (int c = 0; c < 8; ++c) ColumnPass<4>(tmp, c, out);
}

void InverseTransformFull(const int16_t* coeffs, const int16_t* dequant, int16_t* out) {
    int32_t tmp[64];
    // kZigzag names each position once, so this fills all of `tmp` and no clearing is needed.
    for (int j = 0; j < 64; ++j) tmp[kZigzag[j]] = int32_t{coeffs[j]} * dequant[j];
    for (int r = 0; r < 8; ++r) RowPass<8>(tmp + r * 8);
    for (int c = 0; c < 8; ++c) ColumnPass<8>(tmp, c, out);
}

// `count` must cover every nonzero coefficient. One beyond it would be left out of this block and
// could stay behind to appear in the next.
void TransformAndClearBlock(const IdctRoutine* table, int16_t* coeffs, const int16_t* dequant, int16_t* out,
                            uint32_t count) {
    if (count <= 1) {
        table[1](coeffs, dequant, out);
        coeffs[0] = 0;
    } else if (count <= 10) {
        table[9](coeffs, dequant, out);
        // The first eleven coefficients in either storage order.
        std::memset(coeffs, 0, 8 * sizeof(int16_t));
        for (int row = 1; row < 4; ++row) std::memset(coeffs + row * 8, 0, 4 * sizeof(int16_t));
        coeffs[32] = 0;
    } else {
        table[63](coeffs, dequant, out);
        std::memset(coeffs, 0, 64 * sizeof(int16_t));
    }
}

// `destStride` counts bytes and `sourceStride` counts 16-bit values. The destination stride is
// unsigned, so rows are written towards higher addresses.
void StoreClamped(uint8_t* dest, const int16_t* source, uint32_t destStride, uint32_t sourceStride) {
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) dest[c] = Saturate(source[c]);
        dest += destStride;
        source += sourceStride;
    }
}

// Intra residuals are centred on zero, so 128 moves them into pixel range: -128 stores 0, and 200
// becomes 328 and stores 255.
void WriteIntraBlock(int16_t* work, uint8_t* dest, const int16_t* residual, uint32_t stride) {
    for (int i = 0; i < 64; ++i) work[i] = Saturate16(int32_t{residual[i]} + 128);
    StoreClamped(dest, work, stride, 8);
}

// Reference and destination share one stride. All 64 sums are in `work` before the first pixel is
// written, so the two areas may overlap.
void WriteInterBlock(int16_t* work, uint8_t* dest, const uint8_t* reference, const int16_t* residual,
                     uint32_t stride) {
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            work[r * 8 + c] = Saturate16(int32_t{reference[uint64_t{stride} * r + c]} + residual[r * 8 + c]);
    StoreClamped(dest, work, stride, 8);
}

// The sums replace the prediction in its own buffer, so it cannot be used again afterwards.
void WritePredictedBlock(int16_t* prediction, const int16_t* residual, uint8_t* dest, uint32_t stride) {
    for (int i = 0; i < 64; ++i) prediction[i] = Saturate16(int32_t{prediction[i]} + residual[i]);
    StoreClamped(dest, prediction, stride, 8);
}

}  // namespace Vp6
