#pragma once

// Tessellated shapes for UI containers: a render unit (named by its shape's
// character index) of shape records, each one colour and texture with
// strips of 16-bit coordinates. A strip is stored in thirty-seconds of a
// unit while all its coordinates fit within +-1023, else in sixteenths
// (+-2047); longer strips are split into strips of at most 31 vertices that
// go on where the last one stopped. Coordinates beyond +-2047 are refused.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/lumoasm/uixwriter.h"

namespace lumoasm {

struct UnitPoint {
    float x = 0.0f, y = 0.0f;
};

class RenderUnitBuilder {
public:
    static constexpr int32_t MAX_STRIP_VERTICES = 31;
    static constexpr float MAX_FINE = 1023.0f;
    static constexpr float MAX_COARSE = 2047.0f;

    explicit RenderUnitBuilder(uint32_t shapeIndex) : m_id(shapeIndex) {}

    // Starts a shape record of this colour (red, green, blue, alpha), and
    // with a texture id (0: none) and its texture matrix (a, b, tx, c, d, ty).
    RenderUnitBuilder& Record(const uint8_t rgba[4], uint32_t textureId = 0, const float* textureMatrix = nullptr);
    // Adds to the current record (a white one when none was started). A
    // rectangle is the two-corner strip; a strip is a triangle strip.
    RenderUnitBuilder& Rect(float x0, float y0, float x1, float y1);
    RenderUnitBuilder& Strip(const std::vector<UnitPoint>& points);

    uint32_t Id() const { return m_id; }
    const std::vector<UixShape>& Shapes() const { return m_shapes; }
    // Empty while nothing was refused; else what and why.
    const std::string& Error() const { return m_error; }
    // False (nothing added) when a coordinate was refused.
    bool AddTo(UixWriter& writer) const;

private:
    UixShape& Current();
    // Fine (1/32) when every coordinate fits, else coarse (1/16); false beyond both.
    bool Scale(const float* values, size_t count, float* scale);
    static int16_t Encode(float value, float scale);

    uint32_t m_id;
    std::vector<UixShape> m_shapes;
    std::string m_error;
};

}  // namespace lumoasm
