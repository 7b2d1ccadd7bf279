// The framework's lightmap extension: flags words on atomics, sectors and
// materials, their nested stream chunk and the lightmap pipelines' lifetime.
#include "framework/core/graphics/ltmap2.h"

#include <cstring>

#include "common/assert.h"
#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvstream.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpmaterial.h"
#include "vandre/world/qpworldsector.h"

// Keeps a 16-bit flags word in atomics, world sectors and materials, moves it through streams and
// ties it to two shared pipelines. Load and Store do the access to the word and treat a null
// object or a negative offset as nothing there, which lets the getters and setters run without the
// plug-in. The read hooks go through ReadFlags and the write hook through WriteFlags.
// QpLtMap2PluginAttach registers the hooks, and LtMap2_Open has to fill g_ltMap2 before an atomic
// or sector with flags is read, because its pipeline is taken from there.
const uint32_t g_QpLtMap2PluginID = 0xC42D;
const uint16_t g_LtMap2PluginVersion = 0;

namespace {

constexpr uint32_t kHeaderSize = 12;
// Two 16-bit values, the data version and then the flags. With the 12-byte header they make the 16
// bytes that SizeOf answers.
constexpr uint32_t kDataSize = 4;
constexpr char kBadData[] = "Failed reading LtMap2 plugin data: probably incorrect version";

struct LtMap2Module {
    QxPipeline* atomicPipeline = nullptr;
    QxPipeline* sectorPipeline = nullptr;
};
LtMap2Module g_ltMap2;

uint16_t* FlagsAt(const void* object, int32_t offset) {
    return reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(const_cast<void*>(object)) + offset);
}

uint16_t Load(const void* object, int32_t offset) {
    if (object == nullptr || offset < 0) return 0;
    uint16_t flags;
    // Copying bytes means the word needs no particular alignment inside the object.
    std::memcpy(&flags, FlagsAt(object, offset), sizeof flags);
    return flags;
}

void Store(void* object, int32_t offset, uint16_t flags) {
    if (object == nullptr || offset < 0) return;
    std::memcpy(FlagsAt(object, offset), &flags, sizeof flags);
}

void* Construct(void* object, int32_t offset, int32_t) {
    Store(object, offset, 0);
    return object;
}

void* Destruct(void* object, int32_t, int32_t) { return object; }

void* Copy(void* dst, const void* src, int32_t offset, int32_t) {
    // Load answers 0 for a null source, so the destination is then cleared and does not keep its
    // old flags.
    Store(dst, offset, Load(src, offset));
    return dst;
}

// Reads the nested chunk inside the sub-chunk of `length` bytes, consuming
// all of it. A sub-chunk without the nested chunk leaves the flags 0.
QvStream* ReadFlags(QvStream* stream, int32_t length, uint16_t* flags) {
    *flags = 0;
    // A negative length counts as 0. From here `rest` is the part of the sub-chunk not yet
    // consumed, and it must be lowered with each read for the final skip to land on the
    // sub-chunk's end.
    uint32_t rest = length > 0 ? static_cast<uint32_t>(length) : 0;
    // Fewer than 12 bytes cannot hold a header, and reading one would run into the data after the
    // sub-chunk. Such bytes are skipped and the flags stay 0.
    if (rest < kHeaderSize) return rest == 0 ? stream : QvStreamSkip(stream, rest);
    uint32_t type = 0, size = 0;
    if (!_qvStreamReadChunkHeader(stream, &type, &size, nullptr, nullptr)) return nullptr;
    rest -= kHeaderSize;
    if (type == g_QpLtMap2PluginID) {
        uint8_t data[kDataSize];
        // Both sizes are checked because the nested header states its own: it may claim 4 bytes
        // where the sub-chunk has 2 left.
        if (size < kDataSize || rest < kDataSize) {
            ZU_WARNING(false, "%s (chunk 0x%X of %u bytes)", kBadData, g_QpLtMap2PluginID, size);
        } else {
            if (QvStreamRead(stream, data, kDataSize) != kDataSize) return nullptr;
            rest -= kDataSize;
            const uint16_t version = LoadLE16(data);
            ZU_WARNING(version == g_LtMap2PluginVersion, "%s (chunk 0x%X, data version %u)", kBadData,
                       g_QpLtMap2PluginID, version);
            *flags = LoadLE16(data + 2);
        }
    }
    // With a length of 20, the header takes 12 bytes and the data 4, and the last 4 are skipped
    // here. The contents of a nested chunk of another type are passed over in the same way.
    return rest == 0 ? stream : QvStreamSkip(stream, rest);
}

QvStream* WriteFlags(QvStream* stream, uint16_t flags) {
    // Has to agree with SizeOf, which answers 0 for the same objects; otherwise the announced size
    // would differ from the bytes written.
    if (flags == 0) return stream;
    if (_qvStreamWriteVersionedChunkHeader(stream, g_QpLtMap2PluginID, kDataSize, qvLIBRARYCURRENTVERSION,
                                           qvLIBRARYBUILDNUMBER) == nullptr)
        return nullptr;
    uint8_t data[kDataSize];
    StoreLE16(data, g_LtMap2PluginVersion);
    StoreLE16(data + 2, flags);
    return QvStreamWrite(stream, data, kDataSize);
}

int32_t SizeOf(const void* object, int32_t offset, int32_t) {
    return Load(object, offset) != 0 ? static_cast<int32_t>(LTMAP2_CHUNK_SIZE) : 0;
}

QvStream* Write(QvStream* stream, int32_t, const void* object, int32_t offset, int32_t) {
    return WriteFlags(stream, Load(object, offset));
}

QvStream* LtMap2_Atomic_Read(QvStream* stream, int32_t length, void* object, int32_t offset, int32_t) {
    uint16_t flags = 0;
    if (ReadFlags(stream, length, &flags) == nullptr) return nullptr;
    Store(object, offset, flags);
    // This hook derives the pipeline from the flags, so it is set as part of the read. Flags of 0
    // leave the atomic's present pipeline in place.
    if (flags != 0) QpAtomicSetPipeline(static_cast<QpAtomic*>(object), TOVU::QpShaderGetLightmapAtomicPipeline());
    return stream;
}

QvStream* LtMap2_Sector_Read(QvStream* stream, int32_t length, void* object, int32_t offset, int32_t) {
    uint16_t flags = 0;
    if (ReadFlags(stream, length, &flags) == nullptr) return nullptr;
    Store(object, offset, flags);
    if (flags != 0)
        QpWorldSectorSetPipeline(static_cast<QpWorldSector*>(object), TOVU::QpShaderGetLightmapSectorPipeline());
    return stream;
}

QvStream* LtMap2_Material_Read(QvStream* stream, int32_t length, void* object, int32_t offset, int32_t) {
    uint16_t flags = 0;
    if (ReadFlags(stream, length, &flags) == nullptr) return nullptr;
    // Storing is enough for a material: its flags are looked up while drawing, to choose the
    // texture operations.
    Store(object, offset, flags);
    return stream;
}

}  // namespace

namespace TOVU {

bool QpLtMap2PluginAttach() {
    const int32_t size = static_cast<int32_t>(sizeof(uint16_t));
    if (QvEngineRegisterPlugin(0, g_QpLtMap2PluginID, LtMap2_Open, LtMap2_Close) < 0) {
        ZU_WARNING(false, "QvEngineRegisterPlugin(0, g_QpLtMap2PluginID, LtMap2_Open, LtMap2_Close) >= 0");
        return false;
    }
    if (QpAtomicRegisterPlugin(size, g_QpLtMap2PluginID, Construct, Destruct, Copy) < 0 ||
        QpWorldSectorRegisterPlugin(size, g_QpLtMap2PluginID, Construct, Destruct, Copy) < 0 ||
        QpMaterialRegisterPlugin(size, g_QpLtMap2PluginID, Construct, Destruct, Copy) < 0)
        return false;
    // A stream registration extends a plug-in already registered on that object type, so these
    // three calls follow the block above.
    if (QpAtomicRegisterPluginStream(g_QpLtMap2PluginID, LtMap2_Atomic_Read, Write, SizeOf) < 0) {
        ZU_WARNING(false, "QpAtomicRegisterPluginStream( g_QpLtMap2PluginID, LtMap2_Atomic_Read, "
                          "LtMap2_Atomic_Write, LtMap2_Atomic_GetSize) >= 0");
        return false;
    }
    if (QpWorldSectorRegisterPluginStream(g_QpLtMap2PluginID, LtMap2_Sector_Read, Write, SizeOf) < 0) {
        ZU_WARNING(false, "QpWorldSectorRegisterPluginStream( g_QpLtMap2PluginID, LtMap2_Sector_Read, "
                          "LtMap2_Sector_Write, LtMap2_Sector_GetSize) >= 0");
        return false;
    }
    if (QpMaterialRegisterPluginStream(g_QpLtMap2PluginID, LtMap2_Material_Read, Write, SizeOf) < 0) {
        ZU_WARNING(false, "QpMaterialRegisterPluginStream( g_QpLtMap2PluginID, LtMap2_Material_Read, "
                          "LtMap2_Material_Write, LtMap2_Material_GetSize) >= 0");
        return false;
    }
    return true;
}

QxPipeline* QpShaderGetLightmapAtomicPipeline() { return g_ltMap2.atomicPipeline; }
QxPipeline* QpShaderGetLightmapSectorPipeline() { return g_ltMap2.sectorPipeline; }

}  // namespace TOVU

// The pipelines are made at every open, so the close destroys them: kept,
// each reopen would leave the previous pair behind.
void* LtMap2_Open(void* instance, int32_t, int32_t) {
    // 1 asks for the atomic pipeline and -1 for the sector one. A failed creation leaves null in
    // the module, and the instance is still answered.
    g_ltMap2.atomicPipeline = CreateLightmapPipeline(1);
    g_ltMap2.sectorPipeline = CreateLightmapPipeline(-1);
    return instance;
}

void* LtMap2_Close(void* instance, int32_t, int32_t) {
    if (g_ltMap2.atomicPipeline != nullptr) _qxPipelineDestroy(g_ltMap2.atomicPipeline);
    if (g_ltMap2.sectorPipeline != nullptr) _qxPipelineDestroy(g_ltMap2.sectorPipeline);
    // Resetting to null makes the pipeline getters answer null after the close, and keeps a second
    // close from destroying the same pipelines again.
    g_ltMap2 = LtMap2Module{};
    return instance;
}

uint16_t QpLtMap2AtomicGetFlags(const QpAtomic* atomic) {
    return Load(atomic, QpAtomicGetPluginOffset(g_QpLtMap2PluginID));
}
void QpLtMap2AtomicSetFlags(QpAtomic* atomic, uint16_t flags) {
    Store(atomic, QpAtomicGetPluginOffset(g_QpLtMap2PluginID), flags);
}
uint16_t QpLtMap2WorldSectorGetFlags(const QpWorldSector* sector) {
    return Load(sector, QpWorldSectorGetPluginOffset(g_QpLtMap2PluginID));
}
void QpLtMap2WorldSectorSetFlags(QpWorldSector* sector, uint16_t flags) {
    Store(sector, QpWorldSectorGetPluginOffset(g_QpLtMap2PluginID), flags);
}
uint16_t QpLtMap2MaterialGetFlags(const QpMaterial* material) {
    return Load(material, QpMaterialGetPluginOffset(g_QpLtMap2PluginID));
}
// The offset must be the one for materials: atomics and sectors are registered separately, so
// theirs may differ.
uint16_t QpLtMap2MaterialFlagsAt(const QpMaterial* material, int32_t offset) { return Load(material, offset); }
void QpLtMap2MaterialSetFlags(QpMaterial* material, uint16_t flags) {
    Store(material, QpMaterialGetPluginOffset(g_QpLtMap2PluginID), flags);
}
