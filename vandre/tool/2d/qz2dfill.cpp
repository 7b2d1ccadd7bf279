// Stroke and fill of 2D paths: immediate strips through Im3D, and shape
// geometry.
#include "vandre/tool/2d/qz2dfill.h"

#include <algorithm>

#include "vandre/src/pipe/p2/qvim3d.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/tool/2d/qz2d.h"
#include "vandre/tool/2d/qz2dbrush.h"
#include "vandre/tool/2d/qz2dpath.h"
#include "vandre/tool/2d/qz2dpriv.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"

namespace {

// A batch is drawn once it holds this many vertices, so that the pair that
// starts the next strip still fits the 256-vertex buffer.
constexpr uint32_t kBatchCut = 254;

// Both Pack functions build the word alpha first, so a change of channel order has to be made in
// the two of them.
uint32_t Channel(float c) { return Qz2dChannelByte(c); }

uint32_t Pack(const QvRGBAReal& c) {
    return Channel(c.alpha) << 24 | Channel(c.red) << 16 | Channel(c.green) << 8 | Channel(c.blue);
}

// The bytes go in as they are: alpha 255, red 255, green 128 and blue 0 give 0xFFFF8000. The
// widening to uint32_t comes before the shift, so that an alpha of 128 or more does not land in
// the sign bit of an int.
uint32_t Pack(const QvRGBA& c) {
    return uint32_t{c.alpha} << 24 | uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue;
}

// Takes a ready difference, not an end value: t = 0 gives base and t = 1 gives base + delta. t is
// not clamped here; the callers keep it within 0 to 1 through StrokeScale or FillBoxOf.
QvRGBAReal Lerp(const QvRGBAReal& base, const QvRGBAReal& delta, float t) {
    return QvRGBAReal{base.red + delta.red * t, base.green + delta.green * t,
                      base.blue + delta.blue * t, base.alpha + delta.alpha * t};
}

// Mixes two end values, unlike Lerp, because the ends of the second step of a fill are themselves
// computed and have no stored difference.
QvRGBAReal Between(const QvRGBAReal& a, const QvRGBAReal& b, float t) {
    return QvRGBAReal{a.red + (b.red - a.red) * t, a.green + (b.green - a.green) * t,
                      a.blue + (b.blue - a.blue) * t, a.alpha + (b.alpha - a.alpha) * t};
}

QvV2d LerpUV(const QvV2d& base, const QvV2d& delta, float t) {
    return QvV2d{base.x + delta.x * t, base.y + delta.y * t};
}

bool Gradient(const Qz2dBrush* brush) { return (brush->flag & qz2dBRUSHGRADIENT) != 0; }
bool UsesUV(const Qz2dBrush* brush) { return (brush->flag & qz2dBRUSHUV) != 0; }

// Texture render states and the transform flags of the brush.
uint32_t SetTextureStates(const Qz2dBrush* brush) {
    // The returned flags must go to the transform of the same draw: the UV flag is added just when
    // a texture is bound, on top of the toolkit's own flags.
    QvTexture* texture = brush->texture;
    if (texture == nullptr) {
        // The raster state is cleared, or the texture of an earlier draw would stay bound for an
        // untextured brush. Filter and addressing are left alone, as they have nothing to act on.
        QvRenderStateSet(qvRENDERSTATETEXTURERASTER, nullptr);
        return qz2dToolkitState.pipelineFlags;
    }
    // A render state is passed as a pointer-sized value, so small integers are widened to intptr_t
    // before they are turned into a pointer.
    auto word = [](int32_t value) { return reinterpret_cast<void*>(static_cast<intptr_t>(value)); };
    QvRenderStateSet(qvRENDERSTATETEXTURERASTER, QvTextureGetRaster(texture));
    QvRenderStateSet(qvRENDERSTATETEXTUREFILTER, word(QvTextureGetFilterMode(texture)));
    QvRenderStateSet(qvRENDERSTATETEXTUREADDRESS, word(QvTextureGetAddressing(texture)));
    return qvIM3D_VERTEXUV | qz2dToolkitState.pipelineFlags;
}

// Draws a batch of the shared buffer as one strip; a batch whose transform
// fails is skipped.
void Submit(uint32_t count, QvMatrix* m, uint32_t flags) {
    Qz2dToolkitState& s = qz2dToolkitState;
    if (count < 3) return;  // no triangle
    if (QvIm3DTransform(s.vertexBuffer, count, m, flags) == nullptr) return;
    QvIm3DRenderIndexedPrimitive(qvPRIMTYPETRISTRIP, s.stripIndices, count);
    // Reached just after a transform that succeeded; the early returns above leave nothing open
    // that would have to be ended.
    QvIm3DEnd();
}

// The sub-path to draw: itself when flat, else its flattening in the scratch path.
const Qz2dPath* FlatVersion(Qz2dPath* path) {
    // A flat sub-path is returned without a copy. Otherwise the result is the shared scratch path,
    // which the next curved sub-path overwrites, so callers use it up before they flatten another.
    if (path->flat) return path;
    Qz2dPath* scratch = _qz2dScratchPath();
    if (scratch == nullptr || _qz2dSubPathFlatten(scratch, path) == nullptr) return nullptr;
    return scratch;
}

// Colour and UV of the two stroke vertices of a node at parameter t.
struct StrokeShade {
    uint32_t minusColor, plusColor;
    QvV2d minusUV, plusUV;
};

// The minus side of the band follows shadeA and the plus side shadeB, both along the stroke;
// across the band the rasteriser blends the two. A brush without the gradient flag gives both
// sides its flat colour.
StrokeShade StrokeShadeAt(const Qz2dBrush* brush, float t) {
    StrokeShade shade = {};
    if (Gradient(brush)) {
        shade.minusColor = Pack(Lerp(brush->shadeA.col, brush->shadeADelta.col, t));
        shade.plusColor = Pack(Lerp(brush->shadeB.col, brush->shadeBDelta.col, t));
    } else {
        shade.minusColor = shade.plusColor = Pack(brush->flatColor);
    }
    // Without the UV flag the coordinates stay 0 from the initialiser, so the vertices hold
    // defined values either way.
    if (UsesUV(brush)) {
        shade.minusUV = LerpUV(brush->shadeA.uv, brush->shadeADelta.uv, t);
        shade.plusUV = LerpUV(brush->shadeB.uv, brush->shadeBDelta.uv, t);
    }
    return shade;
}

// 1 / length for t along a stroke; a sub-path of length 0 stays at t = 0.
float StrokeScale(const Qz2dPathNode* nodes, int32_t count) {
    // The dist of the last node is taken as the whole length. With a length of 50, a node at dist
    // 20 gets t = 0.02 * 20 = 0.4.
    const float length = count > 0 ? nodes[count - 1].dist : 0.0f;
    return length > 0.0f ? 1.0f / length : 0.0f;
}

// The bilinear parameters of a fill over its box; a side of zero length
// keeps its parameter at 0.
struct FillBox {
    float minX, minY, su, sv;
};

FillBox FillBoxOf(const Qz2dPath* path) {
    // Reads node 0 without a test, so a sub-path with no nodes must be turned away by the caller;
    // both fills do so. Starting from a real node also keeps the origin out of the box.
    const QvV2d first = _qz2dSubPathNodes(path)[0].pos;
    float box[4] = {first.x, first.y, first.x, first.y};
    _qz2dFlatSubPathExtendBBox(path, box);
    const float w = box[2] - box[0], h = box[3] - box[1];
    // The scales are reciprocals of the sides: a box 200 wide and 50 high gives 0.005 and 0.02, so
    // its far corner maps to u = 1, v = 1.
    return FillBox{box[0], box[1], w > 0.0f ? 1.0f / w : 0.0f, h > 0.0f ? 1.0f / h : 0.0f};
}

struct FillShade {
    QvRGBAReal color;
    QvV2d uv;
};

FillShade FillShadeAt(const Qz2dBrush* brush, const FillBox& box, float x, float y) {
    // u runs along x and v along y. At v = 0 the colour comes wholly from shadeB, at v = 1 wholly
    // from shadeA. An inset can move a vertex outside the box, which was taken from the uninset
    // nodes, and then u or v leaves 0 to 1.
    const float u = (x - box.minX) * box.su, v = (y - box.minY) * box.sv;
    const QvRGBAReal lower = Lerp(brush->shadeB.col, brush->shadeBDelta.col, u);
    const QvRGBAReal upper = Lerp(brush->shadeA.col, brush->shadeADelta.col, u);
    const QvV2d lowerUV = LerpUV(brush->shadeB.uv, brush->shadeBDelta.uv, u);
    const QvV2d upperUV = LerpUV(brush->shadeA.uv, brush->shadeADelta.uv, u);
    return FillShade{Between(lower, upper, v),
                     {lowerUV.x + (upperUV.x - lowerUV.x) * v, lowerUV.y + (upperUV.y - lowerUV.y) * v}};
}

// The material is made on the first call and kept in the brush, so that later shapes drawn with it
// share one material. Null means that it could not be made, and the brush is then unchanged.
QpMaterial* BrushMaterial(Qz2dBrush* brush) {
    if (brush->material != nullptr) return brush->material;
    QpMaterial* material = QpMaterialCreate();
    if (material == nullptr) return nullptr;
    if (brush->texture != nullptr) QpMaterialSetTexture(material, brush->texture);
    const QvRGBA white = {255, 255, 255, 255};
    // A gradient brush gets a white material because its colours are in the vertices. For a flat
    // brush it is the other way round: the vertices are written white and the colour sits here, so
    // the two do not tint each other twice.
    QpMaterialSetColor(material, Gradient(brush) ? &white : &brush->flatColor);
    brush->material = material;
    return material;
}

// The sub-paths of a ring, from its first.
template <class Visit>
void ForRing(Qz2dPath* ring, Visit visit) {
    // The first sub-path is visited before the end test, since it is itself the mark that ends the
    // round. A list that ends in null is walked as well.
    Qz2dPath* sub = ring;
    do {
        visit(sub);
        // The link is read after the visit, so a visitor must not free the sub-path or relink it.
        sub = sub->next;
    } while (sub != nullptr && sub != ring);
}

struct GeometryTarget {
    QvV3d* verts;
    QvRGBA* preLit;
    QvTexCoords* uvs;
};

// Gathers the arrays to be written. An entry may be null: the callers refuse a null vertex array,
// but simply leave out pre-light colours or texture coordinates that are missing.
GeometryTarget TargetOf(QpGeometry* geometry, bool wantUV) {
    QpMorphTarget* target = QpGeometryGetMorphTarget(geometry, 0);
    return GeometryTarget{target != nullptr ? QpMorphTargetGetVertices(target) : nullptr,
                          QpGeometryGetPreLightColors(geometry),
                          wantUV && geometry->numTexCoordSets > 0
                              ? QpGeometryGetVertexTexCoords(geometry, 1)
                              : nullptr};
}

}  // namespace

Qz2dPath* DefaultPathStroke2d(Qz2dPath* path, Qz2dBrush* brush) {
    QZ2DCHECK(path != nullptr, "path", nullptr);
    QZ2DCHECK(brush != nullptr, "brush", nullptr);
    Qz2dToolkitState& s = qz2dToolkitState;
    QvMatrix* m = _qz2dCTMGet();
    if (m == nullptr || s.vertexBuffer == nullptr) return nullptr;
    // The inset comes from the path passed in, not from its flattened copy.
    const float z = s.layerDepth, w = brush->halfWidth, inset = path->inset;
    const Qz2dPath* flat = FlatVersion(path);
    if (flat == nullptr) return nullptr;
    const uint32_t flags = SetTextureStates(brush);
    const Qz2dPathNode* nodes = _qz2dSubPathNodes(flat);
    const int32_t count = _qz2dSubPathCount(flat);
    const float scale = StrokeScale(nodes, count);
    uint32_t used = 0;
    for (int32_t k = 0; k < count; ++k) {
        // Vertices come in pairs, so the fill level meets the limit exactly. A stroke of 130 nodes
        // sends 254 vertices for nodes 0 to 126; the next strip then begins again with node 126
        // and goes on to 129. Without the repeat there would be a gap between nodes 126 and 127.
        if (used >= kBatchCut) {
            Submit(used, m, flags);
            used = 0;
            --k;  // the new strip starts with the last pair of the old one
        }
        const Qz2dPathNode& node = nodes[k];
        const StrokeShade shade = StrokeShadeAt(brush, scale * node.dist);
        // The inset shifts the band against the normal and keeps its width: with w = 2 and inset =
        // 0.5 the sides lie 2.5 and 1.5 from the node, still 4 apart.
        const float out = w + inset, in = w - inset;
        s.vertexBuffer[used++] = QvIm3DVertex{
            {node.pos.x - node.normal.x * out, node.pos.y - node.normal.y * out, z},
            {0.0f, 0.0f, 0.0f}, shade.minusColor, shade.minusUV.x, shade.minusUV.y};
        s.vertexBuffer[used++] = QvIm3DVertex{
            {node.pos.x + node.normal.x * in, node.pos.y + node.normal.y * in, z},
            {0.0f, 0.0f, 0.0f}, shade.plusColor, shade.plusUV.x, shade.plusUV.y};
    }
    // A sub-path of one node leaves two vertices here, which Submit drops as no triangle.
    if (used > 0) Submit(used, m, flags);
    return path;
}

Qz2dPath* DefaultPathClosedFill2d(Qz2dPath* path, Qz2dBrush* brush) {
    QZ2DCHECK(path != nullptr, "path", nullptr);
    QZ2DCHECK(path->closed, "path->closed", nullptr);
    QZ2DCHECK(brush != nullptr, "brush", nullptr);
    Qz2dToolkitState& s = qz2dToolkitState;
    QvMatrix* m = _qz2dCTMGet();
    if (m == nullptr || s.vertexBuffer == nullptr) return nullptr;
    const float z = s.layerDepth, inset = path->inset;
    const Qz2dPath* flat = FlatVersion(path);
    if (flat == nullptr) return nullptr;
    const int32_t count = _qz2dSubPathCount(flat);
    // Must come before FillBoxOf, which reads the first node. Nothing to fill counts as success.
    if (count == 0) return path;
    const Qz2dPathNode* nodes = _qz2dSubPathNodes(flat);
    const FillBox box = FillBoxOf(flat);
    const uint32_t flags = SetTextureStates(brush);
    const bool gradient = Gradient(brush);
    const uint32_t flatColor = Pack(brush->flatColor);
    uint32_t used = 0;
    // The two cursors walk towards each other from the ends of the node list, which turns the
    // outline into a zigzag strip. Five nodes are sent as 4, 0, 3, 1, 2. No triangulation is done,
    // so the strip suits outlines that such cross-cuts do not leave, such as convex ones.
    int32_t front = 0, back = count - 1;
    for (int32_t step = 0; step < count; ++step) {
        if (used >= kBatchCut) {
            Submit(used, m, flags);
            // The last two vertices are copied to the front to join the strips. The cut falls on
            // an even count, so the triangles of the new strip keep the winding of the old one.
            // The copy follows the submit, because it overwrites the start of the batch.
            s.vertexBuffer[0] = s.vertexBuffer[used - 2];
            s.vertexBuffer[1] = s.vertexBuffer[used - 1];
            used = 2;
        }
        const Qz2dPathNode& node = nodes[step % 2 == 0 ? back-- : front++];
        // Moves the vertex against its normal by the inset; the shade is then computed at the
        // moved position.
        const float x = node.pos.x - node.normal.x * inset;
        const float y = node.pos.y - node.normal.y * inset;
        const FillShade shade = FillShadeAt(brush, box, x, y);
        s.vertexBuffer[used++] = QvIm3DVertex{{x, y, z}, {0.0f, 0.0f, 0.0f},
                                              gradient ? Pack(shade.color) : flatColor,
                                              shade.uv.x, shade.uv.y};
    }
    // Submit itself drops a rest of fewer than three vertices, so outlines of one or two nodes
    // draw nothing.
    Submit(used, m, flags);
    return path;
}

Qz2dPath* Qz2dPathStroke(Qz2dPath* path, Qz2dBrush* brush) {
    if (path == nullptr) return nullptr;
    // Follows next until null, so a circular ring must not be passed here: the loop would not end.
    // The results of single sub-paths are not looked at, and one that cannot be drawn does not
    // stop the others.
    for (Qz2dPath* sub = path; sub != nullptr; sub = sub->next) DefaultPathStroke2d(sub, brush);
    return path;
}

Qz2dPath* Qz2dPathFill(Qz2dPath* path, Qz2dBrush* brush) {
    if (path == nullptr) return nullptr;
    for (Qz2dPath* sub = path; sub != nullptr; sub = sub->next)
        if (sub->closed) DefaultPathClosedFill2d(sub, brush);
    return path;
}

Qz2dPath* _qz2dPathStrokeCreateGeometry(Qz2dPath* flatPaths, Qz2dBrush* brush,
                                        QpGeometry* geometry, int32_t* vertexBase,
                                        int32_t* triangleBase) {
    QZ2DCHECK(flatPaths != nullptr && brush != nullptr && geometry != nullptr &&
                  vertexBase != nullptr && triangleBase != nullptr,
              "flatPaths && brush && geometry && vertexBase && triangleBase", nullptr);
    // Counted in a first pass, so that the room in the geometry is checked before anything is
    // written. The 64-bit sums keep the comparison from wrapping.
    int64_t vertices = 0, triangles = 0;
    ForRing(flatPaths, [&](Qz2dPath* sub) {
        const int32_t n = _qz2dSubPathCount(sub);
        if (n > 0) {
            vertices += 2 * n;
            // A band of n node pairs has n - 1 quads of two triangles: 4 nodes give 8 vertices and
            // 6 triangles. A single node gives 2 vertices and no triangle.
            triangles += 2 * n - 2;
        }
    });
    // If no sub-path has two nodes there is no band; nothing is written and the bases stay where
    // they are.
    if (vertices == 0 || triangles == 0) return flatPaths;
    QZ2DCHECK(*vertexBase + vertices <= geometry->numVertices &&
                  *triangleBase + triangles <= geometry->numTriangles,
              "geometry holds the stroke", nullptr);
    QpMaterial* material = BrushMaterial(brush);
    if (material == nullptr) return nullptr;
    const GeometryTarget target = TargetOf(geometry, UsesUV(brush));
    QZ2DCHECK(target.verts != nullptr, "morph target 0", nullptr);
    const float z = qz2dToolkitState.layerDepth, w = brush->halfWidth;
    const QvRGBA white = {255, 255, 255, 255};
    int32_t b = *vertexBase;
    QpTriangle* tri = QpGeometryGetTriangles(geometry) + *triangleBase;
    ForRing(flatPaths, [&](Qz2dPath* sub) {
        const Qz2dPathNode* nodes = _qz2dSubPathNodes(sub);
        const int32_t n = _qz2dSubPathCount(sub);
        const float scale = StrokeScale(nodes, n), inset = sub->inset;
        for (int32_t k = 0; k < n; ++k) {
            const Qz2dPathNode& node = nodes[k];
            const float t = scale * node.dist;
            // Node k owns vertices b + 2k on the minus side and b + 2k + 1 on the plus side. The
            // triangle loop below counts on this layout.
            const int32_t v = b + 2 * k;
            target.verts[v] = {node.pos.x - node.normal.x * (w + inset),
                               node.pos.y - node.normal.y * (w + inset), z};
            target.verts[v + 1] = {node.pos.x + node.normal.x * (w - inset),
                                   node.pos.y + node.normal.y * (w - inset), z};
            if (target.preLit != nullptr) {
                const bool gradient = Gradient(brush);
                target.preLit[v] = gradient ? Qz2dColorBytes(Lerp(brush->shadeA.col, brush->shadeADelta.col, t)) : white;
                target.preLit[v + 1] = gradient ? Qz2dColorBytes(Lerp(brush->shadeB.col, brush->shadeBDelta.col, t)) : white;
            }
            if (target.uvs != nullptr) {
                const QvV2d minus = LerpUV(brush->shadeA.uv, brush->shadeADelta.uv, t);
                const QvV2d plus = LerpUV(brush->shadeB.uv, brush->shadeBDelta.uv, t);
                target.uvs[v] = {minus.x, minus.y};
                target.uvs[v + 1] = {plus.x, plus.y};
            }
        }
        for (int32_t k = 0; k + 1 < n; ++k) {
            const auto a = static_cast<uint16_t>(b + 2 * k);
            // Two triangles join the pairs of nodes k and k + 1. For a = 10 they are 10, 11, 12
            // and 11, 13, 12, which share the edge 11-12 and wind the same way.
            QpGeometryTriangleSetVertexIndices(geometry, tri, a, a + 1, a + 2);
            QpGeometryTriangleSetMaterial(geometry, tri++, material);
            QpGeometryTriangleSetVertexIndices(geometry, tri, a + 1, a + 3, a + 2);
            QpGeometryTriangleSetMaterial(geometry, tri++, material);
        }
        if (n > 0) b += 2 * n;
    });
    *vertexBase += static_cast<int32_t>(vertices);
    *triangleBase += static_cast<int32_t>(triangles);
    return flatPaths;
}

Qz2dPath* _qz2dPathFillCreateGeometry(Qz2dPath* flatPaths, Qz2dBrush* brush,
                                      QpGeometry* geometry, int32_t* vertexBase,
                                      int32_t* triangleBase) {
    QZ2DCHECK(flatPaths != nullptr && brush != nullptr && geometry != nullptr &&
                  vertexBase != nullptr && triangleBase != nullptr,
              "flatPaths && brush && geometry && vertexBase && triangleBase", nullptr);
    Qz2dToolkitState& s = qz2dToolkitState;
    int64_t vertices = 0, triangles = 0;
    int32_t largest = 0;
    ForRing(flatPaths, [&](Qz2dPath* sub) {
        const int32_t n = _qz2dSubPathCount(sub);
        vertices += n;
        // Three nodes or fewer add vertices but no triangle. n - 3 is the triangle count of a
        // simple polygon with n - 1 corners.
        if (n > 3) triangles += n - 3;
        largest = std::max(largest, n);
    });
    if (vertices == 0) return flatPaths;
    QZ2DCHECK(*vertexBase + vertices <= geometry->numVertices &&
                  *triangleBase + triangles <= geometry->numTriangles,
              "geometry holds the fill", nullptr);
    // Three indices a triangle for the largest sub-path, since the scratch is used again for each
    // one: a largest count of 10 needs 21 entries.
    const int32_t needed = 3 * std::max(largest - 3, 0);
    if (needed > s.fillScratchCapacity) {
        auto* grown = static_cast<uint32_t*>(QvMalloc(sizeof(uint32_t) * needed, qz2dHINTOPEN));
        if (grown == nullptr) return nullptr;
        // The old block goes once the new one is in hand, so a failed allocation leaves the
        // scratch usable. Its contents are not copied, as triangulation writes them anew.
        if (s.fillScratch != nullptr) QvFree(s.fillScratch);
        s.fillScratch = grown;
        s.fillScratchCapacity = needed;
    }
    std::fill_n(s.fillScratch, s.fillScratchCapacity, 0u);
    QpMaterial* material = BrushMaterial(brush);
    if (material == nullptr) return nullptr;
    const GeometryTarget target = TargetOf(geometry, brush->texture != nullptr);
    QZ2DCHECK(target.verts != nullptr, "morph target 0", nullptr);
    const float z = s.layerDepth;
    const QvRGBA white = {255, 255, 255, 255};
    int32_t b = *vertexBase;
    QpTriangle* tri = QpGeometryGetTriangles(geometry) + *triangleBase;
    bool ok = true;
    ForRing(flatPaths, [&](Qz2dPath* sub) {
        const Qz2dPathNode* nodes = _qz2dSubPathNodes(sub);
        const int32_t n = _qz2dSubPathCount(sub);
        // FillBoxOf below needs at least one node.
        if (n == 0) return;
        // The box is taken per sub-path, so the gradient spans each sub-path by itself and not the
        // whole shape.
        const FillBox box = FillBoxOf(sub);
        for (int32_t k = 0; k < n; ++k) {
            const float x = nodes[k].pos.x - nodes[k].normal.x * sub->inset;
            const float y = nodes[k].pos.y - nodes[k].normal.y * sub->inset;
            const FillShade shade = FillShadeAt(brush, box, x, y);
            target.verts[b + k] = {x, y, z};
            if (target.preLit != nullptr)
                target.preLit[b + k] = Gradient(brush) ? Qz2dColorBytes(shade.color) : white;
            if (target.uvs != nullptr) target.uvs[b + k] = {shade.uv.x, shade.uv.y};
        }
        if (n > 3) {
            // Starts at 0, so if triangulation reports nothing the whole place of this sub-path is
            // filled with empty triangles.
            int32_t made = 0;
            if (_qz2dPathTriangulate(sub, &made, s.fillScratch) == nullptr) ok = false;
            // A sub-path that cannot be cut fully keeps its place with
            // triangles of no area.
            for (int32_t k = 0; k < n - 3; ++k) {
                const bool real = k < made;
                // Indices from triangulation count from the sub-path's first node, so b turns them
                // into geometry indices: with b = 20, index 3 becomes 23.
                const auto i0 = static_cast<uint16_t>(b + (real ? s.fillScratch[3 * k] : 0));
                const auto i1 = static_cast<uint16_t>(b + (real ? s.fillScratch[3 * k + 1] : 0));
                const auto i2 = static_cast<uint16_t>(b + (real ? s.fillScratch[3 * k + 2] : 0));
                QpGeometryTriangleSetVertexIndices(geometry, tri, i0, i1, i2);
                QpGeometryTriangleSetMaterial(geometry, tri++, material);
            }
        }
        b += n;
    });
    // By now the vertices and triangles are written, yet the bases are not advanced, so the caller
    // sees null and unchanged counts. The other sub-paths were still completed.
    if (!ok) return nullptr;
    *vertexBase += static_cast<int32_t>(vertices);
    *triangleBase += static_cast<int32_t>(triangles);
    return flatPaths;
}
