#pragma once

// The skin plug-in as far as animated characters need it so far: the
// animation hierarchy bound to a skinned atomic and the skin of a geometry,
// each one pointer stored with its object. Main thread only.

#include <cstdint>

struct QpAtomic;
struct QpGeometry;
struct QpHAnimHierarchy;
struct QpSkin;

constexpr uint32_t qpSKINPLUGINID = 0x116;

// Registers the engine plug-in and the atomic and geometry extensions;
// between the engine's init and its open.
bool QpSkinPluginAttach();

QpAtomic* QpSkinAtomicSetHAnimHierarchy(QpAtomic* atomic, QpHAnimHierarchy* hierarchy);
// The bound hierarchy, or null.
QpHAnimHierarchy* QpSkinAtomicGetHAnimHierarchy(const QpAtomic* atomic);
// Stores the skin (null removes it); the skin is not owned.
QpGeometry* QpSkinGeometrySetSkin(QpGeometry* geometry, QpSkin* skin);
// The geometry's skin, or null.
QpSkin* QpSkinGeometryGetSkin(const QpGeometry* geometry);
