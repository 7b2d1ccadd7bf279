// Noise, facing matrices, colours and the screen rectangle.
#include "pyra/src/vfxutil.h"

#include <cmath>

#include "pyra/src/glue/vfxglue.h"
#include "vandre/src/qvim2d.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/tool/vfxutils/vfxutils.h"

namespace {

// A power of two, because Setup wraps cell numbers by masking with kLattice - 1.
constexpr int kLattice = 256;
// The noise functions add a cell number (0 to 255) to a permutation entry (0 to 255) and index
// with the sum, so indices reach 510 without being wrapped.
constexpr int kTableSize = kLattice + kLattice + 2;
constexpr float kOffset = 4096.0f;
// Coordinates and colour components come from effect data: a value that is
// not a number or too large for a whole number reads as 0, and sums stop at
// this many octaves (further ones are below a float's precision anyway).
constexpr float kWholeLimit = 2147483520.0f;
constexpr int32_t kMaxOctaves = 32;

// The permutation and gradients: a fixed shuffle from a fixed seed, so the
// noise is the same on every run.
struct NoiseTables {
    // The first 256 entries are a permutation of 0 to 255; the rest repeat its start.
    int p[kTableSize];
    float g1[kTableSize];
    float g2[kTableSize][2];
    float g3[kTableSize][3];

    // Every call of next() advances one shared state, so the number and order of the calls decide
    // all the tables. Adding, removing or moving one changes the look of the noise everywhere.
    NoiseTables() {
        uint32_t state = 0x2545F491u;
        auto next = [&state]() {
            state = state * 1103515245u + 12345u;
            return (state >> 16) & 0x7FFF;
        };
        // Maps 0 to 511 onto [-1, 1) in steps of 1/256: 0 gives -1, 256 gives 0 and 511 gives
        // 0.99609375.
        auto unit = [&next]() { return static_cast<float>(static_cast<int>(next() % (2 * kLattice)) - kLattice) / kLattice; };
        for (int i = 0; i < kLattice; ++i) {
            p[i] = i;
            g1[i] = unit();
            float v2[2] = {unit(), unit()};
            Normalize(v2, 2);
            g2[i][0] = v2[0], g2[i][1] = v2[1];
            float v3[3] = {unit(), unit(), unit()};
            Normalize(v3, 3);
            g3[i][0] = v3[0], g3[i][1] = v3[1], g3[i][2] = v3[2];
        }
        // A Fisher-Yates shuffle: entries are only swapped, so each cell number stays in the table
        // exactly once.
        for (int i = kLattice - 1; i > 0; --i) {
            const int j = static_cast<int>(next() % static_cast<uint32_t>(i + 1));
            const int t = p[i];
            p[i] = p[j];
            p[j] = t;
        }
        // Repeats the start of each table behind itself, which must come after the shuffle so that
        // the copy matches.
        for (int i = 0; i < kLattice + 2; ++i) {
            p[kLattice + i] = p[i];
            g1[kLattice + i] = g1[i];
            g2[kLattice + i][0] = g2[i][0], g2[kLattice + i][1] = g2[i][1];
            for (int k = 0; k < 3; ++k) g3[kLattice + i][k] = g3[i][k];
        }
    }
    static void Normalize(float* v, int n) {
        float s = 0.0f;
        for (int i = 0; i < n; ++i) s += v[i] * v[i];
        // Three zero draws have no direction; the x axis stands in and the division by zero is
        // avoided.
        if (s <= 0.0f) {
            v[0] = 1.0f;
            for (int i = 1; i < n; ++i) v[i] = 0.0f;
            return;
        }
        s = 1.0f / std::sqrt(s);
        for (int i = 0; i < n; ++i) v[i] *= s;
    }
};

// Built on the first call, so the first noise lookup pays for filling the tables.
const NoiseTables& Tables() {
    static const NoiseTables tables;
    return tables;
}

// Maps 0 to 0, 0.5 to 0.5 and 1 to 1 with zero slope at both ends, so the noise has no visible
// crease where two cells meet.
float SCurve(float t) { return t * t * (3.0f - 2.0f * t); }
float Lerp(float t, float a, float b) { return a + t * (b - a); }

// Splits a coordinate into its two lattice cells and the fractions from each.
void Setup(float v, int* b0, int* b1, float* r0, float* r1) {
    // Example: 1.25 becomes 4097.25, so the cells are 1 and 2 and the fractions 0.25 and -0.75.
    float t = v + kOffset;
    // Written as a negated comparison so that a NaN, which fails every comparison, is caught too.
    // The test must precede the cast, which is undefined for values an int cannot hold.
    if (!(std::fabs(t) < kWholeLimit)) t = kOffset;
    const int cell = static_cast<int>(t);
    *b0 = cell & (kLattice - 1);
    *b1 = (*b0 + 1) & (kLattice - 1);
    *r0 = t - static_cast<float>(cell);
    *r1 = *r0 - 1.0f;
}

void Cross(const vec4flt& a, const vec4flt& b, vec4flt* out) {
    vec3flt_Set(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, out);
}

float Length(const vec4flt& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

void Scale(vec4flt* v, float s) { vec3flt_Set(v->x * s, v->y * s, v->z * s, v); }

vec4flt Row(const mat44flt& m, int r) {
    vec4flt v;
    vec4flt_Set(m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2], m.m[4 * r + 3], &v);
    return v;
}

// Leaves the fourth element of the row as it was.
void SetRow(mat44flt* m, int r, const vec4flt& v) {
    m->m[4 * r] = v.x, m->m[4 * r + 1] = v.y, m->m[4 * r + 2] = v.z;
}

// Scoped setters of states 6 (depth test) and 12 (vertex alpha).
class ZTestEnableSaver : public RenderStateSaver {
public:
    explicit ZTestEnableSaver(uint32_t value) : RenderStateSaver(qvRENDERSTATEZTESTENABLE, value) {}
};
class VertexAlphaSaver : public RenderStateSaver {
public:
    explicit VertexAlphaSaver(uint32_t value) : RenderStateSaver(qvRENDERSTATEVERTEXALPHAENABLE, value) {}
};

}  // namespace

// Each lattice point contributes its gradient times the distance to it, so the result is 0 at
// whole coordinates. At 0.5 it is a quarter of the difference between the two gradients.
float VFXNoise1(float x) {
    const NoiseTables& n = Tables();
    int bx0, bx1;
    float rx0, rx1;
    Setup(x, &bx0, &bx1, &rx0, &rx1);
    const float sx = SCurve(rx0);
    return Lerp(sx, rx0 * n.g1[n.p[bx0]], rx1 * n.g1[n.p[bx1]]);
}

float VFXNoise2(const float* point) {
    const NoiseTables& n = Tables();
    int bx0, bx1, by0, by1;
    float rx0, rx1, ry0, ry1;
    Setup(point[0], &bx0, &bx1, &rx0, &rx1);
    Setup(point[1], &by0, &by1, &ry0, &ry1);
    const int i = n.p[bx0], j = n.p[bx1];
    // Chaining the permutation, p[p[x] + y], gives each corner a gradient that depends on both
    // coordinates.
    const int b00 = n.p[i + by0], b10 = n.p[j + by0], b01 = n.p[i + by1], b11 = n.p[j + by1];
    const float sx = SCurve(rx0), sy = SCurve(ry0);
    auto at = [&n](int b, float rx, float ry) { return rx * n.g2[b][0] + ry * n.g2[b][1]; };
    const float a = Lerp(sx, at(b00, rx0, ry0), at(b10, rx1, ry0));
    const float b = Lerp(sx, at(b01, rx0, ry1), at(b11, rx1, ry1));
    return Lerp(sy, a, b);
}

float VFXNoise3(const float* point) {
    const NoiseTables& n = Tables();
    int bx0, bx1, by0, by1, bz0, bz1;
    float rx0, rx1, ry0, ry1, rz0, rz1;
    Setup(point[0], &bx0, &bx1, &rx0, &rx1);
    Setup(point[1], &by0, &by1, &ry0, &ry1);
    Setup(point[2], &bz0, &bz1, &rz0, &rz1);
    const int i = n.p[bx0], j = n.p[bx1];
    const int b00 = n.p[i + by0], b10 = n.p[j + by0], b01 = n.p[i + by1], b11 = n.p[j + by1];
    const float sx = SCurve(rx0), sy = SCurve(ry0), sz = SCurve(rz0);
    auto at = [&n](int b, float rx, float ry, float rz) {
        return rx * n.g3[b][0] + ry * n.g3[b][1] + rz * n.g3[b][2];
    };
    // The z cell is added to the hashed corner and indexes the gradients directly, without another
    // pass through the permutation.
    float a = Lerp(sx, at(b00 + bz0, rx0, ry0, rz0), at(b10 + bz0, rx1, ry0, rz0));
    float b = Lerp(sx, at(b01 + bz0, rx0, ry1, rz0), at(b11 + bz0, rx1, ry1, rz0));
    const float c = Lerp(sy, a, b);
    a = Lerp(sx, at(b00 + bz1, rx0, ry0, rz1), at(b10 + bz1, rx1, ry0, rz1));
    b = Lerp(sx, at(b01 + bz1, rx0, ry1, rz1), at(b11 + bz1, rx1, ry1, rz1));
    const float d = Lerp(sy, a, b);
    return Lerp(sz, c, d);
}

// With divisor 2, frequency 2 and 3 octaves this is noise(x) + noise(2x) / 2 + noise(4x) / 4. Zero
// or negative octaves give 0.
float VFXNoiseSum1(float x, float divisor, float frequency, int32_t octaves) {
    float sum = 0.0f, scale = 1.0f, f = 1.0f;
    if (octaves > kMaxOctaves) octaves = kMaxOctaves;
    for (int32_t i = 0; i < octaves; ++i, scale *= divisor, f *= frequency) sum += VFXNoise1(x * f) / scale;
    return sum;
}

float VFXNoiseSum2(const float* point, float divisor, float frequency, int32_t octaves) {
    float sum = 0.0f, scale = 1.0f, f = 1.0f;
    if (octaves > kMaxOctaves) octaves = kMaxOctaves;
    for (int32_t i = 0; i < octaves; ++i, scale *= divisor, f *= frequency) {
        const float p[2] = {point[0] * f, point[1] * f};
        sum += VFXNoise2(p) / scale;
    }
    return sum;
}

float VFXNoiseSum3(const float* point, float divisor, float frequency, int32_t octaves) {
    float sum = 0.0f, scale = 1.0f, f = 1.0f;
    if (octaves > kMaxOctaves) octaves = kMaxOctaves;
    for (int32_t i = 0; i < octaves; ++i, scale *= divisor, f *= frequency) {
        const float p[3] = {point[0] * f, point[1] * f, point[2] * f};
        sum += VFXNoise3(p) / scale;
    }
    return sum;
}

// Starts from the camera's matrix and replaces only its three axes, so the result keeps the
// camera's position, not `position`.
void VFXFacingMatrix(QvCamera* camera, mat44flt* out, const vec4flt* position, bool upright) {
    VFXGlue_GetCameraMatrix(camera, out);
    vec4flt right = Row(*out, 0), up = Row(*out, 1), at = Row(*out, 2);
    vec4flt d;
    vec4flt_Set(position->x - out->m[12], position->y - out->m[13], position->z - out->m[14], 0.0f, &d);
    const float distance = Length(d);
    // A point almost at the camera has no usable direction. The short vector then makes a short
    // cross product below, and the camera's own axes are kept.
    if (distance > 0.001f) Scale(&d, 1.0f / distance);
    vec4flt turn;
    Cross(at, d, &turn);
    // The cross product also vanishes when the point lies straight along the view axis, where no
    // turn is needed.
    if (Length(turn) > 0.001f) {
        at = d;
        // The order matters: up is built from the new view axis and the old right axis, then right
        // from the two finished axes, which leaves all three perpendicular.
        Cross(at, right, &up);
        const float l = Length(up);
        if (l > 0.0f) Scale(&up, 1.0f / l);
        Cross(up, at, &right);
    }
    if (upright && std::fabs(up.y) < 0.99f) {
        // Keeps the sign of the old up axis, so a camera that is upside down stays so.
        vec3flt_Set(0.0f, up.y < 0.0f ? -1.0f : 1.0f, 0.0f, &up);
        // The more level of the two other axes is flattened and kept, and the last is derived from
        // it. For a camera pitched 30 degrees without roll, right is already level, so it stays
        // and the view axis becomes horizontal.
        if (std::fabs(at.y) <= std::fabs(right.y)) {
            if (std::fabs(at.y) > 0.001f) {
                at.y = 0.0f;
                const float l = Length(at);
                if (l <= 0.0001f)
                    vec3flt_Set(0.0f, 0.0f, 1.0f, &at);
                else
                    Scale(&at, 1.0f / l);
            }
            Cross(up, at, &right);
        } else {
            if (std::fabs(right.y) > 0.001f) {
                right.y = 0.0f;
                const float l = Length(right);
                if (l <= 0.0001f)
                    vec3flt_Set(1.0f, 0.0f, 0.0f, &right);
                else
                    Scale(&right, 1.0f / l);
            }
            Cross(right, up, &at);
        }
    }
    SetRow(out, 0, right);
    SetRow(out, 1, up);
    SetRow(out, 2, at);
}

uint32_t VFXColourToARGB(const vec4flt* colour) {
    auto byte = [](float c) {
        const float v = c * 255.99f;
        // The scale of 255.99 makes 1.0 give 255 and 0.5 give 127. Components above 1 wrap instead
        // of clamping: 1.5 gives 383, which is stored as 127.
        return std::fabs(v) < kWholeLimit ? static_cast<uint32_t>(static_cast<int32_t>(v)) & 0xFFu : 0u;
    };
    return byte(colour->w) << 24 | byte(colour->z) << 16 | byte(colour->y) << 8 | byte(colour->x);
}

void VFXDrawScreenRect(float x0, float y0, float x1, float y1, uint32_t colour, QvTexture* texture, int32_t blend) {
    VFXDrawScreenRect(x0, y0, x1, y1, colour, texture, blend, 0.0f, 0.0f, 1.0f, 1.0f);
}

void VFXDrawScreenRect(float x0, float y0, float x1, float y1, uint32_t colour, QvTexture* texture, int32_t blend,
                       float u0, float v0, float u1, float v1) {
    // The device wants red in bits 16-23 and blue in 0-7.
    const uint32_t device = (colour & 0xFF00FF00u) | ((colour >> 16) & 0xFFu) | ((colour & 0xFFu) << 16);
    // Left pair, then right pair: the zigzag order in which a strip's two triangles share the
    // middle edge. Opaque red, packed as 0xFF0000FF, reaches the device as 0xFFFF0000.
    QvIm2DVertex v[4] = {
        {x0, y0, 0.0f, 1.0f, device, u0, v0},
        {x0, y1, 0.0f, 1.0f, device, u0, v1},
        {x1, y0, 0.0f, 1.0f, device, u1, v0},
        {x1, y1, 0.0f, 1.0f, device, u1, v1},
    };
    // The savers must be named locals: they hold their states until the function returns, after
    // the draw, and are undone in reverse order.
    TextureRasterSaver raster(texture);
    CullModeSaver cull(1);
    ZTestEnableSaver zTest(0);
    ZWriteEnableSaver zWrite(0);
    VertexAlphaSaver vertexAlpha(1);
    BlendModeSaver blending(blend);
    QvIm2DRenderPrimitive(qvPRIMTYPETRISTRIP, v, 4);
}

float VFXFloor(float x) { return std::floor(x); }
