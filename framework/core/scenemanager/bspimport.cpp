// Zone images: the whole-image validation and the decode into native records.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/byteorder.h"
#include "common/report.h"
#include "framework/core/scenemanager/scenezone.h"

namespace {

// Byte positions in the image. OFS_ values count from its start, NODE_ values from the start of
// one node entry. The OFS_NUM_ fields are 16-bit counts; the table fields hold 32-bit offsets from
// the start of the image, where 0 means none.
enum : uint32_t {
    OFS_VERSION = 0x00,
    OFS_GUID = 0x04,
    OFS_ACTIVE = 0x14,
    OFS_NUM_NODES = 0x58,
    OFS_NUM_WORLD_ATOMICS = 0x5a,
    OFS_NUM_LISTS = 0x5c,
    OFS_NUM_LISTS2 = 0x62,
    OFS_NODES = 0x68,
    OFS_RECORDS = 0x6c,
    OFS_LISTS = 0x70,
    OFS_POOL = 0x74,
    OFS_LISTS2 = 0x7c,
    OFS_POOL2 = 0x80,
    OFS_OCCLUDER_SET = 0x84,
    NODE_PARENT = 0x00,
    NODE_BACK = 0x04,
    NODE_FRONT = 0x08,
    NODE_EXTENTS = 0x14,
    NODE_LIST = 0x2c,
    NODE_UNUSED = 0x2e,
    NODE_OCCLUDERS = 0x30,
    OCCLUDER_SET_SIZE = 12,
};

float LoadFloat(const uint8_t* p) {
    const uint32_t bits = LoadLE32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

bool Finite(const AABox& box) {
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(box.min[i]) || !std::isfinite(box.max[i])) return false;
    return true;
}

// Three minimum floats come first, then three maximum ones: for i = 1, min is read at p + 4 and
// max at p + 16.
AABox LoadBox(const uint8_t* p) {
    AABox box;
    for (int i = 0; i < 3; ++i) {
        box.min[i] = LoadFloat(p + 4 * i);
        box.max[i] = LoadFloat(p + 12 + 4 * i);
    }
    return box;
}

// A view that does not own the image. U16, U32 and At check no bounds, so a position has to be
// covered by Span or by the header size test first. Positions are 64-bit so that an offset plus an
// index times an entry size cannot wrap.
class Reader {
public:
    Reader(const char* name, const uint8_t* image, uint32_t size) : m_name(name), m_image(image), m_size(size) {}

    uint16_t U16(uint64_t at) const { return LoadLE16(m_image + at); }
    uint32_t U32(uint64_t at) const { return LoadLE32(m_image + at); }
    const uint8_t* At(uint64_t at) const { return m_image + at; }
    uint32_t Size() const { return m_size; }

    // A table of `bytes` at `offset`: inside the image and aligned. An empty
    // table may have no offset.
    bool Span(uint32_t offset, uint64_t bytes, uint32_t align, const char* what) const {
        if (offset == 0 && bytes == 0) return true;
        if (offset == 0) return Refuse("the %s has no offset.", what);
        if (offset % align != 0) return Refuse("the %s at 0x%x is not %u-byte aligned.", what, offset, align);
        // The first test keeps the subtraction from wrapping, and comparing with what remains
        // avoids a sum that could overflow. In an image of 100 bytes, a table at 96 has 4 bytes
        // left: 4 pass, 8 are refused.
        if (offset > m_size || bytes > uint64_t(m_size) - offset)
            return Refuse("the %s at 0x%x runs past the image's %u bytes.", what, offset, m_size);
        return true;
    }

    bool Refuse(const char* format, ...) const __attribute__((format(printf, 2, 3)));

private:
    const char* m_name;
    const uint8_t* m_image;
    uint32_t m_size;
};

// The text is cut to 255 characters. It is passed on as a "%s" argument, so a percent sign in it
// is not read as a format.
bool Reader::Refuse(const char* format, ...) const {
    char what[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    return ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "BSP", m_name, "%s", what);
}

// The node a node field names: none (0) or an entry of the node array.
bool NodeIndex(const Reader& r, uint32_t nodes, uint32_t count, uint32_t value, int32_t* out) {
    *out = -1;
    if (value == 0) return true;
    // The range test comes first, since the unsigned difference would wrap for a value below the
    // array. With the array at 0x100, 0x100 + 2 * NODE_SIZE gives index 2; a value inside an entry
    // is refused.
    if (value < nodes || (value - nodes) % ImportBSPData::NODE_SIZE != 0 ||
        (value - nodes) / ImportBSPData::NODE_SIZE >= count)
        return r.Refuse("a node link (0x%x) names no node of the node array.", value);
    *out = int32_t((value - nodes) / ImportBSPData::NODE_SIZE);
    return true;
}

// Every GUID index of a leaf's occluder list must name an entry past 0 of
// the GUID array, and a byte list must end inside the image.
bool CheckOccluderList(const Reader& r, const OccluderListSet& set, int32_t index) {
    // A negative index is the list itself: below the sign bit it packs up to four GUID indices,
    // highest byte first, and a zero byte ends it early. 0x85030000 becomes 0x05030000 and names
    // GUIDs 5 and 3; 0x80000000 is an empty list.
    if (index < 0) {
        const uint32_t inline_ = uint32_t(index) & 0x7FFFFFFFu;
        for (int shift = 24; shift >= 0; shift -= 8) {
            const uint32_t b = (inline_ >> shift) & 0xFFu;
            if (b == 0) break;
            if (b >= set.numOccluderGuids)
                return r.Refuse("an inline occluder list names GUID %u of %u.", b, set.numOccluderGuids);
        }
        return true;
    }
    if (set.aGuidLists == nullptr || uint32_t(index) >= set.guidListsSize)
        return r.Refuse("an occluder list offset (%d) is outside the GUID lists.", index);
    // Here the index is a byte offset into the GUID lists. Decode sets guidListsSize to reach the
    // end of the image, so a list without a closing zero stops there and is refused.
    for (uint32_t i = uint32_t(index); i < set.guidListsSize; ++i) {
        const uint8_t b = set.aGuidLists[i];
        if (b == 0) return true;
        if (b >= set.numOccluderGuids)
            return r.Refuse("an occluder list names GUID %u of %u.", b, set.numOccluderGuids);
    }
    return r.Refuse("the occluder list at %d has no end.", index);
}

// A list table's entries: each index run inside the image; the indices of
// a table that is read must stay below `bound`.
bool CheckListTable(const Reader& r, uint32_t table, uint32_t count, bool read, uint32_t bound, const char* what) {
    // An entry holds a 16-bit count and, 4 bytes in, the offset of that many 16-bit indices.
    // Entries are read unchecked, so the table itself must have passed Span before the call.
    for (uint32_t e = 0; e < count; ++e) {
        const uint64_t at = uint64_t(table) + uint64_t(e) * ImportBSPData::LIST_SIZE;
        const uint16_t n = r.U16(at);
        const uint32_t indices = r.U32(at + 4);
        if (!r.Span(indices, uint64_t(n) * 2, 2, what)) return false;
        for (uint32_t k = 0; read && k < n; ++k) {
            const uint16_t index = r.U16(uint64_t(indices) + 2 * k);
            if (index >= bound) return r.Refuse("a world-atomic list names atomic %u of %u.", index, bound);
        }
    }
    return true;
}

// A field that is only relocated: none, or an offset inside the image.
bool CheckOffset(const Reader& r, uint32_t offset, uint32_t align, const char* what) {
    if (offset == 0) return true;
    if (offset % align != 0 || offset >= r.Size())
        return r.Refuse("the %s offset 0x%x is outside the image or misaligned.", what, offset);
    return true;
}

}  // namespace

// Each refusal is reported and answers null, and the unique_ptr frees a half-built zone. Most data
// is copied out, but the occluder GUID lists keep pointing into `image`, which has to outlive
// their use.
std::unique_ptr<ImportBSPData> ImportBSPData::Decode(const char* name, const uint8_t* image, uint32_t size) {
    const Reader r(name != nullptr ? name : "<unnamed>", image, size);
    if (image == nullptr || size < HEADER_SIZE) {
        r.Refuse("the image (%u bytes) is shorter than its %u-byte header.", size, uint32_t(HEADER_SIZE));
        return nullptr;
    }
    const uint32_t version = r.U32(OFS_VERSION);
    if (version != BSP_VERSION) {
        ReportError("ERROR [BSP Import]: BSP version mismatch.  Expected: %d  Found: %d  Assets probably needs "
                    "rebuilding, no bsp loaded for this zone.\n",
                    int(BSP_VERSION), int(version));
        return nullptr;
    }
    const uint32_t numNodes = r.U16(OFS_NUM_NODES);
    const uint32_t numWorldAtomics = r.U16(OFS_NUM_WORLD_ATOMICS);
    const uint32_t numLists = r.U16(OFS_NUM_LISTS);
    const uint32_t numLists2 = r.U16(OFS_NUM_LISTS2);
    const uint32_t nodes = r.U32(OFS_NODES), records = r.U32(OFS_RECORDS), lists = r.U32(OFS_LISTS);
    const uint32_t lists2 = r.U32(OFS_LISTS2), occluderSet = r.U32(OFS_OCCLUDER_SET);
    if (numWorldAtomics > WORLDATOMIC_BITVEC_MAX_ENTRIES) {
        r.Refuse("it has %u world atomics, more than %u.", numWorldAtomics, uint32_t(WORLDATOMIC_BITVEC_MAX_ENTRIES));
        return nullptr;
    }
    if (numNodes == 0) {
        r.Refuse("it has no nodes.");
        return nullptr;
    }
    // The order matters: `||` stops at the first failure, so CheckListTable reads a table only
    // after Span has accepted it. Reads further down rely on these checks and do not repeat them.
    if (!r.Span(nodes, uint64_t(numNodes) * NODE_SIZE, 4, "node array") ||
        !r.Span(records, uint64_t(numWorldAtomics) * RECORD_SIZE, 4, "world-atomic record array") ||
        !r.Span(lists, uint64_t(numLists) * LIST_SIZE, 4, "world-atomic list table") ||
        !r.Span(lists2, uint64_t(numLists2) * LIST_SIZE, 4, "second list table") ||
        !CheckOffset(r, r.U32(OFS_POOL), 2, "world-atomic index pool") ||
        !CheckOffset(r, r.U32(OFS_POOL2), 2, "second index pool") ||
        !CheckListTable(r, lists, numLists, true, numWorldAtomics, "world-atomic index list") ||
        !CheckListTable(r, lists2, numLists2, false, 0, "second index list"))
        return nullptr;

    auto zone = std::make_unique<ImportBSPData>();
    zone->m_guid.Set(r.U32(OFS_GUID), r.U32(OFS_GUID + 4), r.U32(OFS_GUID + 8), r.U32(OFS_GUID + 12));
    zone->m_active = r.U32(OFS_ACTIVE);
    zone->m_numWorldAtomics = uint16_t(numWorldAtomics);

    // The set is optional: without one, m_hasOccluderListSet is not set here and the leaves'
    // occluder indices are copied unchecked.
    if (occluderSet != 0) {
        if (!r.Span(occluderSet, OCCLUDER_SET_SIZE, 4, "occluder list set")) return nullptr;
        OccluderListSet& set = zone->m_occluderListSet;
        set.unused = r.U16(occluderSet);
        set.numOccluderGuids = r.U16(uint64_t(occluderSet) + 2);
        const uint32_t guidLists = r.U32(uint64_t(occluderSet) + 4);
        const uint32_t guids = r.U32(uint64_t(occluderSet) + 8);
        if (!CheckOffset(r, guidLists, 1, "occluder GUID lists") ||
            !r.Span(guids, uint64_t(set.numOccluderGuids) * 4, 4, "occluder GUID array"))
            return nullptr;
        zone->m_occluderGuids.reserve(set.numOccluderGuids);
        for (uint32_t g = 0; g < set.numOccluderGuids; ++g)
            zone->m_occluderGuids.emplace_back(r.U32(uint64_t(guids) + 4 * g));
        // The lists are not copied, and the image stores no length for them, so the size below
        // runs to the end of the image: lists at 0xF00 in an image of 0x1000 bytes get 0x100.
        set.aGuidLists = guidLists != 0 ? r.At(guidLists) : nullptr;
        set.guidListsSize = guidLists != 0 ? size - guidLists : 0;
        // Taken only after the vector is filled, as growth could move its elements.
        set.aOccluderGuids = zone->m_occluderGuids.data();
        zone->m_hasOccluderListSet = true;
    }

    // Nodes, then the tree's shape: every node reached from the root once,
    // its children naming it as parent, no deeper than a zone walk holds.
    zone->m_nodes.resize(numNodes);
    // The node vector already has its final size, so the addresses taken in the loop stay valid,
    // also for entries not decoded yet. A depth of -1 marks a node not reached so far.
    std::vector<int32_t> parentOf(numNodes), depth(numNodes, -1);
    for (uint32_t n = 0; n < numNodes; ++n) {
        const uint64_t at = uint64_t(nodes) + uint64_t(n) * NODE_SIZE;
        BSPNode& node = zone->m_nodes[n];
        int32_t parent, back, front;
        if (!NodeIndex(r, nodes, numNodes, r.U32(at + NODE_PARENT), &parent) ||
            !NodeIndex(r, nodes, numNodes, r.U32(at + NODE_BACK), &back) ||
            !NodeIndex(r, nodes, numNodes, r.U32(at + NODE_FRONT), &front))
            return nullptr;
        // A node has both children or none, because the walk below follows both pointers of a node
        // that is not a leaf.
        if ((back < 0) != (front < 0)) {
            r.Refuse("node %u has one child.", n);
            return nullptr;
        }
        parentOf[n] = parent;
        node.m_pParent = parent >= 0 ? &zone->m_nodes[size_t(parent)] : nullptr;
        node.m_pBack = back >= 0 ? &zone->m_nodes[size_t(back)] : nullptr;
        node.m_pFront = front >= 0 ? &zone->m_nodes[size_t(front)] : nullptr;
        node.m_extents = LoadBox(r.At(at + NODE_EXTENTS));
        // The kd-tree is split on these boxes: a box that is not finite
        // has no centre to split on.
        if (!Finite(node.m_extents)) {
            r.Refuse("node %u has a box that is not finite.", n);
            return nullptr;
        }
        // Read as signed, so 0xFFFF becomes -1, the one negative value accepted for a leaf.
        node.m_worldAtomicList = int16_t(r.U16(at + NODE_LIST));
        node.m_unused = int16_t(r.U16(at + NODE_UNUSED));
        node.m_occluderListIndex = int32_t(r.U32(at + NODE_OCCLUDERS));
        if (!node.IsLeaf()) continue;
        if (node.m_worldAtomicList < -1 || node.m_worldAtomicList >= int32_t(numLists)) {
            r.Refuse("leaf %u names world-atomic list %d of %u.", n, node.m_worldAtomicList, numLists);
            return nullptr;
        }
        if (zone->m_hasOccluderListSet && !CheckOccluderList(r, zone->m_occluderListSet, node.m_occluderListIndex))
            return nullptr;
    }
    if (parentOf[0] >= 0) {
        r.Refuse("the root node has a parent.");
        return nullptr;
    }
    // An explicit stack keeps a deep tree off the call stack. Links that form a loop cannot keep
    // the walk going, as a node that already has a depth is refused.
    std::vector<uint32_t> pending{0};
    depth[0] = 0;
    while (!pending.empty()) {
        const uint32_t n = pending.back();
        pending.pop_back();
        const BSPNode& node = zone->m_nodes[n];
        if (node.IsLeaf()) continue;
        for (const BSPNode* child : {node.m_pBack, node.m_pFront}) {
            const uint32_t c = uint32_t(child - zone->m_nodes.data());
            // If nodes 1 and 2 both name node 3 as a child, node 3 can name only one of them as
            // its parent, so the link from the other is refused.
            if (depth[c] >= 0 || parentOf[c] != int32_t(n)) {
                r.Refuse("node %u is reached twice or names another parent.", c);
                return nullptr;
            }
            depth[c] = depth[n] + 1;
            // Accepted depths run from 0 to MAX_DEPTH - 1, which fits the MAX_DEPTH + 1 entries of
            // the zone stack in bspnode.cpp.
            if (depth[c] >= int32_t(MAX_DEPTH)) {
                r.Refuse("the tree is %u or more levels deep.", uint32_t(MAX_DEPTH));
                return nullptr;
            }
            pending.push_back(c);
        }
    }

    zone->m_records.resize(numWorldAtomics);
    for (uint32_t i = 0; i < numWorldAtomics; ++i) {
        // The box starts 4 bytes into the record; the bytes before it are not read, and the first
        // member starts as null.
        zone->m_records[i] = {nullptr, LoadBox(r.At(uint64_t(records) + uint64_t(i) * RECORD_SIZE + 4))};
        if (!Finite(zone->m_records[i].box)) {
            r.Refuse("world atomic %u has a box that is not finite.", i);
            return nullptr;
        }
    }
    // m_indices may move its storage while it grows, so this pass notes positions and the next one
    // turns them into pointers. Runs of 3, 0 and 2 indices start at 0, 3 and 3.
    std::vector<uint32_t> starts(numLists);
    for (uint32_t e = 0; e < numLists; ++e) {
        const uint64_t at = uint64_t(lists) + uint64_t(e) * LIST_SIZE;
        const uint16_t n = r.U16(at);
        const uint32_t indices = r.U32(at + 4);
        starts[e] = uint32_t(zone->m_indices.size());
        for (uint32_t k = 0; k < n; ++k) zone->m_indices.push_back(r.U16(uint64_t(indices) + 2 * k));
    }
    zone->m_lists.resize(numLists);
    for (uint32_t e = 0; e < numLists; ++e)
        zone->m_lists[e] = {r.U16(uint64_t(lists) + uint64_t(e) * LIST_SIZE), zone->m_indices.data() + starts[e]};
    zone->m_pCachedNode = zone->GetRoot();
    return zone;
}
