#pragma once

// Texel type codes: their depths, their groups, and the conversions between
// depths and the types this platform supports.

#include <cstdint>

namespace Trellis {

// The type code of a clut (32-bit entries), the only clut type.
constexpr uint32_t kClutType32 = 0x2A;

class TexelType {
public:
    // 4 -> 0x79, 8 -> 0x7B, 15 -> 0x7E, 16 -> 0x78, 32 -> 0x7D; 0 with a report otherwise.
    static uint32_t DepthToTextureType(uint32_t depth);
    // 32 -> 0x2A; 0 with a report otherwise.
    static uint32_t DepthToClutType(uint32_t depth);
};

class TexelTypeHelper {
public:
    // Bits per texel of a type code, 0 for codes that are not texel types.
    static uint32_t GetDepth(uint32_t type);
    // A type a texture element can carry: a depth, not the clut type, and not
    // a code that names another element kind.
    static bool IsTextureType(uint32_t type);
    static bool IsClutType(uint32_t type);
    static bool IsGstType(uint32_t type);    // 0x08 to 0x0F
    static bool IsBlockType(uint32_t type);  // 0x60 to 0x62, stored in 4x4 blocks
    // Clut entries a palettised texture of this depth needs: 4 -> 16, 8 -> 256, else 0.
    static uint32_t GetClutEntryCount(uint32_t textureDepth);
};

struct GstTypeInfo {
    uint32_t a;
    uint32_t b;
    uint32_t c;
};

class GstTypeHelper {
public:
    // (1|2|4|8, 2, 1) for 0x08 to 0x0B, c = 2 for 0x0C to 0x0F; (1, 1, 0) and a
    // failed check for any other type. A null info is reported and left alone.
    static void GetGstTypeInfo(uint32_t type, GstTypeInfo* typeInfo);
    // GST types unchanged; 9 with a report for any other.
    static uint32_t ConvertGstType(uint32_t type);
};

}  // namespace Trellis
