/*
 * Builds the material walk on ForEachAtomic by carrying the visitor's address through the untyped
 * data pointer, so the caller's own visitor runs, captures included, and not a copy.
 */
#pragma once

#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"

namespace materialfx {

template <class Visit>
bool ForEachMaterial(QpClump* clump, Visit&& visit) {
    struct Walk {
        static void Atomic(QpAtomic* atomic, void* data) {
            const QpGeometry* geometry = QpAtomicGetGeometry(atomic);
            if (geometry == nullptr) return;
            const int32_t count = QpGeometryGetNumMaterials(geometry);
            // Empty material slots are skipped, so the visitor never receives null.
            for (int32_t i = 0; i < count; ++i)
                if (QpMaterial* material = QpGeometryGetMaterial(geometry, i)) (*static_cast<Visit*>(data))(material);
        }
    };
    return ForEachAtomic(clump, Walk::Atomic, &visit);
}

}  // namespace materialfx
