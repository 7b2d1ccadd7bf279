/*
 * Keeps a bounded list of zone meshes, links them into detail chains, and works out which are
 * shown, how far one has faded and how bright the fog is. Capacity comes first, then Add, then
 * LinkLods, whose last step is LinkLowerLods; ZoneSelectVisibleLods follows those links. The list
 * owns its pointer array but not the nodes. Remove leaves links between nodes as they are, so
 * LinkLods has to run again after the list changes.
 */
#include "modules/zone/zonelods.h"

#include <algorithm>
#include <new>

#include "common/assert.h"
#include "common/debugoutput.h"

ZoneMeshList::~ZoneMeshList() { delete[] m_nodes; }

void ZoneMeshList::SetCapacity(int32_t maximum) {
    if (m_capacitySet) {
        ZU_WARNING(false, "Max managed ZoneMeshs can only be set once");
        return;
    }
    // Set before the checks, so a first call with 0 or a failed allocation uses up the only
    // chance: capacity stays 0 and Add refuses every node.
    m_capacitySet = true;
    if (maximum <= 0) return;
    if (maximum > MAX_MANAGED_ZONE_MESHES) {
        ZU_WARNING(false, "ZoneWorld: %d zone meshes asked for, %d managed", maximum, int32_t{MAX_MANAGED_ZONE_MESHES});
        maximum = MAX_MANAGED_ZONE_MESHES;
    }
    m_nodes = new (std::nothrow) ZoneLodNode*[static_cast<size_t>(maximum)];
    if (m_nodes == nullptr) {
        ZU_WARNING(false, "ZoneWorld: no memory for %d zone meshes", maximum);
        return;
    }
    m_capacity = maximum;
}

bool ZoneMeshList::Contains(const ZoneLodNode* node) const {
    return std::find(m_nodes, m_nodes + m_count, node) != m_nodes + m_count;
}

int32_t ZoneMeshList::Add(ZoneLodNode* node) {
    if (Contains(node)) {
        ZU_WARNING(false, "Attempting to add a zonemesh to zoneworld that's already been added");
    } else if (m_count >= m_capacity) {
        ZU_WARNING(false, "There's no more zonemesh slots available in zoneworld list");
    } else {
        m_nodes[m_count++] = node;
    }
    return m_count;
}

int32_t ZoneMeshList::Remove(ZoneLodNode* node) {
    ZoneLodNode** end = m_nodes + m_count;
    ZoneLodNode** at = std::find(m_nodes, end, node);
    if (at == end) {
        ZU_WARNING(false, "Attempting to remove a zonemesh from zoneworld that's not in the list");
        return m_count;
    }
    // Closing the gap keeps the order, which decides which mesh wins when LinkLods finds
    // duplicates.
    std::copy(at + 1, end, at);
    return --m_count;
}

void ZoneMeshList::LinkLowerLods() {
    for (int32_t i = 0; i < m_count; ++i) {
        ZoneLodNode* target = m_nodes[i]->highLod;
        if (target == nullptr) continue;
        if (target->lowerLod != nullptr)
            DebugPrintf("Attempting to link zonemesh to high Lod zonemesh that is already referenced\n");
        target->lowerLod = m_nodes[i];
    }
}

void ZoneSelectVisibleLods(ZoneLodNode* const* nodes, int32_t count) {
    if (nodes == nullptr || count <= 0) return;
    for (int32_t i = 0; i < count; ++i) nodes[i]->visible = false;
    for (int32_t i = 0; i < count; ++i) {
        if (nodes[i]->lowerLod != nullptr) continue;
        ZoneLodNode* node = nodes[i];
        for (int32_t steps = 0; node != nullptr && steps < count; ++steps) {
            // With switch distances of 300 and 100, a camera distance of 150 shows the coarse mesh
            // and stops at the finer one; at 50 both pass and the finer one hides the coarse one.
            if (node->inFrustum == 0 || node->switchDistance < node->cameraDistance) break;
            node->visible = true;
            if (node->lowerLod != nullptr) node->lowerLod->visible = false;
            node = node->highLod;
        }
    }
}

bool ZoneFadeAlpha(float cameraDistance, float switchDistance, float fadeRange, float* alpha) {
    if (!(fadeRange > 0.0f)) return false;
    const float start = switchDistance - fadeRange;
    // For a switch distance of 100 and a range of 20, the band starts at 80; a camera at 95 gives
    // t = 0.75 and an alpha of 63.75. Past 100 the result is still true, with alpha 0. When false
    // is returned, alpha is not written.
    const float band = switchDistance - start;  // may round to 0 far out
    if (!(start < cameraDistance) || !(band > 0.0f)) return false;
    const float t = std::clamp((cameraDistance - start) / band, 0.0f, 1.0f);
    *alpha = (1.0f - t) * 255.0f;
    return true;
}

QvRGBA ZoneTimeOfDayFogColour(const QvRGBA& configured, uint32_t secondsOfDay) {
    float hours = static_cast<float>(secondsOfDay) / 3600.0f;
    // 18:00 folds to 6, a factor of about 0.94. Midnight gives about 0.28 and noon about 1.61,
    // where a channel of 200 would reach 322 and is held at 255.
    if (hours >= 12.0f) hours = 24.0f - hours;
    const float factor = (hours + 2.5f) / 9.0f;
    auto scale = [factor](uint8_t channel) {
        const float scaled = static_cast<float>(channel) * factor;
        return static_cast<uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
    };
    QvRGBA colour = configured;
    colour.red = scale(configured.red);
    colour.green = scale(configured.green);
    colour.blue = scale(configured.blue);
    return colour;
}
