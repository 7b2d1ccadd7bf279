// Model builders.
#include "tools/models/qpmodels.h"

#include <algorithm>
#include <vector>

namespace models {

namespace {

// The flags decide which arrays the geometry has, so each array UnitCubeGeometry fills needs its
// flag here.
constexpr uint32_t cubeFormat = qpGEOMETRYPOSITIONS | qpGEOMETRYTEXTURED | qpGEOMETRYPRELIT |
                                qpGEOMETRYNORMALS | qpGEOMETRYLIT;

// An outward normal and two axes in the face's plane, chosen so that u cross v is the normal.
// Corners taken in the order (-,-), (+,-), (+,+), (-,+) then run anticlockwise seen from outside.
struct Face {
    QvV3d normal;
    QvV3d u;
    QvV3d v;
};

// The order is shared with kCubeFaceShades and with callers' faceShades, which are indexed by the
// same face number; a change here must be made there too.
const Face cubeFaces[6] = {
    {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
    {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},   {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
};

// Goes half a unit out along the normal, then a along u and b along v. On the +x face, a = b =
// -0.5 gives (0.5, -0.5, 0.5).
QvV3d Combine(const QvV3d& n, const QvV3d& u, const QvV3d& v, float a, float b) {
    return {0.5f * n.x + a * u.x + b * v.x, 0.5f * n.y + a * u.y + b * v.y,
            0.5f * n.z + a * u.z + b * v.z};
}

}  // namespace

// Gives the geometry its meshes and its first morph target's sphere.
QpGeometry* FinishGeometry(QpGeometry* geometry) {
    // The sphere is worked out from the vertices, so a builder must have filled them all before it
    // calls this.
    QpMorphTarget* target = QpGeometryGetMorphTarget(geometry, 0);
    QvSphere sphere;
    QpMorphTargetCalcBoundingSphere(target, &sphere);
    QpMorphTargetSetBoundingSphere(target, &sphere);
    if (QpGeometryUnlock(geometry) == nullptr) {
        // The geometry is given up on failure, so callers can return this function's result as it
        // is and must not destroy the geometry again.
        QpGeometryDestroy(geometry);
        return nullptr;
    }
    return geometry;
}

// A clump with a root frame; null with nothing left when either fails.
QpClump* ClumpWithRoot() {
    QpClump* clump = QpClumpCreate();
    // A null root stands for both failures, so one test below covers a missing clump and a missing
    // frame.
    QvFrame* root = clump != nullptr ? QvFrameCreate() : nullptr;
    if (root == nullptr) {
        if (clump != nullptr) QpClumpDestroy(clump);
        return nullptr;
    }
    QpClumpSetFrame(clump, root);
    return clump;
}

// Adds an atomic drawing geometry on frame; false when it cannot be made.
bool AddAtomic(QpClump* clump, QvFrame* frame, QpGeometry* geometry) {
    QpAtomic* atomic = QpAtomicCreate();
    // Nothing has been changed at this point; the clump, frame and geometry are still the caller's
    // to clean up.
    if (atomic == nullptr) return false;
    QpAtomicSetFrame(atomic, frame);
    // The atomic holds the geometry in its own right, which lets the builders below destroy theirs
    // after this call, and lets several atomics share one.
    QpAtomicSetGeometry(atomic, geometry, 0);
    QpClumpAddAtomic(clump, atomic);
    return true;
}


QpGeometry* BoxesGeometry(const std::vector<ModelBox>& boxes, QpMaterial* material) {
    const int32_t count = static_cast<int32_t>(boxes.size());
    QpGeometry* geometry =
        QpGeometryCreate(count * 24, count * 12, qpGEOMETRYPOSITIONS | qpGEOMETRYPRELIT | qpGEOMETRYNORMALS | qpGEOMETRYLIT);
    if (geometry == nullptr) return nullptr;
    QpMorphTarget* target = QpGeometryGetMorphTarget(geometry, 0);
    QpTriangle* triangles = QpGeometryGetTriangles(geometry);
    QvRGBA* colors = QpGeometryGetPreLightColors(geometry);
    // The product is worked out as an int, so it cannot overflow, and the division rounds down:
    // 200 at shade 170 gives 133, and shade 255 leaves a channel as it is.
    const auto darken = [](uint8_t channel, uint8_t shade) { return static_cast<uint8_t>(channel * shade / 255); };
    // Runs on across boxes, so box i owns vertices 24 * i to 24 * i + 23. The skinned figure
    // relies on this when it assigns vertices to bones.
    int32_t face = 0;
    for (const ModelBox& box : boxes) {
        for (int side = 0; side < 6; ++side, ++face) {
            const Face& f = cubeFaces[side];
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (int c = 0; c < 4; ++c) {
                const int32_t vertex = face * 4 + c;
                // The corners of plus or minus 1 are halved to give a point of the cube from -0.5
                // to 0.5.
                const QvV3d unit = Combine(f.normal, f.u, f.v, 0.5f * corners[c][0], 0.5f * corners[c][1]);
                // Twice the half extent scales that cube to the box: a centre of 10 and a half
                // extent of 3 give 7 and 13.
                target->verts[vertex] = {box.centre.x + 2.0f * box.half.x * unit.x, box.centre.y + 2.0f * box.half.y * unit.y,
                                         box.centre.z + 2.0f * box.half.z * unit.z};
                // The box is aligned to the axes, so stretching it leaves the face normals as they
                // were.
                target->normals[vertex] = f.normal;
                const uint8_t shade = kCubeFaceShades[side];
                // Only the colour is darkened; alpha passes through.
                colors[vertex] = {darken(box.colour.red, shade), darken(box.colour.green, shade),
                                  darken(box.colour.blue, shade), box.colour.alpha};
            }
            // Vertex indices are 16 bits wide, which leaves room for 2730 boxes (65520 vertices).
            const uint16_t base = static_cast<uint16_t>(face * 4);
            QpGeometryTriangleSetVertexIndices(geometry, &triangles[face * 2], base, base + 1, base + 2);
            QpGeometryTriangleSetVertexIndices(geometry, &triangles[face * 2 + 1], base, base + 2, base + 3);
            for (int t = 0; t < 2; ++t)
                if (QpGeometryTriangleSetMaterial(geometry, &triangles[face * 2 + t], material) == nullptr) {
                    // FinishGeometry has not been reached, so the half-filled geometry is still
                    // this function's to destroy.
                    QpGeometryDestroy(geometry);
                    return nullptr;
                }
        }
    }
    return FinishGeometry(geometry);
}

QpGeometry* UnitCubeGeometry(QpMaterial* material, const uint8_t* faceShades) {
    QpGeometry* geometry = QpGeometryCreate(24, 12, cubeFormat);
    if (geometry == nullptr) return nullptr;
    QpMorphTarget* target = QpGeometryGetMorphTarget(geometry, 0);
    QpTriangle* triangles = QpGeometryGetTriangles(geometry);
    // Texture-coordinate sets are numbered from 1, not 0.
    QvTexCoords* uvs = QpGeometryGetVertexTexCoords(geometry, 1);
    QvRGBA* colors = QpGeometryGetPreLightColors(geometry);
    for (int face = 0; face < 6; ++face) {
        const Face& f = cubeFaces[face];
        const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
        for (int c = 0; c < 4; ++c) {
            const int vertex = face * 4 + c;
            target->verts[vertex] = Combine(f.normal, f.u, f.v, corners[c][0], corners[c][1]);
            target->normals[vertex] = f.normal;
            // Moves the corner range of -0.5 to 0.5 to 0 to 1, so every face shows the whole
            // texture once.
            uvs[vertex] = {corners[c][0] + 0.5f, corners[c][1] + 0.5f};
            // One grey for all four corners keeps the face flat; without shades it is white.
            const uint8_t shade = faceShades != nullptr ? faceShades[face] : 255;
            colors[vertex] = {shade, shade, shade, 255};
        }
        // Four vertices a face, split along the diagonal from corner 0 to corner 2: face 1 has
        // triangles 4, 5, 6 and 4, 6, 7.
        const uint16_t base = static_cast<uint16_t>(face * 4);
        QpGeometryTriangleSetVertexIndices(geometry, &triangles[face * 2], base, base + 1,
                                           base + 2);
        QpGeometryTriangleSetVertexIndices(geometry, &triangles[face * 2 + 1], base, base + 2,
                                           base + 3);
        for (int t = 0; t < 2; ++t)
            if (QpGeometryTriangleSetMaterial(geometry, &triangles[face * 2 + t], material) ==
                nullptr) {
                QpGeometryDestroy(geometry);
                return nullptr;
            }
    }
    return FinishGeometry(geometry);
}

namespace {

// numAtomics atomics sharing one cube geometry; one stands on the root, more
// each on its own child frame, 2 apart along x.
QpClump* CubesClump(int32_t numAtomics, const uint8_t* faceShades) {
    QpMaterial* material = QpMaterialCreate();
    if (material == nullptr) return nullptr;
    QpGeometry* geometry = UnitCubeGeometry(material, faceShades);
    // The geometry's triangles hold the material by now, so this function's own hold goes whether
    // or not the geometry was made.
    QpMaterialDestroy(material);
    if (geometry == nullptr) return nullptr;
    QpClump* clump = ClumpWithRoot();
    bool built = clump != nullptr;
    for (int32_t i = 0; built && i < numAtomics; ++i) {
        // A single atomic keeps this root frame; with more, it is replaced by a new child frame.
        QvFrame* frame = QpClumpGetFrame(clump);
        if (numAtomics > 1) {
            frame = QvFrameCreate();
            if (frame == nullptr) {
                built = false;
                break;
            }
            // Three atomics stand at x = 0, 2 and 4, which leaves a gap of 1 between the unit
            // cubes.
            const QvV3d offset = {2.0f * static_cast<float>(i), 0.0f, 0.0f};
            QvFrameTranslate(frame, &offset, qvCOMBINE_REPLACE);
            // Joining the tree before the atomic is made means that a failure in AddAtomic leaves
            // no loose frame: the clump is all there is to destroy.
            QvFrameAddChild(QpClumpGetFrame(clump), frame);
        }
        built = AddAtomic(clump, frame, geometry);
    }
    // Runs on success and failure alike; the atomics that were added keep the geometry alive.
    QpGeometryDestroy(geometry);
    if (!built && clump != nullptr) {
        QpClumpDestroy(clump);
        return nullptr;
    }
    return clump;
}

}  // namespace

QpClump* UnitCubeClump(const uint8_t* faceShades) { return CubesClump(1, faceShades); }

QpClump* SharedGeometryClump(int32_t numAtomics) { return CubesClump(numAtomics, nullptr); }

QpAtomic* StandaloneAtomic() {
    QpMaterial* material = QpMaterialCreate();
    if (material == nullptr) return nullptr;
    QpGeometry* geometry = UnitCubeGeometry(material);
    QpMaterialDestroy(material);
    if (geometry == nullptr) return nullptr;
    QpAtomic* atomic = QpAtomicCreate();
    // A null atomic falls through, so the geometry is released on both paths and null is returned.
    if (atomic != nullptr) QpAtomicSetGeometry(atomic, geometry, 0);
    QpGeometryDestroy(geometry);
    return atomic;
}

QpGeometry* GridGeometry(int32_t side, QpMaterial* const* materials, int32_t numMaterials) {
    // Each band of rows has its own vertices: a band's first row repeats the
    // previous band's last row, so no vertex is shared by two materials.
    const int32_t rowsPerBand = (side - 1 + numMaterials - 1) / numMaterials;
    // The cells' side - 1 rows are shared out rounding up, so the last band may be shorter. A side
    // of 6 with 2 materials gives 3 rows a band, starting at rows 0 and 3. There can be fewer
    // bands than materials: a side of 5 with 3 materials makes only two.
    std::vector<int32_t> bandStart;
    for (int32_t row = 0; row < side - 1; row += rowsPerBand) bandStart.push_back(row);
    int32_t numVertices = 0;
    int32_t numTriangles = 0;
    for (size_t band = 0; band < bandStart.size(); ++band) {
        const int32_t rows = std::min(rowsPerBand, side - 1 - bandStart[band]);
        // One more row of vertices than of cells, as each band closes with its own row. For a side
        // of 6 and 2 materials that is 24 + 18 = 42 vertices and 50 triangles.
        numVertices += (rows + 1) * side;
        numTriangles += rows * (side - 1) * 2;
    }
    const uint32_t format = qpGEOMETRYPOSITIONS | qpGEOMETRYNORMALS | qpGEOMETRYPRELIT |
                            qpGEOMETRYLIT | qpWORLDTEXTURED2;
    QpGeometry* geometry = QpGeometryCreate(numVertices, numTriangles, format);
    if (geometry == nullptr) return nullptr;
    QpMorphTarget* target = QpGeometryGetMorphTarget(geometry, 0);
    QpTriangle* triangles = QpGeometryGetTriangles(geometry);
    QvRGBA* colors = QpGeometryGetPreLightColors(geometry);
    QvTexCoords* uv1 = QpGeometryGetVertexTexCoords(geometry, 1);
    QvTexCoords* uv2 = QpGeometryGetVertexTexCoords(geometry, 2);
    int32_t vertex = 0;
    int32_t triangle = 0;
    for (size_t band = 0; band < bandStart.size(); ++band) {
        const int32_t rows = std::min(rowsPerBand, side - 1 - bandStart[band]);
        // The band's triangles count their vertices from here, so they cannot reach into another
        // band.
        const int32_t first = vertex;
        for (int32_t r = 0; r <= rows; ++r) {
            for (int32_t c = 0; c < side; ++c, ++vertex) {
                const float x = static_cast<float>(c);
                // Counted from the start of the grid, so a repeated row lies exactly on the one it
                // repeats and the bands join without a gap.
                const float z = static_cast<float>(bandStart[band] + r);
                target->verts[vertex] = {x, 0.0f, z};
                target->normals[vertex] = {0.0f, 1.0f, 0.0f};
                // Red is the column and green the row within the band; both wrap past 255.
                colors[vertex] = {static_cast<uint8_t>(c), static_cast<uint8_t>(r), 128, 255};
                // The first set stays below 1, ending at (side - 1) / side, while the second
                // advances by a whole unit a cell.
                uv1[vertex] = {x / static_cast<float>(side), z / static_cast<float>(side)};
                uv2[vertex] = {x, z};
            }
        }
        QpMaterial* material = materials[band % static_cast<size_t>(numMaterials)];
        for (int32_t r = 0; r < rows; ++r) {
            for (int32_t c = 0; c + 1 < side; ++c) {
                const auto at = [&](int32_t row, int32_t col) {
                    // The sum must fit 16 bits. One band of side 256 just does, with 65535 as its
                    // last index; further bands add a repeated row each.
                    return static_cast<uint16_t>(first + row * side + col);
                };
                // Both triangles of a cell are wound so that their own normal points to +y, like
                // the vertex normals.
                QpGeometryTriangleSetVertexIndices(geometry, &triangles[triangle], at(r, c),
                                                   at(r + 1, c), at(r, c + 1));
                // The advance to the next triangle happens in this call, so the indices have to be
                // set first.
                QpGeometryTriangleSetMaterial(geometry, &triangles[triangle++], material);
                QpGeometryTriangleSetVertexIndices(geometry, &triangles[triangle], at(r, c + 1),
                                                   at(r + 1, c), at(r + 1, c + 1));
                QpGeometryTriangleSetMaterial(geometry, &triangles[triangle++], material);
            }
        }
    }
    return FinishGeometry(geometry);
}

QpClump* LargeClump(int32_t numGeometries, int32_t side, int32_t numMaterials) {
    std::vector<QpMaterial*> materials;
    for (int32_t i = 0; i < numMaterials; ++i) {
        QpMaterial* material = QpMaterialCreate();
        // A short list is caught by the size test below, which skips the clump; the materials made
        // so far are still destroyed at the end.
        if (material == nullptr) break;
        materials.push_back(material);
    }
    QpClump* clump = static_cast<int32_t>(materials.size()) == numMaterials ? ClumpWithRoot()
                                                                            : nullptr;
    bool built = clump != nullptr;
    for (int32_t i = 0; built && i < numGeometries; ++i) {
        QpGeometry* geometry = GridGeometry(side, materials.data(), numMaterials);
        // The geometry is dropped right after this whatever the result, so on success the atomic
        // is what keeps it.
        built = geometry != nullptr && AddAtomic(clump, QpClumpGetFrame(clump), geometry);
        if (geometry != nullptr) QpGeometryDestroy(geometry);
    }
    // Released only after the last geometry is built, since every GridGeometry call uses the same
    // array.
    for (QpMaterial* material : materials) QpMaterialDestroy(material);
    if (!built && clump != nullptr) {
        QpClumpDestroy(clump);
        return nullptr;
    }
    return clump;
}

}  // namespace models
