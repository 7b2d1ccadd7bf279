#pragma once

// Shape resources: figures effects emit along, each a 16-byte aligned block
// whose first 32 bytes are a common header (word 0 unused, the type code,
// the 16-byte identifier, two counts) and whose rest is the figure's data.
// `ShapeResource` is a view over such a block: it reads the block's fields
// with a switch on the type and never builds an object over its bytes, so
// the block stays exactly as its writer laid it out. Every figure answers in
// the same currency: strips of `ShapeNode` records whose segment table sits
// in the nodes' segment fields, read by the node rule. Main thread only.

#include <cstdint>

#include "pyra/shared/vfxguid.h"
#include "rt_math/umatflt.h"

class Entity;
class ShapeContainer;

// One node of a strip (32 bytes, the layout of a points block's nodes).
struct ShapeNode {
    static constexpr uint8_t kStripStart = 1;
    static constexpr uint8_t kContinues = 2;
    float position[3];
    uint16_t reserved;
    uint8_t stripLength;  // on a strip's first node: its node count
    uint8_t kind;         // kStripStart or kContinues
    float normal[3];
    // Node 0: the segment count S; node k (1..S): the end node of segment k.
    uint16_t segment;
    uint8_t unused[2];
};
static_assert(sizeof(ShapeNode) == 32);

// A point on a figure: position with w = 1, the normal of the segment's
// start node, and a word that is always 0.
struct ShapePoint {
    float position[4];
    float normal[3];
    uint32_t zero;
};

// Header and data offsets of a shape block.
namespace ShapeBlock {
constexpr uint32_t kTypeAt = 4;
constexpr uint32_t kIdentifierAt = 8;
constexpr uint32_t kChainsAt = 24;
constexpr uint32_t kCountAt = 28;
constexpr uint32_t kDataAt = 32;
// Figure data of the generated types: the up vector (4 f32), then
// wave: x start, x end, frequency, amplitude; circle: turns, radius.
constexpr uint32_t kUpAt = kDataAt;
constexpr uint32_t kParamsAt = kDataAt + 16;
constexpr uint32_t kWaveSize = kParamsAt + 16;
constexpr uint32_t kCircleSize = kParamsAt + 8;
constexpr uint32_t PointsSize(uint32_t nodes) { return kDataAt + nodes * uint32_t{sizeof(ShapeNode)}; }
}  // namespace ShapeBlock

class ShapeResource {
public:
    enum : uint32_t {
        SHAPERESOURCETYPE_POINTS = 0,
        SHAPERESOURCETYPE_WAVE = 1,
        SHAPERESOURCETYPE_CIRCLE = 3,
        SHAPERESOURCETYPE_SKELETON = 4,
    };
    // Debug drawing samples generated figures at this many points.
    static constexpr int32_t kDebugSamples = 30;

    // Views `block`, whose type code the caller has checked.
    explicit ShapeResource(uint8_t* block);

    uint8_t* Block() const { return m_pBlock; }
    VFXGuid Identifier() const { return VFXGuidFromBytes(m_pBlock + ShapeBlock::kIdentifierAt); }
    // Skeletons: the number of chains; their data is `ChainData`.
    uint32_t NumChains() const;
    const uint8_t* ChainData() const { return m_pBlock + ShapeBlock::kDataAt; }

    // A generic container, or a skeleton container for a skeleton; null
    // when there is no memory.
    ShapeContainer* CreateContainer(const VFXGuid& identifier, float scale, const mat44flt* matrix, float radius,
                                    Entity* owner) const;
    // Points: the node count; skeletons: the total bone count; else 0.
    uint32_t GetNodeCount() const;
    // Points: the block's nodes; else null.
    ShapeNode* GetNodes() const;
    // Writes `count` nodes at `scale`: points copy theirs, waves and circles
    // generate them; false (nothing written) for the others.
    bool Interpolate(ShapeNode* out, int32_t count, float scale) const;
    // The figure's point at t; false for a skeleton.
    bool GetPointAt(ShapePoint* out, float t, float scale) const;
    // White lines of the figure through `matrix`; nothing for a skeleton.
    void DebugDraw(const mat44flt* matrix, float scale) const;

    const uint32_t m_Type;

private:
    float Param(uint32_t index) const;
    void Up(float out[3]) const;
    void GeneratedPoint(float x, float scale, float out[3]) const;

    uint8_t* m_pBlock;
};

// The node rule over any node array with a segment table; `count` is not
// used (the table gives the extent). True.
bool ShapeNodes_GetPointAt(const ShapeNode* nodes, int32_t count, float t, float scale, ShapePoint* out);
