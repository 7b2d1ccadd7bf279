#include "modules/zone/zonelods.h"

#include <algorithm>

void ZoneSelectVisibleLods(ZoneLodNode* const* nodes, int32_t count) {
    if (nodes == nullptr || count <= 0) return;
    for (int32_t i = 0; i < count; ++i) nodes[i]->visible = false;
    for (int32_t i = 0; i < count; ++i) {
        if (nodes[i]->lowerLod != nullptr) continue;
        ZoneLodNode* node = nodes[i];
        for (int32_t steps = 0; node != nullptr && steps < count; ++steps) {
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
    const float band = switchDistance - start;  // may round to 0 far out
    if (!(start < cameraDistance) || !(band > 0.0f)) return false;
    const float t = std::clamp((cameraDistance - start) / band, 0.0f, 1.0f);
    *alpha = (1.0f - t) * 255.0f;
    return true;
}

QvRGBA ZoneTimeOfDayFogColour(const QvRGBA& configured, uint32_t secondsOfDay) {
    float hours = static_cast<float>(secondsOfDay) / 3600.0f;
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
