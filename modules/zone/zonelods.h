#pragma once

// The level-of-detail and fade rules of zone geometry, kept apart from the
// entities that own the meshes so that they can be checked on their own.
// A zone's LOD chain runs from its coarsest mesh (no lower link) through
// each mesh's high-LOD link; the finest mesh of a chain that is in the view
// and within its switch distance is the one shown. Main thread only.

#include <cstdint>

#include "common/guid.h"
#include "vandre/src/qvcolor.h"

// The per-frame LOD state of one zone mesh.
struct ZoneLodNode {
    bool visible = false;
    float switchDistance = 3.4028235e38f;  // shown up to this camera distance
    float cameraDistance = 0.0f;           // to the bounding sphere's surface
    uint32_t inFrustum = 0;                // non-zero: inside or crossing the view
    ZoneLodNode* lowerLod = nullptr;       // the mesh whose high-LOD link names this one
    ZoneLodNode* highLod = nullptr;        // the next finer mesh, or null
    Guid highLodGuid = Guid(0, 0, 0, 0);   // instance GUID of the next finer mesh; null for none
};

// The zone world's fixed-capacity list of managed meshes, in the order they
// were added. Failures are reported and change nothing.
class ZoneMeshList {
public:
    // A level's data cannot make the list larger than this.
    enum : int32_t { MAX_MANAGED_ZONE_MESHES = 0x10000 };
    ZoneMeshList() = default;
    ZoneMeshList(const ZoneMeshList&) = delete;
    ZoneMeshList& operator=(const ZoneMeshList&) = delete;
    ~ZoneMeshList();

    // Allocates room for `maximum` meshes, once; a second call is reported
    // and ignored, a negative maximum makes no list and one above
    // MAX_MANAGED_ZONE_MESHES is reported and held to it.
    void SetCapacity(int32_t maximum);
    // Both answer the new count.
    int32_t Add(ZoneLodNode* node);
    int32_t Remove(ZoneLodNode* node);  // the meshes behind it move up
    bool Contains(const ZoneLodNode* node) const;

    ZoneLodNode* const* Nodes() const { return m_nodes; }
    int32_t Count() const { return m_count; }

    // Resolves every mesh's high-LOD GUID to the first listed mesh whose
    // instance GUID (instanceGuidOf(node)) equals it, then points each
    // target's lower link back; where two meshes name one target the later
    // in list order holds it, and the clash goes to the debug output.
    template <typename InstanceGuidOf>
    void LinkLods(InstanceGuidOf instanceGuidOf);

private:
    void LinkLowerLods();

    ZoneLodNode** m_nodes = nullptr;
    int32_t m_capacity = 0;
    int32_t m_count = 0;
    bool m_capacitySet = false;
};

template <typename InstanceGuidOf>
void ZoneMeshList::LinkLods(InstanceGuidOf instanceGuidOf) {
    for (int32_t i = 0; i < m_count; ++i) {
        ZoneLodNode* node = m_nodes[i];
        node->highLod = nullptr;
        node->lowerLod = nullptr;
        if (node->highLodGuid.IsNull()) continue;
        for (int32_t j = 0; j < m_count; ++j) {
            if (instanceGuidOf(m_nodes[j]) == node->highLodGuid) {
                node->highLod = m_nodes[j];
                break;
            }
        }
    }
    LinkLowerLods();
}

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
