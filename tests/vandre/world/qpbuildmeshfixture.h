#pragma once

// Build meshes from triangle tables, and the triangles a mesh header draws,
// for the mesh builders' tests.

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "tests/vandre/world/qpworldfixture.h"
#include "vandre/world/qpbuildmesh.h"

namespace test {

using Triangle = std::array<uint16_t, 3>;

// The triangle turned so that its lowest index comes first, keeping its
// winding; with ignoreWinding its indices are sorted instead.
inline Triangle Canonical(Triangle t, bool ignoreWinding) {
    if (ignoreWinding) {
        std::sort(t.begin(), t.end());
        return t;
    }
    while (t[0] > t[1] || t[0] > t[2]) t = {t[1], t[2], t[0]};
    return t;
}

// The non-degenerate triangles a mesh draws, in canonical form and sorted.
inline std::vector<Triangle> Drawn(const QpMesh& mesh, bool strip, bool ignoreWinding) {
    std::vector<Triangle> triangles;
    const uint16_t* ix = mesh.indices;
    if (strip) {
        for (uint32_t k = 0; k + 2 < mesh.numIndices; ++k) {
            Triangle t = {ix[k], ix[k + 1], ix[k + 2]};
            if (k % 2 == 1) std::swap(t[0], t[1]);
            if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) continue;
            triangles.push_back(Canonical(t, ignoreWinding));
        }
    } else {
        for (uint32_t k = 0; k + 2 < mesh.numIndices; k += 3)
            triangles.push_back(Canonical({ix[k], ix[k + 1], ix[k + 2]}, ignoreWinding));
    }
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

inline std::vector<Triangle> CanonicalAll(std::vector<Triangle> triangles, bool ignoreWinding) {
    for (Triangle& t : triangles) t = Canonical(t, ignoreWinding);
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

// A build mesh of the triangles, all with one material at index matIndex.
inline QpBuildMesh* BuildMeshOf(const std::vector<Triangle>& triangles, QpMaterial* material,
                                uint16_t matIndex = 0, QpBuildMesh* into = nullptr) {
    QpBuildMesh* buildMesh =
        into != nullptr ? into : _qpBuildMeshCreate(static_cast<uint32_t>(triangles.size()));
    for (const Triangle& t : triangles)
        _qpBuildMeshAddTriangle(buildMesh, material, t[0], t[1], t[2], matIndex, 0, 0, 0);
    return buildMesh;
}

// A grid of w x h quads, two triangles each, wound alike.
inline std::vector<Triangle> Grid(uint16_t w, uint16_t h) {
    std::vector<Triangle> triangles;
    const auto at = [w](uint16_t x, uint16_t y) { return static_cast<uint16_t>(y * (w + 1) + x); };
    for (uint16_t y = 0; y < h; ++y)
        for (uint16_t x = 0; x < w; ++x) {
            triangles.push_back({at(x, y), at(x + 1, y), at(x, y + 1)});
            triangles.push_back({at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)});
        }
    return triangles;
}

// A grid whose quads alternate their diagonals, with a few triangles turned
// over and a few repeated: neighbours of every kind.
inline std::vector<Triangle> Patchwork(uint16_t w, uint16_t h) {
    std::vector<Triangle> triangles;
    const auto at = [w](uint16_t x, uint16_t y) { return static_cast<uint16_t>(y * (w + 1) + x); };
    for (uint16_t y = 0; y < h; ++y)
        for (uint16_t x = 0; x < w; ++x) {
            const uint16_t a = at(x, y), b = at(x + 1, y), c = at(x, y + 1), d = at(x + 1, y + 1);
            if ((x + y) % 2 == 0) {
                triangles.push_back({a, b, c});
                triangles.push_back({b, d, c});
            } else {
                triangles.push_back({a, b, d});
                triangles.push_back((x * 7 + y) % 5 == 0 ? Triangle{a, c, d} : Triangle{a, d, c});
            }
            if ((x * 3 + y) % 11 == 0) triangles.push_back(triangles.back());
        }
    return triangles;
}

}  // namespace test
