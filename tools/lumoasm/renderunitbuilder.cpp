// Shape records of render units from rectangles and triangle strips.

#include "tools/lumoasm/renderunitbuilder.h"

#include <cmath>

namespace lumoasm {

// Collects the shape records of one render unit and turns float coordinates into 16-bit strip
// values. Rect and Strip first have Scale pick one scale for all their coordinates, then append a
// count word and the encoded points to the record that Current returns. A refusal is noted in
// m_error and leaves the shapes as they were. Nothing clears the error, so AddTo then refuses the
// whole unit.
RenderUnitBuilder& RenderUnitBuilder::Record(const uint8_t rgba[4], uint32_t textureId, const float* textureMatrix) {
    UixShape shape;
    for (int i = 0; i < 4; ++i) shape.colour[i] = rgba[i];
    shape.textureId = textureId;
    if (textureMatrix != nullptr)
        for (int i = 0; i < 6; ++i) shape.textureMatrix[i] = textureMatrix[i];
    m_shapes.push_back(shape);
    return *this;
}

UixShape& RenderUnitBuilder::Current() {
    if (m_shapes.empty()) m_shapes.emplace_back();
    return m_shapes.back();
}

bool RenderUnitBuilder::Scale(const float* values, size_t count, float* scale) {
    float largest = 0.0f;
    for (size_t i = 0; i < count; ++i) {
        // Must come before fmax, which passes over a NaN and would let it through the range check.
        if (!std::isfinite(values[i])) {
            m_error = "unit " + std::to_string(m_id) + ": a coordinate is not a number";
            return false;
        }
        largest = std::fmax(largest, std::fabs(values[i]));
    }
    // Within the limits an encoded value fits 16 bits: 1023 * 32 = 32736 and 2047 * 16 = 32752.
    if (largest > MAX_COARSE) {
        m_error = "unit " + std::to_string(m_id) + ": a coordinate lies beyond +-2047";
        return false;
    }
    *scale = largest <= MAX_FINE ? 32.0f : 16.0f;
    return true;
}

int16_t RenderUnitBuilder::Encode(float value, float scale) {
    const long v = std::lround(value * scale);
    return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

RenderUnitBuilder& RenderUnitBuilder::Rect(float x0, float y0, float x1, float y1) {
    const float values[4] = {x0, y0, x1, y1};
    float scale = 0.0f;
    // Checked before Current, so a refused rectangle does not start a white record.
    if (!Scale(values, 4, &scale)) return *this;
    std::vector<int16_t>& strips = Current().strips;
    // The sign of the count tells the scale. With a corner at 1500 the count is -2 and 1500 is
    // stored as 24000.
    strips.push_back(static_cast<int16_t>(scale == 32.0f ? 2 : -2));
    for (float v : values) strips.push_back(Encode(v, scale));
    return *this;
}

RenderUnitBuilder& RenderUnitBuilder::Strip(const std::vector<UnitPoint>& points) {
    if (points.size() < 3) {
        m_error = "unit " + std::to_string(m_id) + ": a strip needs three points";
        return *this;
    }
    std::vector<float> values;
    for (const UnitPoint& p : points) {
        values.push_back(p.x);
        values.push_back(p.y);
    }
    float scale = 0.0f;
    if (!Scale(values.data(), values.size(), &scale)) return *this;
    std::vector<int16_t>& strips = Current().strips;
    // Each piece repeats the last two vertices of the one before, so the
    // triangles run on unbroken. A two-vertex piece would read as a rectangle.
    for (size_t first = 0; first + 2 < points.size();) {
        // At least 3 here, so `first` moves on each time. 40 points give vertices 0-30, then
        // 29-39: 29 + 9 = 38 triangles.
        size_t n = points.size() - first;
        if (n > MAX_STRIP_VERTICES) n = MAX_STRIP_VERTICES;
        const int16_t count = static_cast<int16_t>(n);
        strips.push_back(scale == 32.0f ? count : static_cast<int16_t>(-count));
        for (size_t i = first; i < first + n; ++i) {
            strips.push_back(Encode(points[i].x, scale));
            strips.push_back(Encode(points[i].y, scale));
        }
        first += n - 2;
    }
    return *this;
}

bool RenderUnitBuilder::AddTo(UixWriter& writer) const {
    if (!m_error.empty()) return false;
    writer.AddRenderUnit(m_id, m_shapes);
    return true;
}

}  // namespace lumoasm
