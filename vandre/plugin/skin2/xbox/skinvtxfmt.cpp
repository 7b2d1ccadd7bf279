// The skin pipelines' vertex-format cache: declarations per skinned vertex
// format key and their sorted array of device vertex shaders.
#include <cstring>

#include "platform/gfx/d3d.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/plugin/skin2/xbox/qpskinxbox.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qvmemory.h"

namespace gfx = platform::gfx;

namespace {

constexpr uint32_t kArrayHint = qvMEMHINTENGINE | qvMEMHINTRESIZE | qpSKINPLUGINID;

// Entries 0 to count - 1 are sorted by key without duplicates, which the binary search depends on.
// Each entry owns one device vertex shader handle until the cache is destroyed.
struct VertexFormatCache {
    QpSkinXboxVertexFormatEntry* array = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    bool inited = false;  // _qpSkinXboxVertexFormatArrayInited
};
VertexFormatCache _qpXboxSkinVertexFormatArray;

// Compression type 1 to 5 -> device data type; 0 for none or unknown.
uint32_t VectorType(uint32_t type) {
    static const uint32_t types[] = {0, gfx::D3DVSDT_PBYTE3, gfx::D3DVSDT_SHORT3, gfx::D3DVSDT_NORMSHORT3,
                                     gfx::D3DVSDT_NORMPACKED3, gfx::D3DVSDT_FLOAT3};
    return type < 6 ? types[type] : 0;
}

// Type 4 uses the same three-component packed format as the vectors; the other types have two
// components.
uint32_t TexCoordType(uint32_t type) {
    static const uint32_t types[] = {0, gfx::D3DVSDT_PBYTE2, gfx::D3DVSDT_SHORT2, gfx::D3DVSDT_NORMSHORT2,
                                     gfx::D3DVSDT_NORMPACKED3, gfx::D3DVSDT_FLOAT2};
    return type < 6 ? types[type] : 0;
}

uint32_t Register(uint32_t type, uint32_t reg) { return gfx::D3DVSD_REG_TOKEN | type << 16 | reg; }

// The index of an equal key, or -(insertion point + 1).
int32_t SkinBinaryFindVertexFormat(uint32_t key) {
    return FindSortedKey(_qpXboxSkinVertexFormatArray.array, _qpXboxSkinVertexFormatArray.count, key);
}

// Adds a fixed number of entries to the capacity. The cache changes only after the allocation has
// succeeded, so a failure leaves array, count and capacity as they were.
bool Grow() {
    VertexFormatCache& c = _qpXboxSkinVertexFormatArray;
    const int32_t capacity = c.capacity + qpSKINXBOXVERTEXFORMATGROWTH;
    const uint32_t bytes = uint32_t(capacity) * uint32_t(sizeof(QpSkinXboxVertexFormatEntry));
    auto* grown = static_cast<QpSkinXboxVertexFormatEntry*>(c.array != nullptr ? QvResize(c.array, bytes, kArrayHint)
                                                                               : QvMalloc(bytes, kArrayHint));
    if (grown == nullptr) return false;
    c.array = grown;
    c.capacity = capacity;
    return true;
}

}  // namespace

// Key bits 0-3 and 4-7 type registers 0 and 3, bits 8-23 hold four coordinate set types, bit 24
// the colour, bits 25-30 the weight count k and bit 31 registers 10 and 9. Key 0x05000155 gives
// nine tokens: stream 0, registers 0, 3, 4 and 5, stream 1, registers 1 and 2 (k = 2), end. The
// buffer must hold 14 tokens, the longest case.
uint32_t _qpSkinXboxVertexFormatDeclaration(uint32_t key, uint32_t* tokens) {
    uint32_t n = 0;
    tokens[n++] = gfx::D3DVSD_STREAM_TOKEN | 0;
    if (const uint32_t type = VectorType(key & 0xF)) tokens[n++] = Register(type, 0);
    if (const uint32_t type = VectorType(key >> 4 & 0xF)) tokens[n++] = Register(type, 3);
    const uint32_t byte3 = key >> 24;
    if (byte3 & 0x1) tokens[n++] = Register(gfx::D3DVSDT_D3DCOLOR, 4);
    for (uint32_t set = 0; set < 4; ++set) {
        const uint32_t type = TexCoordType(key >> (8 + 4 * set) & 0xF);
        // Sets must be contiguous: the first absent one ends the list, so a type given for set 2
        // is ignored when set 1 has none.
        if (type == 0) break;
        tokens[n++] = Register(type, 5 + set);
    }
    if (byte3 & 0x80) {
        tokens[n++] = Register(gfx::D3DVSDT_NORMPACKED3, 10);
        tokens[n++] = Register(gfx::D3DVSDT_NORMPACKED3, 9);
    }
    const uint32_t k = byte3 >> 1 & 0x3F;
    // Weights and indices come from a second stream. With k of 0 or above 4 that stream is not
    // declared at all.
    if (k >= 1 && k <= 4) {
        tokens[n++] = gfx::D3DVSD_STREAM_TOKEN | 1;
        tokens[n++] = Register(0x04 | k << 4, 1);  // k normalised bytes
        tokens[n++] = Register(0x05 | k << 4, 2);  // k shorts
    }
    tokens[n++] = gfx::D3DVSD_END_TOKEN;
    return n;
}

bool _qpSkinXboxVertexFormatCreate() {
    VertexFormatCache& c = _qpXboxSkinVertexFormatArray;
    if (c.inited) return true;
    c = VertexFormatCache{};
    if (!Grow()) return false;
    c.inited = true;
    return true;
}

// Also works on a cache that was never created, since count is then 0 and the array null. The
// reset clears inited, so lookups return 0 until the next create.
void _qpSkinXboxVertexFormatDestroy() {
    VertexFormatCache& c = _qpXboxSkinVertexFormatArray;
    for (int32_t i = 0; i < c.count; ++i)
        if (c.array[i].handle != 0) gfx::D3DDevice_DeleteVertexShader(c.array[i].handle);
    if (c.array != nullptr) QvFree(c.array);
    c = VertexFormatCache{};
}

// Returns 0 on failure and stores nothing, so a later call with the same key tries again.
uint32_t _qpSkinXboxGetVertexFormatShader(uint32_t key) {
    VertexFormatCache& c = _qpXboxSkinVertexFormatArray;
    if (!c.inited) return 0;
    const int32_t found = SkinBinaryFindVertexFormat(key);
    if (found >= 0) return c.array[found].handle;
    uint32_t tokens[qpSKINXBOXMAXDECLARATIONTOKENS];
    _qpSkinXboxVertexFormatDeclaration(key, tokens);
    // The skin program itself is loaded at draw time: the handle carries
    // the declaration alone.
    uint32_t handle = 0;
    if (gfx::D3DDevice_CreateVertexShader(tokens, nullptr, &handle, 0) != gfx::D3D_OK) {
        QVMESSAGE("D3DDevice_CreateVertexShader failed!");
        return 0;
    }
    // Growing may move the array, but the insertion point in found is an index and stays valid.
    // The new handle is not in the cache yet, so it must be deleted here or it would leak.
    if (c.count == c.capacity && !Grow()) {
        gfx::D3DDevice_DeleteVertexShader(handle);
        return 0;
    }
    // Undoes the search encoding: found = -3 means insert at index 2. The entries from there on
    // move up by one, which keeps the order.
    const int32_t index = -(found + 1);
    std::memmove(c.array + index + 1, c.array + index, sizeof(QpSkinXboxVertexFormatEntry) * size_t(c.count - index));
    c.array[index] = QpSkinXboxVertexFormatEntry{key, handle};
    ++c.count;
    return handle;
}

// The pointer is good only until the next lookup that grows the array, or until the cache is
// destroyed.
const QpSkinXboxVertexFormatEntry* _qpSkinXboxVertexFormatGetArray(int32_t* count, int32_t* capacity) {
    if (count != nullptr) *count = _qpXboxSkinVertexFormatArray.count;
    if (capacity != nullptr) *capacity = _qpXboxSkinVertexFormatArray.capacity;
    return _qpXboxSkinVertexFormatArray.array;
}

