// The path chunk: one chunk a sub-path, each nested in the one before,
// written and read field by field, little-endian.
#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/plcore/qvslist.h"
#include "vandre/src/qvchunk.h"
#include "vandre/tool/2d/qz2d.h"
#include "vandre/tool/2d/qz2dpath.h"
#include "vandre/tool/2d/qz2dpriv.h"

namespace {


// Saves a chain of sub-paths as a run of chunks and rebuilds the chain from them. The writer
// measures the whole chain first, then gives each sub-path a chunk header, a fixed header and its
// nodes in batches. The reader follows the next flag from one chunk to the following one and
// checks each count before memory is taken for it. Further sub-paths are linked in before their
// nodes are read, so a failed read leaves a single chain for the caller to destroy.
enum : uint32_t {
    kFlagClosed = 1,
    kFlagFlat = 2,
    kFlagNext = 4,
};

// Nodes go through the stream this many at a time.
constexpr int32_t kNodeBatch = 64;

struct PathHeader {
    uint32_t version;
    uint32_t count;
    uint32_t flags;
    float inset;
};

// Lays a node out in 24 bytes, a 32-bit type and five reals of four bytes; LoadNode reads the same
// offsets, so the two change together.
void StoreNode(uint8_t* bytes, const Qz2dPathNode& node) {
    StoreLE32(bytes, node.type);
    StoreReal(bytes + 4, node.pos.x);
    StoreReal(bytes + 8, node.pos.y);
    StoreReal(bytes + 12, node.normal.x);
    StoreReal(bytes + 16, node.normal.y);
    StoreReal(bytes + 20, node.dist);
}

Qz2dPathNode LoadNode(const uint8_t* bytes) {
    return Qz2dPathNode{LoadLE32(bytes),
                        {LoadReal(bytes + 4), LoadReal(bytes + 8)},
                        {LoadReal(bytes + 12), LoadReal(bytes + 16)},
                        LoadReal(bytes + 20)};
}

// Reads and checks one sub-path's header; `room` is what its chunk holds
// (the largest count when the caller consumed the chunk header).
bool qz2dPathStreamReadHeader(QvStream* stream, uint64_t room, PathHeader* header) {
    uint8_t bytes[qz2dPATHHEADER];
    if (QvStreamRead(stream, bytes, sizeof bytes) != sizeof bytes) {
        QVMESSAGE("Qz2dPath chunk ends inside its header\n");
        return false;
    }
    *header = PathHeader{LoadLE32(bytes), LoadLE32(bytes + 4), LoadLE32(bytes + 8),
                         LoadReal(bytes + 12)};
    const PathHeader& sPath = *header;
    if (sPath.version > FILE_LAST_SUPPORTED_VERSION || sPath.version < FILE_CURRENT_VERSION) {
        QVCHECKREPORT_(
            "sPath.version <= FILE_LAST_SUPPORTED_VERSION && sPath.version >= FILE_CURRENT_VERSION");
        QVMESSAGE("Qz2dPath Unsupported Version %d\n", static_cast<int>(sPath.version));
        return false;
    }
    // The product is taken in 64 bits because the count comes from the stream: at 24 bytes a node,
    // 178956971 nodes make 4294967304 bytes, which 32 bits would wrap to 8 and let through the
    // room test.
    const uint64_t nodeBytes = uint64_t{qz2dPATHNODEBYTES} * sPath.count;
    if (qz2dPATHHEADER + nodeBytes > room) {
        QVMESSAGE("Qz2dPath chunk of %" PRIu64 " bytes cannot hold %u nodes\n", room,
                  static_cast<unsigned>(sPath.count));
        return false;
    }
    // With room at UINT64_MAX the test above cannot fail, which leaves this one to bound the count
    // before the node array is allocated.
    return _qvStreamCanGive(stream, nodeBytes, "Qz2dPath nodes");
}

// Reads the nodes of one sub-path into an array of the engine's memory.
bool qz2dPathStreamRead_V0x01(QvStream* stream, const PathHeader& header, Qz2dPath* sub) {
    // Cleared before anything can fail, so a sub-path whose nodes do not arrive stays in the chain
    // as an empty one that can be destroyed.
    sub->segments = nullptr;
    sub->segmentCount = 0;
    sub->closed = (header.flags & kFlagClosed) != 0;
    sub->flat = (header.flags & kFlagFlat) != 0;
    sub->inset = header.inset;
    if (header.count == 0) return true;
    auto* nodes = static_cast<Qz2dPathNode*>(
        QvMalloc(sizeof(Qz2dPathNode) * header.count, qz2dHINTPATHLIST));
    if (nodes == nullptr) return false;
    uint8_t bytes[qz2dPATHNODEBYTES * kNodeBatch];
    for (uint32_t done = 0; done < header.count;) {
        // 150 nodes arrive as batches of 64, 64 and 22, so the stack buffer keeps its size
        // whatever the count.
        const uint32_t batch = std::min<uint32_t>(header.count - done, kNodeBatch);
        if (QvStreamRead(stream, bytes, batch * qz2dPATHNODEBYTES) != batch * qz2dPATHNODEBYTES) {
            QVMESSAGE("Qz2dPath chunk ends inside its nodes\n");
            QvFree(nodes);
            return false;
        }
        for (uint32_t i = 0; i < batch; ++i) nodes[done + i] = LoadNode(bytes + i * qz2dPATHNODEBYTES);
        done += batch;
    }
    sub->segments = nodes;
    sub->segmentCount = static_cast<int32_t>(header.count);
    return true;
}

void qz2dPathDestruct(Qz2dPath* sub) {
    if (sub->segments == nullptr) return;
    // A locked sub-path keeps its nodes in a list object, an unlocked one in a bare array, and
    // each has its own way of being freed. The count is left for the caller to reset.
    if (_qz2dPathIsLocked(sub))
        _qvSListDestroy(static_cast<QvSList*>(sub->segments));
    else
        _qvSListDestroyArray(sub->segments);
    sub->segments = nullptr;
}

}  // namespace

uint32_t Qz2dPathStreamGetSize(const Qz2dPath* path) {
    uint64_t size = 0;
    for (const Qz2dPath* sub = path; sub != nullptr; sub = sub->next)
        size += qz2dPATHCHUNKHEADER + qz2dPATHHEADER +
                uint64_t{qz2dPATHNODEBYTES} * static_cast<uint32_t>(_qz2dSubPathCount(sub));
    return static_cast<uint32_t>(size);
}

const Qz2dPath* Qz2dPathStreamWrite(const Qz2dPath* path, QvStream* stream) {
    QZ2DCHECK(path != nullptr, "path", nullptr);
    QZ2DCHECK(stream != nullptr, "stream", nullptr);
    // Each chunk's size counts itself and every sub-path after it.
    uint32_t remaining = Qz2dPathStreamGetSize(path);
    for (const Qz2dPath* sub = path; sub != nullptr; sub = sub->next) {
        // With sub-paths of 100, 60 and 40 bytes the sizes written are 200, 100 and 40, as each
        // step takes off its own share after noting the total.
        const uint32_t size = remaining;
        remaining -= qz2dPATHCHUNKHEADER + qz2dPATHHEADER +
                     qz2dPATHNODEBYTES * static_cast<uint32_t>(_qz2dSubPathCount(sub));
        if (_qvStreamWriteVersionedChunkHeader(stream, qz2dPATHCHUNK, size,
                                               qvLIBRARYCURRENTVERSION,
                                               qvLIBRARYBUILDNUMBER) == nullptr)
            return nullptr;
        const int32_t count = _qz2dSubPathCount(sub);
        uint8_t header[qz2dPATHHEADER];
        StoreLE32(header, FILE_CURRENT_VERSION);
        StoreLE32(header + 4, static_cast<uint32_t>(count));
        // A closed sub-path with another after it stores 1 + 4 = 5; the reader looks for a further
        // chunk only when the 4 is set.
        StoreLE32(header + 8, (sub->closed ? kFlagClosed : 0u) | (sub->flat ? kFlagFlat : 0u) |
                                  (sub->next != nullptr ? kFlagNext : 0u));
        StoreReal(header + 12, sub->inset);
        if (QvStreamWrite(stream, header, sizeof header) == nullptr) return nullptr;
        const Qz2dPathNode* nodes = _qz2dSubPathNodes(sub);
        uint8_t bytes[qz2dPATHNODEBYTES * kNodeBatch];
        for (int32_t done = 0; done < count;) {
            const int32_t batch = std::min(count - done, kNodeBatch);
            for (int32_t i = 0; i < batch; ++i)
                StoreNode(bytes + i * qz2dPATHNODEBYTES, nodes[done + i]);
            if (QvStreamWrite(stream, bytes, batch * qz2dPATHNODEBYTES) == nullptr) return nullptr;
            done += batch;
        }
    }
    return path;
}

// The caller has already consumed the first chunk header, so no length is known for it; later
// chunk headers are found here. On failure the path keeps what was read so far and remains the
// caller's to destroy.
Qz2dPath* _qz2dPathStreamReadTo(Qz2dPath* path, QvStream* stream) {
    QZ2DCHECK(path != nullptr, "path", nullptr);
    QZ2DCHECK(stream != nullptr, "stream", nullptr);
    PathHeader header;
    // Read before the path is emptied, so a bad first header leaves the old contents in place.
    if (!qz2dPathStreamReadHeader(stream, UINT64_MAX, &header)) return nullptr;
    // The chain is read in a loop: nesting comes from the data.
    Qz2dPathEmpty(path);
    qz2dPathDestruct(path);
    path->curr = path;
    Qz2dPath* sub = path;
    for (;;) {
        if (!qz2dPathStreamRead_V0x01(stream, header, sub)) return nullptr;
        sub->curr = path;
        if ((header.flags & kFlagNext) == 0) return path;
        uint32_t length = 0;
        if (!QvStreamFindChunk(stream, qz2dPATHCHUNK, &length, nullptr)) {
            QVMESSAGE("Qz2dPath chunk promises a further sub-path that is not there\n");
            return nullptr;
        }
        if (!qz2dPathStreamReadHeader(stream, length, &header)) return nullptr;
        Qz2dPath* next = Qz2dPathCreate();
        if (next == nullptr) return nullptr;
        // Node storage a new path may come with has to go before the reader puts its own array
        // there; the count is reset by hand as the destruct clears only the pointer.
        qz2dPathDestruct(next);
        next->segmentCount = 0;
        sub->next = next;
        sub = next;
    }
}

Qz2dPath* Qz2dPathStreamRead(QvStream* stream) {
    QZ2DCHECK(stream != nullptr, "stream", nullptr);
    Qz2dPath* path = Qz2dPathCreate();
    if (path == nullptr) return nullptr;
    if (_qz2dPathStreamReadTo(path, stream) == nullptr) {
        Qz2dPathDestroy(path);
        return nullptr;
    }
    return path;
}
