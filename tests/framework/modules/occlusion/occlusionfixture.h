#pragma once

// Occluder tables built with the table writer and decoded, views looking
// down an axis, and the checks the frustum tests share.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/modules/occlusion/occluder.h"
#include "framework/modules/occlusion/occluderfrustum.h"
#include "tools/streamwriter/occwriter.h"

namespace test {

inline std::unique_ptr<OccluderTable> Decoded(const OccTableWriter& writer, const char* name = "table") {
    const std::vector<uint8_t> bytes = writer.Build();
    return OccluderTable::Decode(name, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// One record of its own table.
struct OneOccluder {
    explicit OneOccluder(const OccTableWriter::Record& record) {
        OccTableWriter w;
        w.Add(1, record);
        table = Decoded(w);
    }
    const Occluder& Get() const { return *table->toc.aEntries[0].pOccluder; }
    std::unique_ptr<OccluderTable> table;
};

// The cube from lo to hi as a closed mesh (faces counter-clockwise outside).
inline OccTableWriter::Record CubeMesh(float lo, float hi) {
    std::vector<OccTableWriter::Vec3> v;
    for (int i = 0; i < 8; ++i) v.push_back({(i & 1) ? hi : lo, (i & 2) ? hi : lo, (i & 4) ? hi : lo});
    return OccTableWriter::ConvexMesh(v, {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2},
                                          {1, 3, 7, 5}});
}

// An eye at `eye` looking along `at`, with camera planes that cull nothing
// unless a test sets them.
inline OccluderView ViewFrom(const vec4flt& eye, const vec4flt& at) {
    OccluderView view{};
    view.eye = eye;
    view.at = at;
    for (vec4flt& p : view.frustumPlanes) p = {1.0f, 0.0f, 0.0f, 1e9f};
    return view;
}

inline float Distance(const vec4flt& p, const vec4flt& plane) {
    return p.x * plane.x + p.y * plane.y + p.z * plane.z + plane.w;
}

inline bool Hidden(const OccluderFrustum& f, const vec4flt& p) {
    for (uint32_t i = 0; i < f.m_numPlanes; ++i)
        if (Distance(p, f.m_pPlanes[i]) > 1e-4f) return false;
    return true;
}

}  // namespace test
