#pragma once

// How each framework atomic is drawn: a per-geometry render record (engine
// extension 50198, streamed as 12 bytes) naming its display-list layer, its
// priority there, whether it is drawn at all and optional callbacks that
// draw and drop it; and the render callback that routes every framework
// atomic into the current camera's display list (or draws it at once when
// the camera has none).
//
// Main thread only (render phase).

#include <cstdint>

#include "framework/core/graphics/displaylist.h"

struct QpAtomic;
struct QpGeometry;

struct GeometryRenderData {
    enum : uint16_t {
        FLAG_LAYER_DISTANCE = 0x1,  // layer 3, ordered by distance
        FLAG_LAYER_OVERLAY = 0x4,   // layer 2
        FLAG_HIDDEN = 0x8,          // never drawn
    };
    enum : uint8_t {
        DEFAULT_LAYER = 1,
        DISTANCE_LAYER = 3,
        OVERLAY_LAYER = 2,
    };
    uint16_t flags;
    uint8_t layer;
    uint8_t priority;
    // Streamed and copied with the geometry; not otherwise used.
    uint16_t extra;
    // Null: AtomicCallbackExecute and AtomicCallbackRelease. `execute` is
    // also the multipass slot: it draws the atomic in place of the default.
    TOVU::QpDisplayListExecuteCallBack execute;
    TOVU::QpDisplayListReleaseCallBack release;
};

enum : uint32_t {
    GEOMETRY_RENDER_DATA_PLUGIN_ID = 0xC416,
    GEOMETRY_RENDER_DATA_STREAM_SIZE = 12,
    GEOMETRY_RENDER_DATA_STREAM_VERSION = 1,
    // A layer-3 priority is the distance to the camera in tenths.
    DISTANCE_PRIORITY_SCALE = 10,
};

// Registers the extension with its defaults, copy and stream callbacks.
bool GeometryRenderDataPluginAttach();
// Null without the extension or the object.
GeometryRenderData* GetGeometryRenderData(const QpGeometry* geometry);
GeometryRenderData* GetAtomicRenderData(const QpAtomic* atomic);
// Flag bit 0 gives layer 3, else bit 2 layer 2; else the layer stays.
void SetAtomicRenderLayer(QpAtomic* atomic);

// The framework atomics' render callback; answers the atomic.
QpAtomic* DisplayListAtomicRenderCallBack(QpAtomic* atomic);
// Draw the atomic held as element data; answers 1.
int32_t AtomicCallbackExecute(void* pData);
void AtomicCallbackRelease(void* pData);
