// Shape resources: the view over a shape block and the node rule.
#include "pyra/shapes/shaperesource.h"

#include <cmath>
#include <cstring>

#include "pyra/shapes/shapemanager.h"
#include "pyra/shapes/splinepath.h"

namespace {

constexpr float kTwoPi = 6.2831855f;

// Copying the bytes out lets the field be read at whatever alignment and without treating the
// block as an object; the value is taken in the machine's own byte order.
uint32_t ReadU32(const uint8_t* at) {
    uint32_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

float ReadF32(const uint8_t* at) {
    float v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// The strip bookkeeping of generated figures: one strip of `count` nodes,
// segment k ending at node k; entries keep their low 8 bits.
void MarkGeneratedStrip(ShapeNode* out, int32_t count) {
    // For 5 nodes, node 0 stores the segment count 4 and nodes 1 to 4 store 1 to 4, so segment k
    // runs from node k - 1 to node k, which is what ShapeNodes_GetPointAt expects. Positions and
    // normals are left to the caller.
    for (int32_t i = 0; i < count; ++i) {
        out[i].reserved = 0;
        out[i].stripLength = i == 0 ? static_cast<uint8_t>(count) : 0;
        out[i].kind = i == 0 ? ShapeNode::kStripStart : ShapeNode::kContinues;
        out[i].segment = static_cast<uint16_t>((i == 0 ? count - 1 : i) & 0xFF);
        out[i].unused[0] = out[i].unused[1] = 0;
    }
}

}  // namespace

// The type code is copied once, here, and the methods switch on that copy; a later change to the
// block's type word would go unnoticed. The view keeps the pointer without owning the block, so
// the block must outlive it.
ShapeResource::ShapeResource(uint8_t* block) : m_Type(ReadU32(block + ShapeBlock::kTypeAt)), m_pBlock(block) {}

uint32_t ShapeResource::NumChains() const {
    return m_Type == SHAPERESOURCETYPE_SKELETON ? ReadU32(m_pBlock + ShapeBlock::kChainsAt) : 0;
}

// The index counts floats from kParamsAt: Param(1) reads the 4 bytes at offset 48 + 4 = 52. It is
// not checked against the type, so a circle, whose data ends at 56, must be asked for 0 or 1 only.
float ShapeResource::Param(uint32_t index) const { return ReadF32(m_pBlock + ShapeBlock::kParamsAt + 4 * index); }

// Takes three of the four stored floats; the fourth is not read.
void ShapeResource::Up(float out[3]) const {
    for (uint32_t i = 0; i < 3; ++i) out[i] = ReadF32(m_pBlock + ShapeBlock::kUpAt + 4 * i);
}

ShapeContainer* ShapeResource::CreateContainer(const VFXGuid& identifier, float scale, const mat44flt* matrix,
                                               float radius, Entity* owner) const {
    if (m_Type == SHAPERESOURCETYPE_SKELETON)
        return new SkeletonShapeContainer(this, identifier, scale, matrix, radius, owner);
    return new ShapeContainer(this, identifier, scale, matrix, radius, owner);
}

uint32_t ShapeResource::GetNodeCount() const {
    switch (m_Type) {
        case SHAPERESOURCETYPE_POINTS:
        case SHAPERESOURCETYPE_SKELETON:
            return ReadU32(m_pBlock + ShapeBlock::kCountAt);
        default:
            return 0;
    }
}

ShapeNode* ShapeResource::GetNodes() const {
    // The nodes of a points block are laid out as ShapeNode records by the
    // block's writer; the block is 16-byte aligned.
    return m_Type == SHAPERESOURCETYPE_POINTS ? reinterpret_cast<ShapeNode*>(m_pBlock + ShapeBlock::kDataAt) : nullptr;
}

// Wave point at x (position only); circle points are built by angle.
void ShapeResource::GeneratedPoint(float x, float scale, float out[3]) const {
    // The sine is taken of the unscaled x and the scale is applied afterwards, so a larger scale
    // enlarges the wave without changing how many periods it has. With frequency 2, amplitude 3
    // and scale 10, x = 0.5 gives position 5 and height 30 * sin(1).
    const float frequency = Param(2), amplitude = Param(3);
    out[0] = x * scale;
    out[1] = 0.0f;
    out[2] = std::sin(x * frequency) * scale * amplitude;
}

bool ShapeResource::Interpolate(ShapeNode* out, int32_t count, float scale) const {
    // Past this test out[0] exists, which MarkGeneratedStrip relies on when it writes the segment
    // count there.
    if (out == nullptr || count < 1) return false;
    float up[3] = {};
    switch (m_Type) {
        case SHAPERESOURCETYPE_POINTS: {
            const ShapeNode* nodes = GetNodes();
            const int32_t own = static_cast<int32_t>(GetNodeCount());
            // Stops at the shorter of the two lengths: asked for 10 nodes of a 6-node block, it
            // writes 6 and leaves the other 4 as they were.
            for (int32_t i = 0; i < count && i < own; ++i) {
                // The whole record is copied, segment table included, and then just the position
                // is scaled. With fewer nodes than the block has, node 0 still states the block's
                // full segment count, which is why ShapeNodes_GetPointAt bounds its lookups by the
                // count it is given.
                out[i] = nodes[i];
                for (float& p : out[i].position) p *= scale;
            }
            return true;
        }
        case SHAPERESOURCETYPE_WAVE: {
            Up(up);
            const float x0 = Param(0), x1 = Param(1);
            // One node sits at the start (a count below 2 has no step).
            const float step = count > 1 ? (x1 - x0) / static_cast<float>(count - 1) : 0.0f;
            const float frequency = Param(2), amplitude = Param(3);
            // The phase is advanced beside x by step * frequency, so it stays x * frequency up to
            // rounding. From 0 to 6 with 4 nodes the step is 2 and the nodes sit at 0, 2, 4 and 6.
            float x = x0, phase = x0 * frequency;
            for (int32_t i = 0; i < count; ++i, x += step, phase += step * frequency) {
                out[i].position[0] = x * scale;
                out[i].position[1] = 0.0f;
                out[i].position[2] = std::sin(phase) * scale * amplitude;
                std::memcpy(out[i].normal, up, sizeof up);
            }
            MarkGeneratedStrip(out, count);
            return true;
        }
        case SHAPERESOURCETYPE_CIRCLE: {
            Up(up);
            const float turns = Param(0), r = Param(1) * scale;
            // The count - 1 steps span the stored turns: half a turn with 5 nodes gives steps of
            // 45 degrees, from 0 to 180. At a whole turn the last node falls on the first and
            // closes the circle. Angle 0 points along +z.
            const float step = count > 1 ? kTwoPi * turns / static_cast<float>(count - 1) : 0.0f;
            for (int32_t i = 0; i < count; ++i) {
                const float a = static_cast<float>(i) * step;
                out[i].position[0] = r * std::sin(a);
                out[i].position[1] = 0.0f;
                out[i].position[2] = r * std::cos(a);
                std::memcpy(out[i].normal, up, sizeof up);
            }
            MarkGeneratedStrip(out, count);
            return true;
        }
        default:
            return false;
    }
}

// A false answer leaves the output untouched. For generated figures t is used as given, while the
// node rule clamps it: on a wave from 0 to 10, t = 1.2 gives x = 12.
bool ShapeResource::GetPointAt(ShapePoint* out, float t, float scale) const {
    switch (m_Type) {
        case SHAPERESOURCETYPE_POINTS:
            return ShapeNodes_GetPointAt(GetNodes(), static_cast<int32_t>(GetNodeCount()), t, scale, out);
        case SHAPERESOURCETYPE_WAVE:
        case SHAPERESOURCETYPE_CIRCLE: {
            if (m_Type == SHAPERESOURCETYPE_WAVE) {
                GeneratedPoint(Param(0) + (Param(1) - Param(0)) * t, scale, out->position);
            } else {
                // A full turn whatever the turns value.
                const float a = kTwoPi * t, r = Param(1) * scale;
                out->position[0] = r * std::sin(a);
                out->position[1] = 0.0f;
                out->position[2] = r * std::cos(a);
            }
            // Both branches above write three floats, so w is filled in here for either figure.
            out->position[3] = 1.0f;
            Up(out->normal);
            out->zero = 0;
            return true;
        }
        default:
            return false;
    }
}

void ShapeResource::DebugDraw(const mat44flt* matrix, float scale) const {
    static const vec4flt kWhite = {{1.0f, 1.0f, 1.0f}, 1.0f};
    if (m_Type == SHAPERESOURCETYPE_POINTS) {
        ShapeNodes_Draw(GetNodes(), static_cast<int32_t>(GetNodeCount()), &kWhite, matrix, scale);
        return;
    }
    if (m_Type != SHAPERESOURCETYPE_WAVE && m_Type != SHAPERESOURCETYPE_CIRCLE) return;
    vec4flt points[kDebugSamples];
    // Dividing by 29 rather than 30 puts the last sample exactly at the figure's end.
    const float last = static_cast<float>(kDebugSamples - 1);
    for (int32_t i = 0; i < kDebugSamples; ++i) {
        float* p = &points[i].x;
        if (m_Type == SHAPERESOURCETYPE_WAVE) {
            GeneratedPoint(Param(0) + static_cast<float>(i) * (Param(1) - Param(0)) / last, scale, p);
        } else {
            // Unlike GetPointAt, the drawing follows the turns value, as Interpolate does: a
            // circle of half a turn is drawn as a half circle.
            const float a = static_cast<float>(i) * kTwoPi * Param(0) / last, r = Param(1) * scale;
            p[0] = r * std::sin(a);
            p[1] = 0.0f;
            p[2] = r * std::cos(a);
        }
        points[i].w = 1.0f;
    }
    VFXDrawPolyline(points, kDebugSamples, &kWhite, matrix);
}

// The node array must hold at least one node, since node 0 is read before the count is looked at.
// With 5 nodes in one strip and t = 0.6, f is 4 * 0.6 = 2.4, so i is 2, the entry is 3, and the
// point lies 0.4 of the way from node 2 to node 3.
bool ShapeNodes_GetPointAt(const ShapeNode* nodes, int32_t count, float t, float scale, ShapePoint* out) {
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const int32_t segments = nodes[0].segment;
    const float f = static_cast<float>(segments) * t;
    int32_t i = static_cast<int32_t>(f);
    float fraction = f - static_cast<float>(i);
    // At t = 1 the index would be one past the last segment, so it steps back and takes that
    // segment's end. A lone node has no segments: i becomes -1, the entry becomes 0, and start and
    // end are both node 0.
    if (i >= segments) {
        i = segments - 1;
        fraction = 1.0f;
    }
    // A table that reaches past the array (a set sampled with fewer nodes
    // than its figure has) stays on the last node rather than read outside.
    const int32_t entry = i + 1 < 0 ? 0 : i + 1;
    // Going through the table rather than using the entry as the end node keeps points out of the
    // gaps between strips: strips of 3 and 2 nodes have the end nodes 1, 2 and 4, so the pair 2
    // and 3 is never blended. A count of 0 or less skips both bounds checks.
    int32_t e = count > 0 && entry >= count ? count - 1 : nodes[entry].segment;
    if (count > 0 && e >= count) e = count - 1;
    const int32_t s = e - 1 < 0 ? 0 : e - 1;
    const ShapeNode& start = nodes[s];
    const ShapeNode& end = nodes[e];
    // Scaling by exactly 1.0 changes no bit, so one path serves both.
    for (int c = 0; c < 3; ++c) {
        const float a = start.position[c] * scale, b = end.position[c] * scale;
        out->position[c] = a + (b - a) * fraction;
    }
    out->position[3] = 1.0f;
    std::memcpy(out->normal, start.normal, sizeof out->normal);
    out->zero = 0;
    return true;
}
