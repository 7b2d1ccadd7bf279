// The graphics resource handler: engine objects read chunk by chunk.
#include "framework/toolkits/qvgfxresource/vandreresource.h"

#include <cstring>
#include <vector>

#include "common/assert.h"
#include "common/report.h"
#include "framework/toolkits/qvgfxresource/itxd.h"
#include "framework/toolkits/qvgfxresource/itxdlayout.h"
#include "pyra/src/vfxmanager.h"
#include "vandre/plugin/matfx/qpmultitex.h"
#include "vandre/src/qvtexstream.h"
#include "vandre/src/qvtexture.h"
#include "vandre/tool/2d/qz2dfont.h"
#include "vandre/tool/anim/qzanim.h"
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

constexpr uint32_t kChunkAnimation = 0x1B;
constexpr uint32_t kChunkEffectDictionary = 0x21;
constexpr uint32_t kChunkFont = 0x199;

// The kinds of object a chunk makes, with how one goes again.
enum class Made { World, Clump, Atomic, TexDictionary, Animation, EffectDictionary, Font, ImageDictionary };

struct Object {
    Made kind;
    void* object;
};

// The textures the effects library holds by name may have gone with a
// dictionary: it looks them up again.
void RefreshEffectTextures() { VFXManager::RelinkTextures(); }

// The kind alone decides the cast, so it must be the one the object was made with.
bool Destroy(const Object& o) {
    switch (o.kind) {
    case Made::World: return QpWorldDestroy(static_cast<QpWorld*>(o.object));
    case Made::Clump: return QpClumpDestroy(static_cast<QpClump*>(o.object));
    case Made::Atomic: return QpAtomicDestroy(static_cast<QpAtomic*>(o.object));
    case Made::TexDictionary: return QvTexDictionaryDestroy(static_cast<QvTexDictionary*>(o.object));
    case Made::Animation: return QzAnimAnimationDestroy(static_cast<QzAnimAnimation*>(o.object));
    case Made::EffectDictionary: return QpMTEffectDictDestroy(static_cast<QpMTEffectDict*>(o.object));
    case Made::Font: return Qz2dFontDestroy(static_cast<Qz2dFont*>(o.object));
    case Made::ImageDictionary: return ItxdUnload(static_cast<QvTexDictionary*>(o.object));
    }
    return false;
}

// The engine-object kinds that an unload checks before destroying.
struct Kind {
    const char* name;  // after the prefix
    uint8_t objectType;
    Made made;
};
// Each row pairs a type name with the type value expected in the object's QvObject header, which
// Unload compares before it destroys anything.
const Kind kChecked[] = {
    {"WORLD", qpWORLDOBJECTTYPE, Made::World},
    {"CLUMP", qpCLUMPOBJECTTYPE, Made::Clump},
    {"ATOMIC", qpATOMICOBJECTTYPE, Made::Atomic},
};

const char* OrUnknown(const char* text) { return text != nullptr ? text : "?"; }

// Must agree with the switch in ReadObject, whose default case reads a font: a type added here
// without a case there would be read as one. Types not listed are skipped by Load.
bool IsReadChunk(uint32_t type) {
    switch (type) {
    case qvID_WORLD:
    case qvID_CLUMP:
    case qvID_ATOMIC:
    case qvID_TEXDICTIONARY:
    case kChunkAnimation:
    case kChunkEffectDictionary:
    case kChunkFont:
    case itxd::kChunkType: return true;
    default: return false;
    }
}

// Reads one chunk's object through a stream of its own; a null object when
// refused. An image dictionary is read by the caller, straight from the
// resource's stream.
Object ReadObject(uint32_t type, QvStream* body) {
    // A failed read still returns its kind with a null object, which Load takes as a refusal of
    // the whole resource.
    switch (type) {
    case qvID_WORLD: {
        QpWorld* world = QpWorldStreamRead(body);
        ZU_ASSERT(world);
        return {Made::World, world};
    }
    case qvID_CLUMP: {
        QpClump* clump = QpClumpStreamRead(body);
        ZU_ASSERT(clump);
        return {Made::Clump, clump};
    }
    case qvID_ATOMIC: {
        QpAtomic* atomic = QpAtomicStreamRead(body);
        ZU_ASSERT(atomic);
        return {Made::Atomic, atomic};
    }
    case qvID_TEXDICTIONARY: {
        QvTexDictionary* tex_dictionary = QvTexDictionaryStreamRead(body);
        ZU_ASSERT(tex_dictionary);
        // Made current at once, so that chunks later in the same resource find their textures in
        // it. A failed read leaves the current dictionary alone.
        if (tex_dictionary != nullptr) QvTexDictionarySetCurrent(tex_dictionary);
        return {Made::TexDictionary, tex_dictionary};
    }
    case kChunkAnimation: return {Made::Animation, QzAnimAnimationStreamRead(body)};
    case kChunkEffectDictionary: {
        QpMTEffectDict* MTE_dictionary = QpMTEffectDictStreamRead(body);
        ZU_ASSERT(MTE_dictionary);
        if (MTE_dictionary != nullptr) QpMTEffectDictSetCurrent(MTE_dictionary);
        return {Made::EffectDictionary, MTE_dictionary};
    }
    default: {
        // The font library is given the current dictionary before the read, so a font's texture
        // dictionary has to come earlier than the font.
        Qz2dFontTexDictionarySet(QvTexDictionaryGetCurrent());
        Qz2dFont* pFont = Qz2dFontStreamRead(body);
        ZU_ASSERT(pFont);
        return {Made::Font, pFont};
    }
    }
}

// Only worlds, clumps and atomics are held by nothing but the resource: one
// that a later chunk replaces would leak. Dictionaries and fonts stay for the
// data read after them.
bool IsReplaced(Made kind) { return kind == Made::World || kind == Made::Clump || kind == Made::Atomic; }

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
    // An empty resource answers null without a report, as it is no failure.
    if (size == 0 || pStream == nullptr) return nullptr;
    if (pResourcePath != nullptr) QvImageSetPath(pResourcePath);

    // Holds what this call has made and not yet destroyed, in the order read, so that a failure at
    // any chunk can undo it all.
    std::vector<Object> made;
    void* object = nullptr;
    uint32_t consumed = 0;
    const char* failure = nullptr;
    while (consumed < size && failure == nullptr) {
        uint32_t type = 0, length = 0;
        // The remaining size is tested first, so no header is read past the resource. With size
        // 40, a chunk of 12 + 20 bytes leaves 8, too few for a header, and the whole resource is
        // refused.
        if (size - consumed < kChunkHeaderSize || !_qvStreamReadChunkHeader(pStream, &type, &length, nullptr, nullptr)) {
            failure = "a chunk header cannot be read";
            break;
        }
        consumed += kChunkHeaderSize;
        // Written as a subtraction because consumed never exceeds size here, while consumed +
        // length could wrap for a huge length.
        if (length > size - consumed) {
            failure = "a chunk runs past the resource's size";
            break;
        }
        if (IsReadChunk(type)) {
            // Starts with a null object, so a chunk body that cannot be taken ends in the same
            // refusal as a failed read.
            Object read{Made::ImageDictionary, nullptr};
            if (type == itxd::kChunkType) {
                read.object = ItxdLoad(pStream, length, OrUnknown(pName));
            } else {
                QvChunkBody body;
                if (body.Take(pStream, length, "graphics resource chunk")) read = ReadObject(type, body.Stream());
            }
            if (read.object == nullptr) {
                failure = "a chunk's object cannot be read";
                break;
            }
            // Runs only after the new object was read. A clump followed by an animation is
            // destroyed and the animation is returned; a texture dictionary followed by a clump
            // stays, and the clump is returned.
            if (!made.empty() && IsReplaced(made.back().kind) && made.back().object == object) {
                Destroy(made.back());
                made.pop_back();
            }
            made.push_back(read);
            object = read.object;
        } else if (length > 0 && QvStreamSkip(pStream, length) == nullptr) {
            failure = "a chunk cannot be skipped";
            break;
        }
        consumed += length;
    }
    // The object is still null when every chunk was skipped; that too passes without a report.
    if (failure == nullptr) return object;
    // A failed resource keeps nothing: no record holds what it made.
    for (auto it = made.rbegin(); it != made.rend(); ++it) Destroy(*it);
    if (!made.empty()) RefreshEffectTextures();
    ReportError("%s %s (%s): %s\n", OrUnknown(pTypeName), OrUnknown(pName), OrUnknown(pResourcePath), failure);
    return nullptr;
}

bool CVandreResource::Unload(const char* pTypeName, void* pObject) {
    // The length test makes the step past the prefix stay inside the string. The prefix characters
    // themselves are not compared.
    if (pTypeName == nullptr || std::strlen(pTypeName) < kTypePrefixLength || pObject == nullptr) return false;
    const char* type = pTypeName + kTypePrefixLength;
    for (const Kind& kind : kChecked) {
        if (std::strcmp(type, kind.name) != 0) continue;
        // Load returns whatever the last chunk held without comparing it with the type name, so
        // the object may be of another kind. Its header tells before a wrong cast could destroy
        // it.
        if (static_cast<const QvObject*>(pObject)->type != kind.objectType) {
            ReportError("%s: the object is no %s; it is left alone\n", pTypeName, kind.name);
            return false;
        }
        return Destroy({kind.made, pObject});
    }
    if (std::strcmp(type, "TEXDICTIONARY") == 0 || std::strcmp(type, "PITEXDICTIONARY") == 0) {
        const bool destroyed = Destroy({Made::TexDictionary, pObject});
        // Follows the destruction, so that the new lookup cannot find textures of the dictionary
        // that is going.
        RefreshEffectTextures();
        return destroyed;
    }
    if (std::strcmp(type, "ITXD") == 0) {
        // ItxdUnload knows its own dictionaries and refuses others, so a wrong pointer is only
        // reported. The answer is true either way.
        if (!Destroy({Made::ImageDictionary, pObject}))
            ReportError("%s: the object is no image texture dictionary; it is left alone\n", pTypeName);
        RefreshEffectTextures();
        return true;
    }
    if (std::strcmp(type, "HANIMANIMATION") == 0) return Destroy({Made::Animation, pObject});
    if (std::strcmp(type, "2DFONT") == 0) return true;  // fonts stay for the program's life
    if (std::strcmp(type, "MTEFFECTDICT") == 0) {
        // The result of the destruction is dropped: the caller gets true even if it fails.
        Destroy({Made::EffectDictionary, pObject});
        return true;
    }
    return false;
}
