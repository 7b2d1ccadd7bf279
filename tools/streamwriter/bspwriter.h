#pragma once

// Writes zone images ("BSP", version 5) for tests, fuzz seeds and sample
// data: the zone's mesh GUID, a tree of boxed nodes (node 0 is the root),
// world-atomic records with their boxes, per-leaf lists of record indices,
// the second list table the level tools also store, and the occluder list
// set with its byte lists and 32-bit GUIDs. Fields stay writable, so a test
// can break an image on purpose.

#include <array>
#include <cstdint>
#include <vector>

#include "common/guid.h"

namespace test {

class BspWriter {
public:
    using Box = std::array<float, 6>;  // minimum x, y, z, maximum x, y, z

    struct Node {
        int32_t parent = -1;  // node indices; -1 none
        int32_t back = -1;
        int32_t front = -1;
        Box extents{};
        int16_t worldAtomicList = -1;
        int16_t unused = -1;
        int32_t occluderList = 0;
    };

    // Adds a node and answers its index.
    uint32_t AddNode(const Box& extents, int16_t worldAtomicList = -1, int32_t occluderList = 0);
    // Splits leaf `parent` into two new children; answers the back child's index.
    uint32_t Split(uint32_t parent, const Box& backBox, const Box& frontBox);
    // A single-leaf zone over `extents` listing every record.
    static BspWriter SingleLeaf(const Guid& mesh, const Box& extents, const std::vector<Box>& records);

    uint32_t version = 5;
    Guid mesh{0, 0, 0, 0};
    uint32_t active = 1;
    std::vector<Node> nodes;
    std::vector<Box> records;
    std::vector<std::vector<uint16_t>> lists;
    std::vector<std::vector<uint16_t>> secondLists;
    bool hasOccluderSet = false;
    std::vector<uint8_t> guidLists;  // byte lists, each ended by 0
    std::vector<uint32_t> occluderGuids;  // entry 0 is never named

    std::vector<uint8_t> Build() const;
};

}  // namespace test
