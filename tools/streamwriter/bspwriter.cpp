// Writes zone images.
#include "tools/streamwriter/bspwriter.h"

#include <cstring>

#include "tools/streamwriter/lebytes.h"

namespace test {

namespace {

// The header's last word sits at 0x88, so it ends at 140. A list entry is a 16-bit count, two zero
// bytes and a 32-bit offset.
constexpr uint32_t kHeaderSize = 140, kNodeSize = 52, kRecordSize = 28, kListSize = 8;

// Copies the float's bit pattern, so 1.0f becomes 00 00 80 3F.
void PutFloat(std::vector<uint8_t>& out, float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    PutLE32(out, u);
}

// Overwrites bytes that must already exist: operator[] neither grows the vector nor checks the
// range.
void SetLE32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = static_cast<uint8_t>(value >> (8 * i));
}

void SetLE16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Align4(std::vector<uint8_t>& out) {
    while (out.size() % 4 != 0) out.push_back(0);
}

// A list table and its pool: the table's entries name runs in the pool.
void PutLists(std::vector<uint8_t>& out, const std::vector<std::vector<uint16_t>>& lists, uint32_t* table,
              uint32_t* pool) {
    Align4(out);
    *table = lists.empty() ? 0 : uint32_t(out.size());
    const size_t tableAt = out.size();
    // Reserves the whole table before any index is appended, so the pool follows it in one piece.
    // Entries are patched by position, since appending may move the vector's storage.
    out.resize(out.size() + lists.size() * kListSize, 0);
    *pool = uint32_t(out.size());
    for (size_t e = 0; e < lists.size(); ++e) {
        SetLE16(out, tableAt + e * kListSize, uint16_t(lists[e].size()));
        // Offsets count from the start of the image, not of the pool; an empty list stores 0.
        SetLE32(out, tableAt + e * kListSize + 4, lists[e].empty() ? 0 : uint32_t(out.size()));
        for (uint16_t index : lists[e]) PutLE16(out, index);
    }
    // Nothing was appended, so there is no pool to point at.
    if (uint32_t(out.size()) == *pool) *pool = 0;
}

}  // namespace

// The node starts unlinked, with parent and children at -1. The first one added gets index 0 and
// is therefore the root.
uint32_t BspWriter::AddNode(const Box& extents, int16_t worldAtomicList, int32_t occluderList) {
    Node node;
    node.extents = extents;
    node.worldAtomicList = worldAtomicList;
    node.occluderList = occluderList;
    nodes.push_back(node);
    return uint32_t(nodes.size() - 1);
}

// Both children start with the parent's list numbers, and the parent keeps its own. The front
// child's index is the returned one plus 1: splitting a lone root returns 1 and puts the front
// child at 2.
uint32_t BspWriter::Split(uint32_t parent, const Box& backBox, const Box& frontBox) {
    const uint32_t back = AddNode(backBox, nodes[parent].worldAtomicList, nodes[parent].occluderList);
    const uint32_t front = AddNode(frontBox, nodes[parent].worldAtomicList, nodes[parent].occluderList);
    // Links are set by index after both additions, because adding a node may move the array.
    nodes[back].parent = nodes[front].parent = int32_t(parent);
    nodes[parent].back = int32_t(back);
    nodes[parent].front = int32_t(front);
    return back;
}

// List 0 holds the indices 0 to n - 1 and the one node refers to it. Without boxes the list is
// still there, but empty.
BspWriter BspWriter::SingleLeaf(const Guid& meshGuid, const Box& extents, const std::vector<Box>& boxes) {
    BspWriter w;
    w.mesh = meshGuid;
    w.records = boxes;
    std::vector<uint16_t> all;
    for (size_t i = 0; i < boxes.size(); ++i) all.push_back(uint16_t(i));
    w.lists.push_back(all);
    w.AddNode(extents, 0);
    return w;
}

std::vector<uint8_t> BspWriter::Build() const {
    // The header starts zeroed and is patched as each block's position becomes known, so a block
    // that is left out keeps offset 0.
    std::vector<uint8_t> out(kHeaderSize, 0);
    SetLE32(out, 0x00, version);
    for (uint32_t i = 0; i < 4; ++i) SetLE32(out, 0x04 + 4 * i, mesh.GetWord(i));
    SetLE32(out, 0x14, active);
    SetLE16(out, 0x58, uint16_t(nodes.size()));
    SetLE16(out, 0x5a, uint16_t(records.size()));
    SetLE16(out, 0x5c, uint16_t(lists.size()));
    SetLE16(out, 0x62, uint16_t(secondLists.size()));

    const uint32_t nodeArray = nodes.empty() ? 0 : uint32_t(out.size());
    SetLE32(out, 0x68, nodeArray);
    // Nodes have a fixed size, so a link can name a node not yet written: index 2 gives 140 + 2 *
    // 52 = 244, and -1 gives 0.
    auto nodeOffset = [&](int32_t index) { return index < 0 ? 0u : nodeArray + uint32_t(index) * kNodeSize; };
    for (const Node& node : nodes) {
        PutLE32(out, nodeOffset(node.parent));
        PutLE32(out, nodeOffset(node.back));
        PutLE32(out, nodeOffset(node.front));
        PutLE32(out, 0);
        PutLE32(out, 0);
        for (float f : node.extents) PutFloat(out, f);
        PutLE16(out, uint16_t(node.worldAtomicList));
        PutLE16(out, uint16_t(node.unused));
        PutLE32(out, uint32_t(node.occluderList));
    }

    SetLE32(out, 0x6c, records.empty() ? 0 : uint32_t(out.size()));
    for (const Box& box : records) {
        PutLE32(out, 0);
        for (float f : box) PutFloat(out, f);
    }
    static_assert(kRecordSize == 4 + 6 * 4);

    uint32_t table, pool;
    // With one node and two records listed once, the table lands at 140 + 52 + 56 = 248 and the
    // pool at 256.
    PutLists(out, lists, &table, &pool);
    SetLE32(out, 0x70, table);
    SetLE32(out, 0x74, pool);
    PutLists(out, secondLists, &table, &pool);
    SetLE32(out, 0x7c, table);
    SetLE32(out, 0x80, pool);

    if (hasOccluderSet) {
        // The pools hold 16-bit indices, so an odd number of them leaves the end off a 4-byte
        // boundary.
        Align4(out);
        const size_t set = out.size();
        SetLE32(out, 0x84, uint32_t(set));
        out.resize(set + 12, 0);
        SetLE16(out, set + 2, uint16_t(occluderGuids.size()));
        SetLE32(out, set + 4, guidLists.empty() ? 0 : uint32_t(out.size()));
        out.insert(out.end(), guidLists.begin(), guidLists.end());
        // The byte lists can have any length, so the padding must come before the offset of the
        // 32-bit GUIDs is taken.
        Align4(out);
        SetLE32(out, set + 8, occluderGuids.empty() ? 0 : uint32_t(out.size()));
        for (uint32_t guid : occluderGuids) PutLE32(out, guid);
    }
    // The node array's offset is stored a second time here, matching the word at 0x68.
    SetLE32(out, 0x88, nodeArray);
    return out;
}

}  // namespace test
