// The 2D toolkit's matrices, paths and brushes, recording their fills.
#include "vandre/tool/2d/qz2d.h"

#include <new>

#include "vandre/src/qvrenderstate.h"

struct Qz2dPath {
    float x, y, width, height, radius;
    bool hasShape;
};

struct Qz2dBrush {
    QvRGBA colours[4];
};

namespace {

constexpr uint32_t kStackDepth = 8;
constexpr uint32_t kMaxFills = 32;

struct Toolkit2d {
    bool open = false;
    // Only whether each stacked matrix is the identity matters to the record;
    // the device's own starts as something else.
    bool identity[kStackDepth] = {};
    uint32_t depth = 0;
    QvCamera* camera = nullptr;
    float metric[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    Qz2dFillRecord fills[kMaxFills] = {};
    uint32_t fillCount = 0;
};

Toolkit2d g_2d;

int32_t State(QvRenderState state) {
    int32_t value = 0;
    if (!QvRenderStateGet(state, &value)) return -1;
    return value;
}

}  // namespace

bool Qz2dOpen() {
    g_2d = Toolkit2d{};
    g_2d.open = true;
    return true;
}

void Qz2dClose() { g_2d = Toolkit2d{}; }

bool Qz2dCTMPush() {
    if (!g_2d.open || g_2d.depth + 1 >= kStackDepth) return false;
    g_2d.identity[g_2d.depth + 1] = g_2d.identity[g_2d.depth];
    ++g_2d.depth;
    return true;
}

bool Qz2dCTMPop() {
    if (!g_2d.open || g_2d.depth == 0) return false;
    --g_2d.depth;
    return true;
}

bool Qz2dCTMSetIdentity() {
    if (!g_2d.open) return false;
    g_2d.identity[g_2d.depth] = true;
    return true;
}

Qz2dPath* Qz2dPathCreate() {
    if (!g_2d.open) return nullptr;
    return new (std::nothrow) Qz2dPath{};
}

bool Qz2dPathDestroy(Qz2dPath* path) {
    if (path == nullptr) return false;
    delete path;
    return true;
}

Qz2dPath* Qz2dPathRoundRect(Qz2dPath* path, float x, float y, float width, float height,
                            float radius) {
    if (path == nullptr) return nullptr;
    *path = Qz2dPath{x, y, width, height, radius, true};
    return path;
}

Qz2dPath* Qz2dPathFill(Qz2dPath* path, Qz2dBrush* brush) {
    if (!g_2d.open || path == nullptr || brush == nullptr || !path->hasShape) return nullptr;
    if (g_2d.fillCount < kMaxFills) {
        Qz2dFillRecord& r = g_2d.fills[g_2d.fillCount++];
        r.x = path->x;
        r.y = path->y;
        r.width = path->width;
        r.height = path->height;
        r.radius = path->radius;
        for (int i = 0; i < 4; ++i) r.colours[i] = brush->colours[i];
        r.identityCTM = g_2d.identity[g_2d.depth];
        r.zTest = State(qvRENDERSTATEZTESTENABLE);
        r.srcBlend = State(qvRENDERSTATESRCBLEND);
        r.destBlend = State(qvRENDERSTATEDESTBLEND);
        r.vertexAlpha = State(qvRENDERSTATEVERTEXALPHAENABLE);
    }
    return path;
}

Qz2dBrush* Qz2dBrushCreate() {
    if (!g_2d.open) return nullptr;
    return new (std::nothrow) Qz2dBrush{};
}

bool Qz2dBrushDestroy(Qz2dBrush* brush) {
    if (brush == nullptr) return false;
    delete brush;
    return true;
}

Qz2dBrush* Qz2dBrushSetRGBA(Qz2dBrush* brush, const QvRGBA* c1, const QvRGBA* c2,
                            const QvRGBA* c3, const QvRGBA* c4) {
    if (brush == nullptr || c1 == nullptr || c2 == nullptr || c3 == nullptr || c4 == nullptr)
        return nullptr;
    brush->colours[0] = *c1;
    brush->colours[1] = *c2;
    brush->colours[2] = *c3;
    brush->colours[3] = *c4;
    return brush;
}

bool Qz2dDeviceSetCamera(QvCamera* camera) {
    if (!g_2d.open) return false;
    g_2d.camera = camera;
    return true;
}

QvCamera* Qz2dDeviceGetCamera() { return g_2d.camera; }

bool Qz2dDeviceGetMetric(float* x, float* y, float* width, float* height) {
    if (!g_2d.open || x == nullptr || y == nullptr || width == nullptr || height == nullptr)
        return false;
    *x = g_2d.metric[0];
    *y = g_2d.metric[1];
    *width = g_2d.metric[2];
    *height = g_2d.metric[3];
    return true;
}

bool Qz2dDeviceSetMetric(float x, float y, float width, float height) {
    if (!g_2d.open) return false;
    g_2d.metric[0] = x;
    g_2d.metric[1] = y;
    g_2d.metric[2] = width;
    g_2d.metric[3] = height;
    return true;
}

uint32_t Qz2dGetFillCount() { return g_2d.fillCount; }

const Qz2dFillRecord* Qz2dGetFill(uint32_t index) {
    return index < g_2d.fillCount ? &g_2d.fills[index] : nullptr;
}

void Qz2dClearFills() { g_2d.fillCount = 0; }
