// The rasteriser's reference rows, a pixel at a time: the per-pixel
// tests, stage chain, fog, blending and writes every other row routine
// matches byte for byte, and the one-colour fill.
#include <algorithm>
#include <cmath>

#include "platform/gfx/rasterimpl.h"
#include "platform/gfx/rasterrows.h"

namespace platform::gfx {

namespace {

// Fills the rows py0..py1 of a one-colour triangle, a span a row, where
// kLefts of its edges bound a row on the left, kRights on the right and
// the rest are flat. The edges are copied out of the walk sorted by kind, so
// each row steps them in registers and takes its span without a choice per
// edge; the spans are those EdgeWalk::Next gives.
template <int kLefts, int kRights>
void FillRows(const EdgeWalk& walk, int64_t py0, int64_t py1, int64_t px0, int64_t px1, uint32_t* rows,
              size_t pitch, uint32_t value) {
    // One edge's stepping state without its kind: once the edges are sorted, the slot an edge sits
    // in says which side it bounds.
    struct Edge {
        int64_t q, r, divisor, dq, dr;
    };
    // Lefts come first, then rights, then flats, the order the kEdge tests below rely on. For
    // FillRows<1, 1> slot 0 is the left edge, slot 1 the right and slot 2 the flat one, so the
    // template counts must match the walk's kinds.
    Edge sorted[3];
    int n = 0;
    for (int kind : {1, -1, 0})
        for (int e = 0; e < 3; ++e)
            if (walk.kind[e] == kind)
                sorted[n++] = {walk.q[e], walk.r[e], walk.divisor[e], walk.dq[e], walk.dr[e]};
    Edge a = sorted[0], b = sorted[1], c = sorted[2];
    // The walk's q and r must already describe row py0, since the first pass uses them before any
    // step. Rows with no span are still stepped, or later rows would take the wrong bounds.
    for (int64_t py = py0; py <= py1; ++py) {
        int64_t xl = px0, xr = px1;
        bool outside = false;
        // Written out for each edge, so that every edge stays in registers.
        auto bound = [&]<int kEdge>(Edge& d) {
            if constexpr (kEdge < kLefts)
                xl = std::max(xl, d.q);
            else if constexpr (kEdge < kLefts + kRights)
                xr = std::min(xr, d.q);
            else
                outside = outside || d.q < 0;
            // Steps a floor division without dividing. With divisor 3, dq 1 and dr 1, q 5 and r 1
            // become 6 and 2, then r reaches 3 and carries, giving 8 and 0: the floors of 16/3,
            // 20/3 and 24/3. One subtraction is enough as long as r and dr both stay in
            // 0..divisor-1.
            d.r += d.dr;
            const bool carry = d.r >= d.divisor;
            d.q += d.dq + carry;
            d.r -= carry ? d.divisor : 0;
        };
        bound.template operator()<0>(a);
        bound.template operator()<1>(b);
        bound.template operator()<2>(c);
        // Both ends are inclusive, so xl 3 and xr 7 fill five texels. The test must come first: an
        // empty span's negative length would turn into a huge size_t.
        if (!outside && xl <= xr)
            FillSpan(rows + static_cast<size_t>(py) * pitch + xl, static_cast<size_t>(xr - xl + 1), value);
    }
}

}  // namespace

// The fill of FillRows for the walk's edges: two on one side and one on
// the other, or one each and a flat one, as a triangle's edges always are.
FillRowsFunction FillRowsFor(const EdgeWalk& walk) {
    int lefts = 0, rights = 0;
    for (int e = 0; e < 3; ++e) {
        lefts += walk.kind[e] > 0;
        rights += walk.kind[e] < 0;
    }
    if (lefts == 2 && rights == 1) return FillRows<2, 1>;
    if (lefts == 1 && rights == 2) return FillRows<1, 2>;
    return FillRows<1, 1>;
}

void Rasteriser::Frame::PlanePixel(const Planes& p, int64_t px, int64_t py, float* attr, float* dX,
                                   float* dY) {
    // Planes are evaluated at the pixel's centre, relative to the origin fx, fy: px 10 with fx
    // 8.25 gives cx 2.25.
    const float cx = static_cast<float>(px) + 0.5f - p.fx;
    const float cy = static_cast<float>(py) + 0.5f - p.fy;
    const int32_t x = static_cast<int32_t>(px), y = static_cast<int32_t>(py);
    const float depth = p.z0 + p.zx * cx + p.zy * cy;
    if (!earlyDepth) {
        PlaneAttributes(p, cx, cy, attr, dX, dY);
        Pixel(x, y, depth, attr, dX, dY);
        return;
    }
    // A pixel the depth or stencil test rejects is never shaded.
    if (!DepthStencil(x, y, depth)) return;
    PlaneAttributes(p, cx, cy, attr, dX, dY);
    Colour c{};
    ShadePixel(attr, dX, dY, &c);
    WritePixel(x, y, c, attr);
}

// Attributes are stored multiplied by q, which is linear across the screen, so each is
// interpolated and then divided by q. A q of zero is not caught here. Entries from attrUsed up are
// left as they were.
void Rasteriser::Frame::PlaneAttributes(const Planes& p, float cx, float cy, float* attr, float* dX,
                                        float* dY) const {
    const float q = p.q0 + p.qx * cx + p.qy * cy;
    const float w = 1.0f / q;
    const uint32_t attrCount = attrUsed;
    for (uint32_t i = 0; i < attrCount; ++i) attr[i] = (p.a0[i] + p.ax[i] * cx + p.ay[i] * cy) * w;
    if (needDerivatives)
        for (uint32_t i = kAttrTexture; i < attrCount; ++i) {
            // The quotient rule for (a0 + ax * cx + ay * cy) / q, reusing the finished attribute.
            // With ax 2, attr 3, qx 0.5 and w 2 the derivative is (2 - 1.5) * 2 = 1.
            dX[i] = (p.ax[i] - attr[i] * p.qx) * w;
            dY[i] = (p.ay[i] - attr[i] * p.qy) * w;
        }
}

// ------------------------------------------------------------ pixels

namespace {

// Gives the whole new value; the caller merges it under the stencil write mask. At 0xFF, INCRSAT
// stays put while INCR wraps to 0; at 0, DECRSAT stays while DECR wraps to 0xFF. Unlisted
// operations keep the value.
uint32_t StencilOp(uint32_t op, uint32_t value, uint32_t ref) {
    switch (op) {
        case D3DSTENCILOP_ZERO:
            return 0;
        case D3DSTENCILOP_REPLACE:
            return ref;
        case D3DSTENCILOP_INCRSAT:
            return value == 0xFF ? 0xFF : value + 1;
        case D3DSTENCILOP_DECRSAT:
            return value == 0 ? 0 : value - 1;
        case D3DSTENCILOP_INVERT:
            return ~value & 0xFF;
        case D3DSTENCILOP_INCR:
            return (value + 1) & 0xFF;
        case D3DSTENCILOP_DECR:
            return (value - 1) & 0xFF;
        default:
            return value;
    }
}

// MIN and MAX compare the bare colours and ignore both factors. The subtractions can go below
// zero, and the result is returned unclamped.
float BlendChannel(uint32_t op, float s, float fs, float d, float fd) {
    switch (op) {
        case D3DBLENDOP_SUBTRACT:
            return s * fs - d * fd;
        case D3DBLENDOP_REVSUBTRACT:
            return d * fd - s * fs;
        case D3DBLENDOP_MIN:
            return std::min(s, d);
        case D3DBLENDOP_MAX:
            return std::max(s, d);
        default:
            return s * fs + d * fd;
    }
}

bool HasAlpha(D3DFORMAT f) {
    return f == D3DFMT_A8R8G8B8 || f == D3DFMT_LIN_A8R8G8B8 || f == D3DFMT_A1R5G5B5 ||
           f == D3DFMT_LIN_A1R5G5B5 || f == D3DFMT_A4R4G4B4 || f == D3DFMT_LIN_A4R4G4B4 ||
           f == D3DFMT_LIN_A8B8G8R8 || f == D3DFMT_LIN_B8G8R8A8;
}

// Clearing v first matters for 2-byte texels, which fill just the low half of the word. memcpy
// also lets the texel sit at any alignment; bytes must not exceed 4.
uint32_t Load(const uint8_t* p, uint32_t bytes) {
    uint32_t v = 0;
    std::memcpy(&v, p, bytes);
    return v;
}

void Store(uint8_t* p, uint32_t v, uint32_t bytes) { std::memcpy(p, &v, bytes); }

}  // namespace

Colour Factor(uint32_t factor, const Colour& src, const Colour& dst, const Colour& constant) {
    switch (factor) {
        case D3DBLEND_ZERO:
            return {0, 0, 0, 0};
        case D3DBLEND_SRCCOLOR:
            return src;
        case D3DBLEND_INVSRCCOLOR:
            return {1 - src.r, 1 - src.g, 1 - src.b, 1 - src.a};
        case D3DBLEND_SRCALPHA:
            return {src.a, src.a, src.a, src.a};
        case D3DBLEND_INVSRCALPHA:
            return {1 - src.a, 1 - src.a, 1 - src.a, 1 - src.a};
        case D3DBLEND_DESTALPHA:
            return {dst.a, dst.a, dst.a, dst.a};
        case D3DBLEND_INVDESTALPHA:
            return {1 - dst.a, 1 - dst.a, 1 - dst.a, 1 - dst.a};
        case D3DBLEND_DESTCOLOR:
            return dst;
        case D3DBLEND_INVDESTCOLOR:
            return {1 - dst.r, 1 - dst.g, 1 - dst.b, 1 - dst.a};
        case D3DBLEND_SRCALPHASAT: {
            // Source alpha 0.75 over target alpha 0.75 gives min(0.75, 0.25) = 0.25 for the
            // colours, while the alpha factor stays 1.
            const float f = std::min(src.a, 1 - dst.a);
            return {f, f, f, 1};
        }
        case D3DBLEND_CONSTANTCOLOR:
            return constant;
        case D3DBLEND_INVCONSTANTCOLOR:
            return {1 - constant.r, 1 - constant.g, 1 - constant.b, 1 - constant.a};
        case D3DBLEND_CONSTANTALPHA:
            return {constant.a, constant.a, constant.a, constant.a};
        case D3DBLEND_INVCONSTANTALPHA:
            return {1 - constant.a, 1 - constant.a, 1 - constant.a, 1 - constant.a};
        default:  // ONE
            return {1, 1, 1, 1};
    }
}

void Rasteriser::Frame::Pixel(int32_t x, int32_t y, float depth, const float* attr, const float* dx,
                              const float* dy) {
    Colour c{};
    // DepthStencil writes as it tests, so the order decides what a killed pixel leaves behind.
    // Shading first lets a kill leave depth and stencil untouched; the early order has updated
    // them already and ignores ShadePixel's answer, so it suits draws whose shading rejects
    // nothing.
    if (earlyDepth) {
        if (!DepthStencil(x, y, depth)) return;
        ShadePixel(attr, dx, dy, &c);
    } else {
        if (!ShadePixel(attr, dx, dy, &c) || !DepthStencil(x, y, depth)) return;
    }
    WritePixel(x, y, c, attr);
}

bool Rasteriser::Frame::ShadePixel(const float* attr, const float* dx, const float* dy, Colour* out) {
    Colour& c = *out;  // unused colours still reach an alpha test that always passes
    if (!colourUnused && !Combine(attr, dx, dy, &c)) return false;
    if (specular && combiners == nullptr) {
        c.r = std::min(1.0f, c.r + attr[kAttrSpecular]);
        c.g = std::min(1.0f, c.g + attr[kAttrSpecular + 1]);
        c.b = std::min(1.0f, c.b + attr[kAttrSpecular + 2]);
    }
    // Alpha is compared as the packed 8-bit value, so alphaRef is on the 0..255 scale. This sees
    // the colour before fog and blending.
    return !alphaTest || Compare(alphaFunc, Pack(c) >> 24, alphaRef);
}

// Tests and updates the texel in one go, so a pixel must pass through here once: a second call
// would apply the stencil operation again. Without a depth buffer, or with both tests off,
// everything passes.
bool Rasteriser::Frame::DepthStencil(int32_t x, int32_t y, float depth) {
    if (hasDepth && (depthOn || stencilOn)) {
        uint8_t* texel = depthView.Texel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        const uint32_t old = Load(texel, depthView.bytes);
        const uint32_t z = EncodeDepth(depth);
        // A 32-bit texel holds depth above an 8-bit stencil: 0x12345678 is depth 0x123456 and
        // stencil 0x78.
        const uint32_t oldZ = depth16 ? old & 0xFFFF : old >> 8;
        uint32_t stencil = depth16 ? 0 : old & 0xFF;
        uint32_t newZ = oldZ;
        bool pass = true;
        if (stencilOn && !Compare(stencilFunc, stencilRef & stencilMask, stencil & stencilMask)) {
            // Bits outside the write mask survive: stencil 0xA5 with mask 0x0F and ZERO becomes
            // 0xA0.
            stencil = (stencil & ~stencilWriteMask) |
                      (StencilOp(stencilFail, stencil, stencilRef) & stencilWriteMask);
            pass = false;
        } else if (depthOn && !Compare(depthFunc, z, oldZ)) {
            if (stencilOn)
                stencil = (stencil & ~stencilWriteMask) |
                          (StencilOp(stencilZFail, stencil, stencilRef) & stencilWriteMask);
            pass = false;
        } else {
            if (stencilOn)
                stencil = (stencil & ~stencilWriteMask) |
                          (StencilOp(stencilPass, stencil, stencilRef) & stencilWriteMask);
            if (depthWrite) newZ = z;
        }
        const uint32_t updated = depth16 ? newZ : (newZ << 8 | (stencil & 0xFF));
        // Rejected pixels reach this store too, because a failed test may still have changed the
        // stencil.
        if (updated != old) Store(texel, updated, depthView.bytes);
        return pass;
    }
    return true;
}

void Rasteriser::Frame::WritePixel(int32_t x, int32_t y, Colour c, const float* attr) {
    // With combiners the final combiner blends fog itself.
    if (fog && combiners == nullptr) {
        // A factor of 1 keeps the pixel's colour and 0 gives pure fog: 0.25 with colour 0.8 and
        // fog 0.4 yields 0.5. Alpha is not fogged.
        const float f = attr[kAttrFog];
        c.r = f * c.r + (1 - f) * fogColour.r;
        c.g = f * c.g + (1 - f) * fogColour.g;
        c.b = f * c.b + (1 - f) * fogColour.b;
    }
    if (writeMask == 0) return;
    const D3DFORMAT format = colour.g.format->code;
    // A8R8G8B8 texels are the packed colour itself.
    const bool argb = format == D3DFMT_A8R8G8B8 || format == D3DFMT_LIN_A8R8G8B8;
    uint8_t* texel = colour.Texel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    // Zero is good enough when the texel is not read: with a full write mask and no blending, no
    // bit of old reaches the result.
    uint32_t old = 0;
    if (blend || writeMask != 0xFFFFFFFFu) {
        old = Load(texel, colour.bytes);
        if (!argb) old = DecodeColor(format, old);
    }
    if (blend) {
        Colour dst = Unpack(old);
        // Formats without alpha count as opaque, so the DESTALPHA factors see 1 whatever the
        // decoded bits hold.
        if (!HasAlpha(format)) dst.a = 1.0f;
        const Colour fs = Factor(srcBlend, c, dst, blendColour);
        const Colour fd = Factor(destBlend, c, dst, blendColour);
        c = {BlendChannel(blendOp, c.r, fs.r, dst.r, fd.r),
             BlendChannel(blendOp, c.g, fs.g, dst.g, fd.g),
             BlendChannel(blendOp, c.b, fs.b, dst.b, fd.b),
             BlendChannel(blendOp, c.a, fs.a, dst.a, fd.a)};
    }
    // Masking works on the A8R8G8B8 form, before any encoding to the target's format. With mask
    // 0x00FFFFFF, new 0x80112233 over old 0xFF445566 stores 0xFF112233.
    const uint32_t value = (Pack(c) & writeMask) | (old & ~writeMask);
    Store(texel, argb ? value : EncodeColor(format, value), colour.bytes);
}

}  // namespace platform::gfx
