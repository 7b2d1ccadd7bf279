#pragma once

// The level-of-detail and fade rules of zone geometry, kept apart from the
// entities that own the meshes so that they can be checked on their own.
// A zone's LOD chain runs from its coarsest mesh (no lower link) through
// each mesh's high-LOD link; the finest mesh of a chain that is in the view
// and within its switch distance is the one shown. Main thread only.

#include <cstdint>

#include "vandre/src/qvcolor.h"

// The per-frame LOD state of one zone mesh.
struct ZoneLodNode {
    bool visible = false;
    float switchDistance = 3.4028235e38f;  // shown up to this camera distance
    float cameraDistance = 0.0f;           // to the bounding sphere's surface
    uint32_t inFrustum = 0;                // non-zero: inside or crossing the view
    ZoneLodNode* lowerLod = nullptr;       // the mesh whose high-LOD link names this one
    ZoneLodNode* highLod = nullptr;        // the next finer mesh, or null
};

// Makes every node not visible, then walks each chain from its coarsest
// node: a node in the view and within its switch distance is shown and
// hides its coarser one; the walk stops at the first node that is not.
// Each walk takes at most `count` steps, so linked cycles end. Nothing
// happens for a negative count. The callers refresh inFrustum and
// cameraDistance first.
void ZoneSelectVisibleLods(ZoneLodNode* const* nodes, int32_t count);

// Distance fading of a zone atomic: true when the camera is inside the fade
// band (the last fadeRange before the switch distance), with *alpha the
// constant alpha from 255 at the band's start down to 0 at the switch
// distance. A fade range of 0 or less fades nothing.
bool ZoneFadeAlpha(float cameraDistance, float switchDistance, float fadeRange, float* alpha);

// The fog colour at a time of day: each colour channel scaled by
// (h + 2.5) / 9, h being the hours from midnight folded at noon, and
// saturated at 255; alpha as configured.
QvRGBA ZoneTimeOfDayFogColour(const QvRGBA& configured, uint32_t secondsOfDay);
