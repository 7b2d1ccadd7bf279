/*
 * Maps one-byte texel type codes to bit depths through a table built at compile time. GetDepth
 * reads that table, and IsTextureType builds on it, accepting a code that has a depth and is
 * neither the clut type nor an element code. The other group tests compare against fixed codes.
 * The depth conversions go the opposite way and return 0 with a report for a depth they do not
 * list. No state is kept, so calls need no order.
 */
#include "trellis/shape/texeltype.h"

#include <array>
#include <cstddef>

#include "trellis/shape/graphobject.h"

namespace Trellis {

namespace {

// Entries not assigned here stay 0 from the braces, and GetDepth passes that 0 on to mean "not a
// texel type".
constexpr std::array<uint8_t, 256> MakeDepthTable() {
    std::array<uint8_t, 256> t{};
    // Both ends are included, so range(0x08, 0x0B, 1) fills four entries.
    auto range = [&t](uint32_t first, uint32_t last, uint8_t depth) {
        for (uint32_t i = first; i <= last; ++i) t[i] = depth;
    };
    t[0x01] = 4;
    t[0x02] = 8;
    t[0x03] = 16;
    t[0x04] = 24;
    t[0x05] = 32;
    t[0x06] = 16;
    range(0x08, 0x0B, 1);
    range(0x0C, 0x0F, 2);
    t[0x10] = 4;
    t[0x11] = 8;
    t[0x12] = 8;
    range(0x13, 0x15, 16);
    t[0x16] = 32;
    t[0x18] = 4;
    t[0x19] = 8;
    t[0x1A] = 16;
    t[0x1C] = 12;
    t[0x1E] = 4;
    t[0x20] = 16;
    t[0x21] = 32;
    t[0x22] = 24;
    t[0x29] = 16;
    t[0x2A] = 32;
    t[0x2C] = 32;
    t[0x2D] = 16;
    t[0x2E] = 32;
    t[0x2F] = 24;
    range(0x30, 0x32, 16);
    t[0x33] = 32;
    t[0x38] = 32;
    t[0x39] = 16;
    t[0x40] = 32;
    t[0x41] = 8;
    t[0x42] = 16;
    t[0x43] = 24;
    t[0x58] = 4;
    t[0x59] = 8;
    range(0x5A, 0x5C, 16);
    t[0x5D] = 24;
    t[0x5E] = 32;
    t[0x60] = 4;
    t[0x61] = 8;
    t[0x62] = 8;
    t[0x64] = 8;
    t[0x65] = 16;
    t[0x66] = 24;
    t[0x67] = 16;
    t[0x68] = 16;
    t[0x6A] = 32;
    t[0x6C] = 12;
    t[0x6D] = 16;
    t[0x78] = 16;
    t[0x79] = 4;
    t[0x7A] = 4;
    t[0x7B] = 8;
    t[0x7D] = 32;
    t[0x7E] = 16;
    t[0x7F] = 24;
    range(0x80, 0x88, 1);
    return t;
}

constexpr std::array<uint8_t, 256> kDepths = MakeDepthTable();

// Codes that name element kinds of their own, whatever depth the table gives
// them: a texture carrying one would be taken for that kind.
bool IsElementCode(uint32_t type) {
    return type == 0x69 || type == 0x6F || type == 0x7A || type == 0x7C || type == 0x81;
}

}  // namespace

uint32_t TexelType::DepthToTextureType(uint32_t depth) {
    switch (depth) {
        case 4: return 0x79;
        case 8: return 0x7B;
        // The way back is not exact: the table gives 0x7E a depth of 16, so 15 does not survive a
        // round trip.
        case 15: return 0x7E;
        case 16: return 0x78;
        case 32: return 0x7D;
        default: break;
    }
    ReportError(
        "TexelType::DepthToTextureType - SPECIFIED TEXTURE DEPTH 0x%x NOT SUPPORTED ON THIS "
        "PLATFORM\n",
        depth);
    return 0;
}

uint32_t TexelType::DepthToClutType(uint32_t depth) {
    if (depth == 32) return kClutType32;
    ReportError(
        "TexelType::DepthToClutType - SPECIFIED CLUT DEPTH 0x%x NOT SUPPORTED ON THIS PLATFORM\n",
        depth);
    return 0;
}

// Codes of 256 and above would index past the table, so they get 0 here.
uint32_t TexelTypeHelper::GetDepth(uint32_t type) { return type < 256 ? kDepths[type] : 0; }

bool TexelTypeHelper::IsTextureType(uint32_t type) {
    // The depth test alone is not enough: 0x2A, 0x7A and 0x81 have table depths too, and the last
    // two tests keep them out.
    return GetDepth(type) != 0 && type != kClutType32 && !IsElementCode(type);
}

bool TexelTypeHelper::IsClutType(uint32_t type) { return type == kClutType32; }

bool TexelTypeHelper::IsGstType(uint32_t type) { return type >= 0x08 && type <= 0x0F; }

bool TexelTypeHelper::IsBlockType(uint32_t type) { return type >= 0x60 && type <= 0x62; }

uint32_t TexelTypeHelper::GetClutEntryCount(uint32_t textureDepth) {
    if (textureDepth == 4) return 16;
    if (textureDepth == 8) return 256;
    return 0;
}

void GstTypeHelper::GetGstTypeInfo(uint32_t type, GstTypeInfo* typeInfo) {
    if (!TRELLIS_CHECK(typeInfo != NULL,
                       "GstTypeHelper::GetGstTypeInfo: typeInfo parameter has not been "
                       "initialized."))
        return;
    *typeInfo = {1, 1, 0};
    // The fallback (1, 1, 0) is already stored at this point, so a rejected type still leaves the
    // caller defined values.
    if (!TRELLIS_CHECK(TexelTypeHelper::IsGstType( type ),
                       "GstTypeHelper::GetGstTypeInfo: Invalid GST type."))
        return;
    // The low two bits repeat in both groups: 0x0A and 0x0E both give 1 << 2 = 4, and c tells them
    // apart.
    typeInfo->a = 1u << (type & 3);  // 1, 2, 4, 8
    typeInfo->b = 2;
    typeInfo->c = type < 0x0C ? 1 : 2;
}

uint32_t GstTypeHelper::ConvertGstType(uint32_t type) {
    if (TexelTypeHelper::IsGstType(type)) return type;
    ReportError("GstTypeHelper::ConvertGstType: Invalid GST type.\n");
    return 9;
}

}  // namespace Trellis
