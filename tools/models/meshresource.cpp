// "TOVU_MESH" resource bytes from a clump.
#include "tools/models/meshresource.h"

#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvchunkgroup.h"
#include "vandre/src/qvstream.h"
#include "vandre/world/qpclump.h"

// The clump is written to a growing memory stream, and the close fills in the block that is copied
// out and freed here. Failures only clear the written flag, so the stream is still closed and the
// block still freed.
std::vector<uint8_t> models::MeshResourceBytes(QpClump* clump, const char* groupName) {
    QvMemoryBlock none = {nullptr, 0};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMWRITE, &none);
    if (stream == nullptr) return {};
    QvChunkGroup* group = nullptr;
    bool written = true;
    if (groupName != nullptr) {
        group = QvChunkGroupCreate();
        written = group != nullptr && QvChunkGroupSetName(group, groupName) != nullptr &&
                  QvChunkGroupBeginStreamWrite(group, stream) != nullptr;
    }
    written = written && QpClumpStreamWrite(clump, stream) != nullptr;
    // The group is destroyed on failure too, but its end is written only after the clump went
    // through.
    if (group != nullptr) {
        written = written && QvChunkGroupEndStreamWrite(group, stream) != nullptr;
        QvChunkGroupDestroy(group);
    }
    QvMemoryBlock block = {nullptr, 0};
    QvStreamClose(stream, &block);
    std::vector<uint8_t> bytes;
    if (written) bytes.assign(block.base, block.base + block.size);
    QvFree(block.base);
    return bytes;
}
