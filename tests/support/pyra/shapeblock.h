/*
 * Writes a shape block into a zeroed byte buffer at the offsets that ShapeBlock names, so fields
 * left unwritten read as zero. The constructor sets the type and identifier, Put adds single
 * fields, and Strips and Wave build whole blocks on top of both. Every write goes through Data(),
 * which finds the aligned start.
 */
#pragma once

// Shape blocks for tests, laid out as the shape manager reads them.

#include <cstdint>
#include <cstring>
#include <vector>

#include "pyra/shapes/shapemanager.h"

namespace test {

class ShapeBlockWriter {
public:
    // The 16 spare bytes cover the up to 15 that Data() may skip.
    ShapeBlockWriter(uint32_t type, const char* name, uint32_t size) : bytes(size + 16, 0) {
        Put(ShapeBlock::kTypeAt, type);
        const VFXGuid id = VFXName::FromText(name);
        std::memcpy(Data() + ShapeBlock::kIdentifierAt, id.u.ui8, 16);
    }
    // 16-byte aligned start of the block.
    uint8_t* Data() {
        const uintptr_t at = reinterpret_cast<uintptr_t>(bytes.data());
        // An address 8 past a 16-byte boundary gives 8; an aligned one gives 16 % 16 = 0.
        return bytes.data() + ((16 - at % 16) % 16);
    }
    template <class T>
    ShapeBlockWriter& Put(uint32_t at, T v) {
        // memcpy lets a value go to an offset that doesn't suit its type's alignment. The offset
        // isn't checked against the block's size.
        std::memcpy(Data() + at, &v, sizeof v);
        return *this;
    }
    // A points block of one strip per list of (x, z) points in the xz plane.
    static ShapeBlockWriter Strips(const char* name, const std::vector<std::vector<std::pair<float, float>>>& strips) {
        uint32_t total = 0;
        for (const auto& s : strips) total += static_cast<uint32_t>(s.size());
        ShapeBlockWriter w(ShapeResource::SHAPERESOURCETYPE_POINTS, name, ShapeBlock::PointsSize(total));
        w.Put(ShapeBlock::kCountAt, total);
        uint32_t node = 0;
        uint16_t segments = 0;
        for (const auto& s : strips) {
            for (size_t i = 0; i < s.size(); ++i, ++node) {
                const uint32_t at = ShapeBlock::kDataAt + 32 * node;
                w.Put(at, s[i].first).Put(at + 8, s[i].second).Put(at + 20, 1.0f);
                // Only a strip's first node carries its point count, held in one byte, so a strip
                // can have at most 255 points.
                w.Data()[at + 14] = i == 0 ? static_cast<uint8_t>(s.size()) : 0;
                w.Data()[at + 15] = i == 0 ? ShapeNode::kStripStart : ShapeNode::kContinues;
                // Segment end nodes are packed from entry 1 on, apart from the node that shares
                // the entry. Strips of 3 and 2 points store 1, 2, 4 in entries 1 to 3, and entry 0
                // gets the count 3.
                if (i > 0) w.Put(ShapeBlock::kDataAt + 32 * (++segments) + 28, static_cast<uint16_t>(node));
            }
        }
        w.Put(ShapeBlock::kDataAt + 28, segments);
        return w;
    }
    static ShapeBlockWriter Wave(const char* name, float x0, float x1, float frequency, float amplitude) {
        ShapeBlockWriter w(ShapeResource::SHAPERESOURCETYPE_WAVE, name, ShapeBlock::kWaveSize);
        w.Put(ShapeBlock::kUpAt + 4, 1.0f).Put(ShapeBlock::kParamsAt, x0).Put(ShapeBlock::kParamsAt + 4, x1);
        w.Put(ShapeBlock::kParamsAt + 8, frequency).Put(ShapeBlock::kParamsAt + 12, amplitude);
        return w;
    }

private:
    std::vector<uint8_t> bytes;
};

}  // namespace test
