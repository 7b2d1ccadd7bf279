// The vertex-format plug-in: extensions, stream form and the shader per descriptor.
#include "vandre/world/pipe/p2/xbox/qpxbvtxfmtplugin.h"

#include <cstring>

#include "platform/gfx/d3d.h"
#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvstream.h"
#include "vandre/world/pipe/p2/xbox/qxxbinstance.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpworld.h"
#include "vandre/world/qpworldsector.h"

namespace gfx = platform::gfx;

namespace {

// Shared state behind the descriptors and their shaders. Attach sets the two offsets, which stay
// -1 until then, and the setters and getters test them before touching an object. The first Open
// makes the array and the last Close frees it. In between, QxXboxGetVertexFormatShader fills it,
// keeping count entries in ascending descriptor order out of capacity, since the lookup is a
// binary search. The stream readers store a descriptor and then go through the same lookup to give
// existing mesh records their handles.
struct VertexFormatModule {
    int32_t geometryOffset = -1;
    int32_t worldOffset = -1;
    QpXboxVertexFormatEntry* array = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};

VertexFormatModule module;

constexpr uint32_t descriptorBytes = 4;
// Stream, up to 8 registers, end.
constexpr int32_t maxDeclarationTokens = 16;

// The offset counts bytes from the start of the object and belongs to one kind of object:
// geometryOffset goes with a QpGeometry, worldOffset with a QpWorld.
QpXboxVtxFmtDesc* DescriptorOf(void* object, int32_t offset) {
    return reinterpret_cast<QpXboxVtxFmtDesc*>(static_cast<uint8_t*>(object) + offset);
}

uint32_t RegisterToken(uint32_t type, uint32_t reg) {
    return gfx::D3DVSD_REG_TOKEN | (type << 16) | reg;
}

// Device data types of 3- and 2-element components, by compression type.
constexpr uint32_t vectorTypes[qpCOMPTYPEMAX] = {0, gfx::D3DVSDT_PBYTE3, gfx::D3DVSDT_SHORT3,
                                                 gfx::D3DVSDT_NORMSHORT3, gfx::D3DVSDT_NORMPACKED3,
                                                 gfx::D3DVSDT_FLOAT3};
// A packed set uses the three-element type because a packed component is one whole 32-bit word
// however many elements are meant.
constexpr uint32_t texCoordTypes[qpCOMPTYPEMAX] = {0, gfx::D3DVSDT_PBYTE2, gfx::D3DVSDT_SHORT2,
                                                   gfx::D3DVSDT_NORMSHORT2, gfx::D3DVSDT_NORMPACKED3,
                                                   gfx::D3DVSDT_FLOAT2};
// Registers by which the fixed-function pipeline tells the components apart; texture-coordinate
// sets start at D3DVSDE_TEXCOORD0. Changing a number here binds the data to another input.
constexpr uint32_t positionRegister = 0;
constexpr uint32_t normalRegister = 2;
constexpr uint32_t diffuseRegister = 3;

// A stored descriptor indexes tables: every type known, a position, a
// binormal-tangent set within the four. Zero is an object never given one.
bool DescriptorIsValid(QpXboxVtxFmtDesc desc) {
    // This has to come before the position test, which would refuse a zero word for having no
    // position type.
    if (desc == 0) return true;
    if (QpXboxVtxFmtGetPosition(desc) == qpCOMPTYPENONE) return false;
    if (QpXboxVtxFmtGetPosition(desc) >= qpCOMPTYPEMAX) return false;
    if (QpXboxVtxFmtGetNormal(desc) >= qpCOMPTYPEMAX) return false;
    for (int32_t set = 0; set < qpXBMAXTEXCOORDSETS; ++set)
        if (QpXboxVtxFmtGetTexCoord(desc, set) >= qpCOMPTYPEMAX) return false;
    // The field is three bits wide and could hold 5 to 7, but it stores 1 + set, so 4 (set 3) is
    // the highest value that names a set.
    return QpXboxVtxFmtGetBinormalTangent(desc) <= qpXBMAXTEXCOORDSETS;
}

bool CreateArray() {
    // An array that already exists is kept with its shaders, so a repeated call changes nothing.
    if (module.array != nullptr) return true;
    module.array = static_cast<QpXboxVertexFormatEntry*>(
        QvMalloc(sizeof(QpXboxVertexFormatEntry) * qpXBVTXFMTARRAYSTEP, 0));
    if (module.array == nullptr) return false;
    std::memset(module.array, 0, sizeof(QpXboxVertexFormatEntry) * qpXBVTXFMTARRAYSTEP);
    module.capacity = qpXBVTXFMTARRAYSTEP;
    module.count = 0;
    return true;
}

void DestroyArray() {
    if (module.array == nullptr) return;
    // An entry has handle 0 when the device could not make its shader, so there is nothing to
    // delete for it.
    for (int32_t i = 0; i < module.count; ++i)
        if (module.array[i].handle != 0) gfx::D3DDevice_DeleteVertexShader(module.array[i].handle);
    QvFree(module.array);
    module.array = nullptr;
    module.count = 0;
    module.capacity = 0;
}

bool GrowArray() {
    // Capacity grows by a fixed step, 128 to 256 to 384. The old array is freed only after its
    // entries are copied, so when the allocation fails the module still has its full, sorted array
    // and the old capacity.
    const int32_t capacity = module.capacity + qpXBVTXFMTARRAYSTEP;
    auto* grown = static_cast<QpXboxVertexFormatEntry*>(
        QvMalloc(sizeof(QpXboxVertexFormatEntry) * static_cast<uint64_t>(capacity), 0));
    if (grown == nullptr) return false;
    std::memset(grown, 0, sizeof(QpXboxVertexFormatEntry) * static_cast<uint64_t>(capacity));
    std::memcpy(grown, module.array, sizeof(QpXboxVertexFormatEntry) * static_cast<uint64_t>(module.count));
    QvFree(module.array);
    module.array = grown;
    module.capacity = capacity;
    return true;
}

void* Open(void* instance, int32_t, int32_t) {
    // Only the first open makes the array; later ones just raise the count. On failure the count
    // is taken back, so that a later open tries again as the first one.
    if (_QpVtxFmtModule.numInstances++ == 0 && !CreateArray()) {
        --_QpVtxFmtModule.numInstances;
        return nullptr;
    }
    return instance;
}

void* Close(void* instance, int32_t, int32_t) {
    QVCHECK(_QpVtxFmtModule.numInstances > 0, instance);
    // The last close deletes the shaders too, so handles still held in mesh records are dead from
    // here on. The offsets stay, since they belong to the registration and not to an open.
    if (--_QpVtxFmtModule.numInstances == 0) DestroyArray();
    return instance;
}

// Serves as both constructor and destructor: the extension is a plain word that owns nothing, and
// zero marks it as never set.
void* Construct(void* object, int32_t offset, int32_t) {
    *DescriptorOf(object, offset) = 0;
    return object;
}

void* Copy(void* destination, const void* source, int32_t offset, int32_t) {
    // Copies the descriptor only. A copied object finds the same shader through the shared array,
    // so no handle has to be duplicated.
    std::memcpy(static_cast<uint8_t*>(destination) + offset,
                static_cast<const uint8_t*>(source) + offset, descriptorBytes);
    return destination;
}

int32_t Size(const void*, int32_t, int32_t) { return static_cast<int32_t>(descriptorBytes); }

QvStream* Write(QvStream* stream, int32_t, const void* object, int32_t offset, int32_t) {
    uint8_t bytes[descriptorBytes];
    uint32_t desc = 0;
    std::memcpy(&desc, static_cast<const uint8_t*>(object) + offset, sizeof desc);
    // The word goes through StoreLE32 so that the stream holds the same bytes on a host of either
    // byte order; LoadLE32 in ReadDescriptor is its counterpart.
    StoreLE32(bytes, desc);
    return QvStreamWrite(stream, bytes, descriptorBytes);
}

// Reads and checks the descriptor; the object keeps its own on failure.
bool ReadDescriptor(QvStream* stream, int32_t length, [[maybe_unused]] const char* owner,
                    QpXboxVtxFmtDesc* out) {
    uint8_t bytes[descriptorBytes];
    // The size is cast to signed so that a negative length counts as too short rather than turning
    // into a huge unsigned number. A short length is refused before anything is read.
    if (length < static_cast<int32_t>(descriptorBytes) ||
        QvStreamRead(stream, bytes, descriptorBytes) != descriptorBytes) {
        QVMESSAGE("%s vertex format: the chunk holds fewer than 4 bytes", owner);
        QVERROR(qpWORLDERRORID, E_QV_READ);
        return false;
    }
    const QpXboxVtxFmtDesc desc = LoadLE32(bytes);
    // The check comes before the store because the type fields later index vectorTypes and
    // texCoordTypes.
    if (!DescriptorIsValid(desc)) {
        QVMESSAGE("%s vertex format: descriptor 0x%08X names an unknown layout", owner, desc);
        QVERROR(qpWORLDERRORID, E_QV_READ);
        return false;
    }
    *out = desc;
    return true;
}

void FixBlock(QvResEntry* entry, QpXboxVtxFmtDesc desc) {
    // An object without an instanced block just keeps its descriptor; its meshes get their shader
    // when _qpXboxDefaultInstance first fills the buffer.
    if (entry == nullptr) return;
    QxXboxInstancedHeader* header = QxXboxInstancedHeaderOf(entry);
    // Handles are made by the device at run time and the stream carries the descriptor alone, so
    // the handle is looked up here, once for all meshes of the block.
    const uint32_t shader = QxXboxGetVertexFormatShader(desc);
    for (QxXboxInstancedMesh* mesh = header->begin; mesh != header->end; ++mesh)
        mesh->vertexShader = shader;
}

QvStream* GeometryRead(QvStream* stream, int32_t length, void* object, int32_t offset, int32_t) {
    if (!ReadDescriptor(stream, length, "Geometry", DescriptorOf(object, offset))) return nullptr;
    QpGeometry* geometry = static_cast<QpGeometry*>(object);
    FixBlock(geometry->repEntry, *DescriptorOf(object, offset));
    return stream;
}

QpWorldSector* FixSector(QpWorldSector* sector, void* data) {
    return _qxXboxVtxFmtWorldSectorFixVertexShader(sector, *static_cast<const QpXboxVtxFmtDesc*>(data));
}

QvStream* WorldRead(QvStream* stream, int32_t length, void* object, int32_t offset, int32_t) {
    QpXboxVtxFmtDesc* desc = DescriptorOf(object, offset);
    if (!ReadDescriptor(stream, length, "World", desc)) return nullptr;
    // A world's sectors have no descriptor of their own, so each sector's block is given the
    // shader of the world's. The pointer passed on refers to the word inside the world, which
    // outlives the walk.
    QpWorldForAllWorldSectors(static_cast<QpWorld*>(object), FixSector, desc);
    return stream;
}

// The rules shared by geometry and worlds: what the object has no data for
// becomes none.
void SetByFlags(QpXboxVtxFmtDesc* target, QpXboxVtxFmtDesc desc, uint32_t flags, int32_t numSets) {
    QVASSERT(QpXboxVtxFmtGetPosition(desc) != qpCOMPTYPENONE);
    // The result starts with the position and binormal-tangent fields as given; the rest is added
    // below as the flags allow, and reserved bits are never carried over. For example 0x545 (float
    // position, packed normal, float set 0) on an object with one textured set but no normals is
    // stored as 0x505.
    QpXboxVtxFmtDesc result = desc & ((qpXBVTXFMTTYPEMASK << qpXBVTXFMTPOSSHIFT) |
                                      (qpXBVTXFMTBNTMASK << qpXBVTXFMTBNTSHIFT));
    if (flags & qpGEOMETRYNORMALS) {
        QVASSERT(QpXboxVtxFmtGetNormal(desc) != qpCOMPTYPENONE);
        result |= desc & (qpXBVTXFMTTYPEMASK << qpXBVTXFMTNORMSHIFT);
    } else {
        QVASSERT(QpXboxVtxFmtGetNormal(desc) == qpCOMPTYPENONE);
    }
    // Without a textured flag the set count is ignored and all four set types end as none.
    const int32_t sets = (flags & (qpGEOMETRYTEXTURED | qpWORLDTEXTURED2)) ? numSets : 0;
    for (int32_t set = 0; set < qpXBMAXTEXCOORDSETS; ++set) {
        const uint32_t type = static_cast<uint32_t>(QpXboxVtxFmtGetTexCoord(desc, set));
        if (set < sets) {
            QVASSERT(type != qpCOMPTYPENONE);
            result |= type << (qpXBVTXFMTTEXCOORDSHIFT + 4 * set);
        } else {
            QVASSERT(type == qpCOMPTYPENONE);
        }
    }
    const bool prelit = (flags & qpGEOMETRYPRELIT) != 0;
    QVASSERT(QpXboxVtxFmtGetPreLight(desc) == prelit);
    // The pre-lit bit follows the object's flags and not the descriptor passed in, unlike the
    // normal and set types, whose values come from the descriptor.
    if (prelit) result |= 1u << qpXBVTXFMTPRELITSHIFT;
    *target = result;
}

}  // namespace

bool _qpXboxVtxFmtPluginAttach() {
    // The engine registration asks for no storage of its own; it is there for Open and Close,
    // which bound the life of the shader array.
    if (QvEngineRegisterPlugin(0, qpXBVTXFMTPLUGINID, Open, Close) < 0) return false;
    module.geometryOffset = QpGeometryRegisterPlugin(descriptorBytes, qpXBVTXFMTPLUGINID, Construct,
                                                     Construct, Copy);
    if (module.geometryOffset < 0) return false;
    [[maybe_unused]] int32_t success =
        QpGeometryRegisterPluginStream(qpXBVTXFMTPLUGINID, GeometryRead, Write, Size);
    QVASSERT(0 < success);
    module.worldOffset = QpWorldRegisterPlugin(descriptorBytes, qpXBVTXFMTPLUGINID, Construct,
                                               Construct, Copy);
    // A failure here leaves the engine and geometry registrations made above in place; nothing is
    // rolled back.
    if (module.worldOffset < 0) return false;
    success = QpWorldRegisterPluginStream(qpXBVTXFMTPLUGINID, WorldRead, Write, Size);
    QVASSERT(0 < success);
    return true;
}

void QpXboxGeometrySetVtxFmt(QpGeometry* geometry, QpXboxVtxFmtDesc desc) {
    QVASSERT(_QpVtxFmtModule.numInstances > 0);
    QVCHECK(geometry != NULL && module.geometryOffset > 0);
    // Only the descriptor word changes. Mesh records and a vertex buffer already made keep their
    // shader and layout, and _qpXboxDefaultInstance refuses to refill a buffer whose stride no
    // longer matches.
    SetByFlags(DescriptorOf(geometry, module.geometryOffset), desc, geometry->flags,
               geometry->numTexCoordSets);
}

QpXboxVtxFmtDesc* QpXboxGeometryGetVtxFmt(QpGeometry* geometry) {
    QVASSERT(_QpVtxFmtModule.numInstances > 0);
    QVCHECK(geometry != NULL && module.geometryOffset > 0, nullptr);
    // The pointer leads into the object itself, so a write through it skips the rules of
    // SetByFlags. It is valid no longer than the geometry is.
    return DescriptorOf(geometry, module.geometryOffset);
}

void QpXboxWorldSetVtxFmt(QpWorld* world, QpXboxVtxFmtDesc desc) {
    QVASSERT(_QpVtxFmtModule.numInstances > 0);
    QVCHECK(world != NULL && module.worldOffset > 0);
    SetByFlags(DescriptorOf(world, module.worldOffset), desc, world->flags, world->numTexCoordSets);
}

QpXboxVtxFmtDesc* QpXboxWorldGetVtxFmt(QpWorld* world) {
    QVASSERT(_QpVtxFmtModule.numInstances > 0);
    QVCHECK(world != NULL && module.worldOffset > 0, nullptr);
    return DescriptorOf(world, module.worldOffset);
}

// A lower-bound search: entries before low are smaller than desc and entries from high on are not.
// It relies on ascending order without duplicates, and a count of 0 answers -1.
int32_t BinaryFindVertexFormat(QpXboxVtxFmtDesc desc, const QpXboxVertexFormatEntry* array,
                               int32_t count) {
    int32_t low = 0;
    int32_t high = count;
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (array[middle].desc < desc)
            low = middle + 1;
        else
            high = middle;
    }
    if (low < count && array[low].desc == desc) return low;
    // The extra 1 keeps insertion at the front (-1) distinct from a match at index 0. With 0x10
    // and 0x30 stored, 0x20 ends at low = 1 and answers -2.
    return -(low + 1);
}

// Tokens follow the byte order of a vertex, because each component is taken to start where the
// last one ended. The order must therefore match _qpXboxDefaultInstance: position, normal, colour,
// sets, pair. Descriptor 0x545 gives five tokens: stream, FLOAT3, NORMPACKED3, FLOAT2, end. The
// longest declaration has 11, within the 16 the caller provides.
int32_t _qvXboxVertexFormatDeclaration(QpXboxVtxFmtDesc desc, uint32_t* tokens) {
    int32_t n = 0;
    tokens[n++] = gfx::D3DVSD_STREAM_TOKEN | 0;
    const int32_t pos = QpXboxVtxFmtGetPosition(desc);
    const int32_t norm = QpXboxVtxFmtGetNormal(desc);
    if (pos < qpCOMPTYPEMAX) tokens[n++] = RegisterToken(vectorTypes[pos], positionRegister);
    if (norm != qpCOMPTYPENONE && norm < qpCOMPTYPEMAX)
        tokens[n++] = RegisterToken(vectorTypes[norm], normalRegister);
    if (QpXboxVtxFmtGetPreLight(desc)) tokens[n++] = RegisterToken(gfx::D3DVSDT_D3DCOLOR, diffuseRegister);
    uint32_t sets = 0;
    for (int32_t set = 0; set < qpXBMAXTEXCOORDSETS; ++set) {
        const int32_t type = QpXboxVtxFmtGetTexCoord(desc, set);
        // Stops at the first set of type none, as the stride and the filling do; going on past a
        // gap would declare bytes that the vertex does not have.
        if (type == qpCOMPTYPENONE || type >= qpCOMPTYPEMAX) break;
        tokens[n++] = RegisterToken(texCoordTypes[type], gfx::D3DVSDE_TEXCOORD0 + sets++);
    }
    if (QpXboxVtxFmtGetBinormalTangent(desc) != 0) {
        // The pair takes the two texture-coordinate registers after the last set, T first and then
        // B. With one set these are D3DVSDE_TEXCOORD0 + 1 and + 2.
        tokens[n++] = RegisterToken(gfx::D3DVSDT_NORMPACKED3, gfx::D3DVSDE_TEXCOORD0 + sets);
        tokens[n++] = RegisterToken(gfx::D3DVSDT_NORMPACKED3, gfx::D3DVSDE_TEXCOORD0 + sets + 1);
    }
    tokens[n++] = gfx::D3DVSD_END_TOKEN;
    return n;
}

uint32_t QxXboxGetVertexFormatShader(QpXboxVtxFmtDesc desc) {
    // No array means the module is not open, and 0 is the answer for no shader.
    if (module.array == nullptr) return 0;
    const int32_t found = BinaryFindVertexFormat(desc, module.array, module.count);
    if (found >= 0) {
        QVASSERT(module.array[found].desc == desc);
        return module.array[found].handle;
    }
    if (module.count == module.capacity && !GrowArray()) return 0;
    // Undoes the encoding of the search: -2 gives index 1. The index is still right after
    // GrowArray, which keeps the order, whereas a pointer into the old array would not be.
    const int32_t index = -(found + 1);
    std::memmove(module.array + index + 1, module.array + index,
                 sizeof(QpXboxVertexFormatEntry) * static_cast<uint64_t>(module.count - index));
    // The entry goes in before the shader is made. If the device then fails, it stays with handle
    // 0, and later requests for this descriptor answer 0 without asking the device again.
    module.array[index] = {desc, 0};
    ++module.count;

    uint32_t tokens[maxDeclarationTokens];
    _qvXboxVertexFormatDeclaration(desc, tokens);
    uint32_t handle = 0;
    if (gfx::D3DDevice_CreateVertexShader(tokens, nullptr, &handle, 0) != gfx::D3D_OK) {
        QVASSERT(0 && "D3DDevice_CreateVertexShader failed!");
        return 0;
    }
    module.array[index].handle = handle;
    return handle;
}

// The pointer is good only until the array next grows or the last Close frees it, and a new
// descriptor shifts the entries behind it.
const QpXboxVertexFormatEntry* _qvXboxVertexFormatGetArray(int32_t* count, int32_t* capacity) {
    if (count != nullptr) *count = module.count;
    if (capacity != nullptr) *capacity = module.capacity;
    return module.array;
}

QpWorldSector* _qxXboxVtxFmtWorldSectorFixVertexShader(QpWorldSector* sector, QpXboxVtxFmtDesc desc) {
    QVCHECK(sector != NULL, nullptr);
    FixBlock(sector->repEntry, desc);
    return sector;
}
