// The graphics resource handler: worlds, clumps and atomics read chunk by chunk.
#include "framework/toolkits/qvgfxresource/vandreresource.h"

#include <cstring>

#include "common/assert.h"
#include "common/report.h"
#include "vandre/src/plcore/qvplugin.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvchunkbody.h"
#include "vandre/src/qvimagepath.h"
#include "vandre/src/qvstream.h"
#include "vandre/world/qpbinworld.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpworld.h"

const char* const CVandreResource::TypeNames[9] = {
    "qvID_WORLD",  "qvID_TEXDICTIONARY",   "qvID_ATOMIC",       "qvID_HANIMANIMATION", "qvID_2DMAESTRO",
    "qvID_2DFONT", "qvID_PITEXDICTIONARY", "qvID_MTEFFECTDICT", "qvID_ITXD"};

namespace {

constexpr uint32_t kChunkHeaderSize = 12;
// Type names are told apart after this prefix.
constexpr size_t kTypePrefixLength = 5;

struct Kind {
    const char* name;  // after the prefix
    uint8_t objectType;
    bool (*destroy)(void* object);
};
const Kind kKinds[] = {
    {"WORLD", qpWORLDOBJECTTYPE, [](void* o) { return QpWorldDestroy(static_cast<QpWorld*>(o)); }},
    {"CLUMP", qpCLUMPOBJECTTYPE, [](void* o) { return QpClumpDestroy(static_cast<QpClump*>(o)); }},
    {"ATOMIC", qpATOMICOBJECTTYPE, [](void* o) { return QpAtomicDestroy(static_cast<QpAtomic*>(o)); }},
};

const char* OrUnknown(const char* text) { return text != nullptr ? text : "?"; }

// Reads one chunk's object through a stream of its own; null when refused.
void* ReadObject(uint32_t type, QvStream* body) {
    switch (type) {
    case qvID_WORLD: {
        QpWorld* world = QpWorldStreamRead(body);
        ZU_ASSERT(world);
        return world;
    }
    case qvID_CLUMP: {
        QpClump* clump = QpClumpStreamRead(body);
        ZU_ASSERT(clump);
        return clump;
    }
    default: {
        QpAtomic* atomic = QpAtomicStreamRead(body);
        ZU_ASSERT(atomic);
        return atomic;
    }
    }
}

bool IsReadChunk(uint32_t type) { return type == qvID_WORLD || type == qvID_CLUMP || type == qvID_ATOMIC; }

// Destroys an object ReadObject made, by its own kind.
void DestroyObject(void* object) {
    if (object == nullptr) return;
    const uint8_t type = static_cast<const QvObject*>(object)->type;
    for (const Kind& kind : kKinds) {
        if (type != kind.objectType) continue;
        kind.destroy(object);
        return;
    }
}

}  // namespace

CVandreResource::CVandreResource() {
    for (const char* name : TypeNames) Register(name);
}

CVandreResource::~CVandreResource() {
    for (const char* name : TypeNames) Unregister(name);
}

void* CVandreResource::Load(const char* pName, const char* pTypeName, const char* pResourcePath, QvStream* pStream,
                            uint32_t size, uint32_t*) {
    ZU_ASSERT(pTypeName);
    ZU_ASSERT(pResourcePath);
    ZU_ASSERT(pStream);
    if (size == 0 || pStream == nullptr) return nullptr;
    if (pResourcePath != nullptr) QvImageSetPath(pResourcePath);

    void* object = nullptr;
    uint32_t consumed = 0;
    const char* failure = nullptr;
    while (consumed < size && failure == nullptr) {
        uint32_t type = 0, length = 0;
        if (size - consumed < kChunkHeaderSize || !_qvStreamReadChunkHeader(pStream, &type, &length, nullptr, nullptr)) {
            failure = "a chunk header cannot be read";
            break;
        }
        consumed += kChunkHeaderSize;
        if (length > size - consumed) {
            failure = "a chunk runs past the resource's size";
            break;
        }
        if (IsReadChunk(type)) {
            QvChunkBody body;
            void* read = body.Take(pStream, length, "graphics resource chunk") ? ReadObject(type, body.Stream())
                                                                                : nullptr;
            if (read == nullptr) {
                failure = "a chunk's object cannot be read";
                break;
            }
            // Nothing else holds a world, clump or atomic that a later chunk
            // replaces: keeping it would only leak it.
            DestroyObject(object);
            object = read;
        } else if (length > 0 && QvStreamSkip(pStream, length) == nullptr) {
            failure = "a chunk cannot be skipped";
            break;
        }
        consumed += length;
    }
    if (failure == nullptr) return object;
    DestroyObject(object);
    ReportError("%s %s (%s): %s\n", OrUnknown(pTypeName), OrUnknown(pName), OrUnknown(pResourcePath), failure);
    return nullptr;
}

bool CVandreResource::Unload(const char* pTypeName, void* pObject) {
    if (pTypeName == nullptr || std::strlen(pTypeName) < kTypePrefixLength || pObject == nullptr) return false;
    for (const Kind& kind : kKinds) {
        if (std::strcmp(pTypeName + kTypePrefixLength, kind.name) != 0) continue;
        if (static_cast<const QvObject*>(pObject)->type != kind.objectType) {
            ReportError("%s: the object is no %s; it is left alone\n", pTypeName, kind.name);
            return false;
        }
        return kind.destroy(pObject);
    }
    return false;
}
