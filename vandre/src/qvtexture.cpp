/*
 * Creates, shares and frees reference-counted textures and the dictionaries that list them, and
 * loads textures by name through replaceable callbacks. The working state sits in a
 * QvTextureGlobals slice inside the engine instance, reached through the file-level textureModule
 * record, so _qvTextureOpen has to succeed before a texture or dictionary can be created. Plug-in
 * registration and free-list sizing come earlier, because opening fixes the entry sizes of both
 * free lists. A load asks the find callback first, then the read callback, and puts a newly read
 * texture into the current dictionary. _qvTextureClose destroys the default dictionary while the
 * module still counts as open, then the free lists.
 */
#include "vandre/src/qvtexture.h"

#include <cstddef>
#include <cstring>

#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/plcore/qvlink.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexread.h"
#include "vandre/src/qvtexturemodule.h"

// Both registries start at the size of the bare struct. Their currentSize becomes the free-list
// entry size in _qvTextureOpen, which is why plug-ins register before that. They are static, so
// registrations do not depend on an open instance.
QvPluginRegistry textureTKList = QVPLUGINREGISTRY(static_cast<int32_t>(sizeof(QvTexture)));
QvPluginRegistry texDictTKList = QVPLUGINREGISTRY(static_cast<int32_t>(sizeof(QvTexDictionary)));

namespace {

constexpr uint32_t textureHint = 0x30006;
constexpr uint32_t texDictHint = 0x30016;
constexpr uint32_t textureFreeListHint = 0x40006;
constexpr uint32_t texDictFreeListHint = 0x40408;

// numInstances is 0 or 1, since _qvTextureOpen refuses to run while it is not 0. globals is null
// whenever the module is closed.
struct TextureModule {
    int32_t globalsOffset;
    int32_t numInstances;
    QvTextureGlobals* globals;  // the open instance's slice
};
TextureModule textureModule = {0, 0, nullptr};

// Dereferences globals without a check, so callers go through ModuleOpen first.
#define QVTEXTUREGLOBAL(variable) (textureModule.globals->variable)


// Created by _qvTextureOpen and destroyed by _qvTextureClose. It is tracked apart from the current
// dictionary because QvTexDictionarySetCurrent can replace that one at any time, and close still
// has to recognise the dictionary the module made itself.
QvTexDictionary* defaultDictionary = nullptr;

QvFreeList textureFreeListRecord;
QvFreeList texDictFreeListRecord;
// These four sizes are read only while _qvTextureOpen builds the free lists; changing them later
// leaves existing lists as they are.
int32_t textureEntriesPerBlock = 128;
int32_t textureBlocksToReserve = 1;
int32_t texDictEntriesPerBlock = 5;
int32_t texDictBlocksToReserve = 1;

// Steps back from the link embedded in a texture to the texture itself. The argument must be a
// texture's own link: a ring head lies inside a dictionary, and the same subtraction would give a
// meaningless pointer. That is why the walks compare against the head before converting.
QvTexture* TextureOfLink(QvLink* link) {
    return reinterpret_cast<QvTexture*>(reinterpret_cast<unsigned char*>(link) -
                                        offsetof(QvTexture, dictionaryLink));
}

// The same step for dictionaries, valid for an engineLink but not for the dictionaryList head.
QvTexDictionary* DictionaryOfLink(QvLink* link) {
    return reinterpret_cast<QvTexDictionary*>(reinterpret_cast<unsigned char*>(link) -
                                              offsetof(QvTexDictionary, engineLink));
}

// ---------------------------------------------------------------- checks

// The module's open state; without it there are no globals to go through.
bool ModuleOpen() {
    QVASSERT(textureModule.numInstances);
    return textureModule.numInstances != 0 && textureModule.globals != nullptr;
}

// A live texture: non-null with a reference left. The call goes on only
// with a texture it can touch.
bool TextureUsable(const QvTexture* texture) {
    QVASSERT(texture);
    if (texture == nullptr) return false;
    QVASSERT(0 < (texture->refCount));
    return true;
}

// Null is what turns a call away here; the object type is checked by the assertion alone.
bool DictionaryUsable(const QvTexDictionary* dictionary) {
    QVASSERT(dictionary);
    if (dictionary == nullptr) return false;
    QVASSERT(dictionary->object.type == qvTEXDICTIONARY);
    return true;
}

// Copies a name into a fixed field, always terminated; a name too long for it
// is reported and cut.
void CopyName(char* field, const char* source) {
    if (source == nullptr) source = "";
    std::size_t length = 0;
    // Never reads past the first 32 characters, so length ends at 32 for any name that does not
    // fit with its terminator.
    while (length < static_cast<std::size_t>(qvTEXTUREBASENAMELENGTH) && source[length] != '\0')
        ++length;
    // A 31-character name gives length 31 and fits, with the terminator in field[31]. A
    // 40-character name stops at 32, is reported together with source[31], the first character
    // lost, and is cut to 31.
    if (length >= static_cast<std::size_t>(qvTEXTUREBASENAMELENGTH)) {
        QVERROR(qvCOREPLUGINID, E_QV_STRING_TRUNCATION, source, qvTEXTUREBASENAMELENGTH,
                qvTEXTUREBASENAMELENGTH - 1, source[qvTEXTUREBASENAMELENGTH - 1]);
        length = qvTEXTUREBASENAMELENGTH - 1;
    }
    std::memcpy(field, source, length);
    field[length] = '\0';
}

// The texture's count is kept at 1 while the plug-in destructors run.
void TextureAnnihilate(QvTexture* texture) {
    // With the count at 1, a plug-in destructor can still use the texture functions on this
    // texture. A matching QvTextureAddRef and QvTextureDestroy there goes 1, 2, 1 and does not
    // start a second teardown.
    texture->refCount += 1;
    // Plug-in destructors run first, while the raster and dictionary are still attached and
    // readable.
    _qvPluginRegistryDeInitObject(&textureTKList, texture);
    // The texture has to leave its dictionary's ring before its memory goes back to the free list,
    // or later name searches would walk through a freed entry.
    if (texture->dictionary != nullptr) {
        QvLinkRemove(&texture->dictionaryLink);
        texture->dictionary = nullptr;
    }
    if (texture->raster != nullptr) {
        QvRasterDestroy(texture->raster);
        texture->raster = nullptr;
    }
    texture->refCount -= 1;
    QVSRCGLOBAL(objectFree)(QVTEXTUREGLOBAL(textureFreeList), texture);
}

// The returned pointer only tells the walk to continue. The texture may already be freed by then,
// so the value must not be dereferenced.
QvTexture* DestroyTextureCallBack(QvTexture* texture, void* /*data*/) {
    QvTextureDestroy(texture);
    return texture;
}

// The find callback installed at open. With a current dictionary set, that one alone is searched,
// and a miss there is final; the other dictionaries are consulted only when none is current. The
// result carries no added reference.
QvTexture* TextureDefaultFind(const char* name) {
    if (QVTEXTUREGLOBAL(currentDictionary) != nullptr)
        return QvTexDictionaryFindNamedTexture(QVTEXTUREGLOBAL(currentDictionary), name);
    // The ring is ordered newest first, so when several dictionaries hold the name, the one linked
    // last wins.
    QvLink* head = &QVTEXTUREGLOBAL(dictionaryList);
    for (QvLink* link = head->next; link != head; link = link->next) {
        QvTexture* found = QvTexDictionaryFindNamedTexture(DictionaryOfLink(link), name);
        if (found != nullptr) return found;
    }
    return nullptr;
}

void SetFreeListSizes(int32_t entriesPerBlock, int32_t blocksToReserve, int32_t* entries,
                      int32_t* blocks) {
    QVASSERT(entriesPerBlock > 0);
    QVASSERT(blocksToReserve >= 0);
    // The two values are accepted or refused together: one bad value leaves both stored sizes
    // unchanged. Zero reserved blocks is allowed, zero entries per block is not.
    if (entriesPerBlock <= 0 || blocksToReserve < 0) return;
    *entries = entriesPerBlock;
    *blocks = blocksToReserve;
}

}  // namespace

// ---------------------------------------------------------------- textures

QvTexture* QvTextureCreate(QvRaster* raster) {
    if (!ModuleOpen()) return nullptr;
    QVASSERT((NULL == raster) || (qvRASTERTYPETEXTURE == (raster->cType & qvRASTERTYPEMASK)) ||
             (qvRASTERTYPECAMERATEXTURE == (raster->cType & qvRASTERTYPEMASK)) ||
             (qvRASTERTYPECAMERA == (raster->cType & qvRASTERTYPEMASK)));

    // Entries are as large as the texture registry's currentSize was at open, so the plug-in data
    // fits behind the QvTexture fields.
    auto* texture = static_cast<QvTexture*>(
        QVSRCGLOBAL(objectAlloc)(QVTEXTUREGLOBAL(textureFreeList), textureHint));
    if (texture == nullptr) return nullptr;

    texture->dictionary = nullptr;
    QvLinkClear(&texture->dictionaryLink);
    texture->name[0] = '\0';
    texture->maskName[0] = '\0';
    texture->raster = raster;
    // Set before the two setters below, because they pass through TextureUsable, which asserts a
    // positive count.
    texture->refCount = 1;
    // Cleared first because the setters keep the bits they do not own. From 0, addressing 1 gives
    // 0x1100 and filter mode 1 then gives 0x1101.
    texture->filterAndAddressing = 0;
    QvTextureSetAddressing(texture, 1);
    QvTextureSetFilterMode(texture, 1);

    // Runs last, so plug-in constructors see a texture whose own fields are all set. On failure
    // the entry is freed directly; going through QvTextureDestroy would also destroy the raster,
    // which still belongs to the caller.
    if (_qvPluginRegistryInitObject(&textureTKList, texture) == nullptr) {
        // The caller keeps its raster.
        QVSRCGLOBAL(objectFree)(QVTEXTUREGLOBAL(textureFreeList), texture);
        return nullptr;
    }
    return texture;
}

QvTexture* QvTextureAddRef(QvTexture* texture) {
    if (!ModuleOpen() || !TextureUsable(texture)) return nullptr;
    texture->refCount += 1;
    return texture;
}

bool QvTextureDestroy(QvTexture* texture) {
    if (!ModuleOpen() || !TextureUsable(texture)) return false;
    // A texture whose references are all gone has been freed already.
    if (texture->refCount <= 0) return false;
    // Only the call that takes the count to zero tears the texture down; earlier ones leave it in
    // its dictionary with its raster.
    texture->refCount -= 1;
    if (texture->refCount <= 0) TextureAnnihilate(texture);
    return true;
}

QvTexture* QvTextureSetRaster(QvTexture* texture, QvRaster* raster) {
    if (!ModuleOpen() || !TextureUsable(texture)) return nullptr;
    // Detaching needs no device call. The old raster is just forgotten here, so a caller who wants
    // it destroyed must fetch it with QvTextureGetRaster beforehand.
    if (raster == nullptr) {
        texture->raster = nullptr;
        return texture;
    }
    QVASSERT((qvRASTERTYPETEXTURE == (raster->cType & qvRASTERTYPEMASK)) ||
             (qvRASTERTYPECAMERATEXTURE == (raster->cType & qvRASTERTYPEMASK)) ||
             (qvRASTERTYPECAMERA == (raster->cType & qvRASTERTYPEMASK)));
    // Attaching a raster is left to the device's standard function; this code does not write
    // texture->raster itself. A null result means the device refused or has no such function.
    QvStandardFunc TextureSetRasterFunc =
        QVSRCGLOBAL(standardFunctions)[qvSTANDARDTEXTURESETRASTER];
    QVASSERT(NULL != TextureSetRasterFunc);
    if (TextureSetRasterFunc == nullptr || !TextureSetRasterFunc(texture, raster, 0))
        return nullptr;
    return texture;
}

QvRaster* QvTextureGetRaster(const QvTexture* texture) {
    if (!ModuleOpen() || !TextureUsable(texture)) return nullptr;
    return texture->raster;
}

QvTexture* QvTextureSetName(QvTexture* texture, const char* name) {
    if (!ModuleOpen() || !TextureUsable(texture)) return nullptr;
    QVASSERT(name);
    // A null name is stored as an empty one, because CopyName replaces it.
    CopyName(texture->name, name);
    return texture;
}

QvTexture* QvTextureSetMaskName(QvTexture* texture, const char* maskName) {
    if (!ModuleOpen() || !TextureUsable(texture)) return nullptr;
    QVASSERT(maskName);
    CopyName(texture->maskName, maskName);
    return texture;
}

char* QvTextureGetName(QvTexture* texture) {
    if (!ModuleOpen() || !TextureUsable(texture)) return nullptr;
    // Points into the texture itself, so it is valid only as long as the texture lives and changes
    // with the next QvTextureSetName.
    return texture->name;
}

char* QvTextureGetMaskName(QvTexture* texture) {
    if (!ModuleOpen() || !TextureUsable(texture)) return nullptr;
    return texture->maskName;
}

QvTexDictionary* QvTextureGetDictionary(const QvTexture* texture) {
    if (!ModuleOpen() || !TextureUsable(texture)) return nullptr;
    return texture->dictionary;
}

// Replaces the low byte and keeps the addressing bits: 0x1101 with mode 6 becomes 0x1106. Higher
// bits of the argument are dropped, so they cannot spill into the addressing fields.
QvTexture* QvTextureSetFilterMode(QvTexture* texture, int32_t filtering) {
    if (!ModuleOpen() || !TextureUsable(texture)) return nullptr;
    texture->filterAndAddressing =
        (texture->filterAndAddressing & ~0xFFu) | (static_cast<uint32_t>(filtering) & 0xFFu);
    return texture;
}

int32_t QvTextureGetFilterMode(const QvTexture* texture) {
    if (!ModuleOpen() || !TextureUsable(texture)) return 0;
    return static_cast<int32_t>(texture->filterAndAddressing & 0xFFu);
}

QvTexture* QvTextureSetAddressing(QvTexture* texture, int32_t addressing) {
    if (!ModuleOpen() || !TextureUsable(texture)) return nullptr;
    // Four bits per direction are kept, so an argument of 18 is stored as 2. Mode 3 applied to
    // 0x1106 gives 0x3306.
    const uint32_t mode = static_cast<uint32_t>(addressing) & 0xFu;
    texture->filterAndAddressing =
        (texture->filterAndAddressing & ~0xFF00u) | (mode << 8) | (mode << 12);
    return texture;
}

// Touches bits 8-11 only: mode 3 on 0x1101 gives 0x1301, with V still 1.
QvTexture* QvTextureSetAddressingU(QvTexture* texture, int32_t addressing) {
    if (!ModuleOpen() || !TextureUsable(texture)) return nullptr;
    texture->filterAndAddressing = (texture->filterAndAddressing & ~0x0F00u) |
                                   ((static_cast<uint32_t>(addressing) & 0xFu) << 8);
    return texture;
}

// Touches bits 12-15 only: mode 4 on 0x1301 gives 0x4301, with U still 3.
QvTexture* QvTextureSetAddressingV(QvTexture* texture, int32_t addressing) {
    if (!ModuleOpen() || !TextureUsable(texture)) return nullptr;
    texture->filterAndAddressing = (texture->filterAndAddressing & ~0xF000u) |
                                   ((static_cast<uint32_t>(addressing) & 0xFu) << 12);
    return texture;
}

int32_t QvTextureGetAddressingU(const QvTexture* texture) {
    if (!ModuleOpen() || !TextureUsable(texture)) return 0;
    return static_cast<int32_t>((texture->filterAndAddressing >> 8) & 0xFu);
}

int32_t QvTextureGetAddressingV(const QvTexture* texture) {
    if (!ModuleOpen() || !TextureUsable(texture)) return 0;
    return static_cast<int32_t>((texture->filterAndAddressing >> 12) & 0xFu);
}

// For 0x3306 both directions read 3 and the result is 3; for 0x4301 U is 3 and V is 4, so it is 0.
// The same 0 comes back for a null texture or a closed module, so callers that must tell these
// cases apart need the separate U and V getters.
int32_t QvTextureGetAddressing(const QvTexture* texture) {
    if (!ModuleOpen() || !TextureUsable(texture)) return 0;
    const uint32_t u = (texture->filterAndAddressing >> 8) & 0xFu;
    const uint32_t v = (texture->filterAndAddressing >> 12) & 0xFu;
    return u == v ? static_cast<int32_t>(v) : 0;
}

// ---------------------------------------------------------------- loading by name

QvTexture* QvTextureRead(const char* name, const char* maskName) {
    if (!ModuleOpen()) return nullptr;
    QVASSERT(name);
    if (name == nullptr) return nullptr;

    // The find callback receives only the name, so maskName plays no part in a hit: a loaded
    // texture of that name is returned whatever mask it was read with. The added reference is the
    // caller's to drop with QvTextureDestroy. A null callback skips the lookup.
    if (QVTEXTUREGLOBAL(textureFindFunc) != nullptr) {
        QvTexture* found = QVTEXTUREGLOBAL(textureFindFunc)(name);
        if (found != nullptr) return QvTextureAddRef(found);
    }
    QvTexture* texture = QVTEXTUREGLOBAL(textureReadFunc) != nullptr
                             ? QVTEXTUREGLOBAL(textureReadFunc)(name, maskName)
                             : nullptr;
    if (texture == nullptr) {
        // maskName may be null, and the message needs a real string in its place.
        QVERROR(qvCOREPLUGINID, E_QV_READTEXMASK, name,
                maskName != nullptr ? maskName : "(null)");
        return nullptr;
    }
    // With no current dictionary the new texture stays unlisted, and TextureDefaultFind will not
    // find it on the next read of the same name. The reference count is not raised here.
    if (QVTEXTUREGLOBAL(currentDictionary) != nullptr)
        QvTexDictionaryAddTexture(QVTEXTUREGLOBAL(currentDictionary), texture);
    return texture;
}

bool QvTextureSetFindCallBack(QvTextureCallBackFind callback) {
    // Null is accepted and turns the lookup off, so QvTextureRead goes straight to the read
    // callback.
    if (!ModuleOpen()) return false;
    QVTEXTUREGLOBAL(textureFindFunc) = callback;
    return true;
}

QvTextureCallBackFind QvTextureGetFindCallBack() {
    if (!ModuleOpen()) return nullptr;
    return QVTEXTUREGLOBAL(textureFindFunc);
}

bool QvTextureSetReadCallBack(QvTextureCallBackRead callback) {
    // Null is accepted too; QvTextureRead then fails with E_QV_READTEXMASK for names that are not
    // already loaded.
    if (!ModuleOpen()) return false;
    QVTEXTUREGLOBAL(textureReadFunc) = callback;
    return true;
}

QvTextureCallBackRead QvTextureGetReadCallBack() {
    if (!ModuleOpen()) return nullptr;
    return QVTEXTUREGLOBAL(textureReadFunc);
}

// ---------------------------------------------------------------- mipmaps

bool QvTextureSetMipmapping(bool enable) {
    if (!ModuleOpen()) return false;
    QVTEXTUREGLOBAL(mipmapping) = enable;
    return true;
}

bool QvTextureGetMipmapping() {
    if (!ModuleOpen()) return false;
    // The field is a 32-bit integer, so it is compared with 0 to give a bool. A closed module also
    // reads as false.
    return QVTEXTUREGLOBAL(mipmapping) != 0;
}

bool QvTextureSetAutoMipmapping(bool enable) {
    if (!ModuleOpen()) return false;
    QVTEXTUREGLOBAL(autoMipmapping) = enable;
    return true;
}

bool QvTextureGetAutoMipmapping() {
    if (!ModuleOpen()) return false;
    return QVTEXTUREGLOBAL(autoMipmapping) != 0;
}

bool _qvTextureSetAutoMipMapState(bool enable) {
    if (!ModuleOpen()) return false;
    QVTEXTUREGLOBAL(mipmapping) = enable;
    QVTEXTUREGLOBAL(autoMipmapping) = enable;
    return true;
}

// Reports the automatic switch alone. After _qvTextureSetAutoMipMapState(true) and
// QvTextureSetMipmapping(false) it still returns true.
bool _qvTextureGetAutoMipMapState() {
    if (!ModuleOpen()) return false;
    return QVTEXTUREGLOBAL(autoMipmapping) != 0;
}

bool QvTextureSetMipmapGenerationCallBack(QvTextureCallBackMipmapGeneration callback) {
    if (!ModuleOpen()) return false;
    QVTEXTUREGLOBAL(mipmapGenerationFunc) = callback;
    return true;
}

QvTextureCallBackMipmapGeneration QvTextureGetMipmapGenerationCallBack() {
    if (!ModuleOpen()) return nullptr;
    return QVTEXTUREGLOBAL(mipmapGenerationFunc);
}

bool QvTextureSetMipmapNameCallBack(QvTextureCallBackMipmapName callback) {
    if (!ModuleOpen()) return false;
    QVTEXTUREGLOBAL(mipmapNameFunc) = callback;
    return true;
}

QvTextureCallBackMipmapName QvTextureGetMipmapNameCallBack() {
    if (!ModuleOpen()) return nullptr;
    return QVTEXTUREGLOBAL(mipmapNameFunc);
}

bool QvTextureRasterGenerateMipmaps(QvRaster* raster, QvImage* image) {
    if (!ModuleOpen()) return false;
    QVASSERT(raster);
    // A missing callback is reported as an ordinary failure. A null image is passed on, since the
    // callback type allows it.
    if (raster == nullptr || QVTEXTUREGLOBAL(mipmapGenerationFunc) == nullptr) return false;
    return QVTEXTUREGLOBAL(mipmapGenerationFunc)(raster, image) != nullptr;
}

bool QvTextureGenerateMipmapName(char* name, char* maskName, uint8_t mipLevel, int32_t format) {
    if (!ModuleOpen()) return false;
    QVASSERT(name);
    // Only name is required; maskName goes to the callback as it is, null included. The callback
    // edits the buffers in place, so they must be writable and have room for the longer name.
    if (name == nullptr || QVTEXTUREGLOBAL(mipmapNameFunc) == nullptr) return false;
    return QVTEXTUREGLOBAL(mipmapNameFunc)(name, maskName, mipLevel, format);
}

// ---------------------------------------------------------------- texture plug-ins

int32_t QvTextureRegisterPlugin(int32_t size, uint32_t pluginId, QvPluginConstructCB constructCB,
                                QvPluginDestructCB destructCB, QvPluginCopyCB copyCB) {
    // Textures created before a registration would lack room for the new plug-in's data, because
    // the entry size is fixed when the module opens.
    QVASSERT(!textureModule.numInstances);
    QVASSERT(size >= 0);
    return _qvPluginRegistryAddPlugin(&textureTKList, size, pluginId, constructCB, destructCB,
                                      copyCB);
}

int32_t QvTextureGetPluginOffset(uint32_t pluginId) {
    // Asks the static registry only, so it works with the module closed as well.
    return _qvPluginRegistryGetPluginOffset(&textureTKList, pluginId);
}

bool QvTextureValidatePlugins(const QvTexture* texture) {
    if (!ModuleOpen() || !TextureUsable(texture)) return false;
    return _qvPluginRegistryValidateObject(&textureTKList, texture);
}

void QvTextureSetFreeListSizes(int32_t entriesPerBlock, int32_t blocksToReserve) {
    SetFreeListSizes(entriesPerBlock, blocksToReserve, &textureEntriesPerBlock,
                     &textureBlocksToReserve);
}

// ---------------------------------------------------------------- dictionaries

QvTexDictionary* QvTexDictionaryCreate() {
    if (!ModuleOpen()) return nullptr;
    auto* dictionary = static_cast<QvTexDictionary*>(
        QVSRCGLOBAL(objectAlloc)(QVTEXTUREGLOBAL(texDictFreeList), texDictHint));
    if (dictionary == nullptr) return nullptr;

    dictionary->object.type = qvTEXDICTIONARY;
    dictionary->object.subType = 0;
    dictionary->object.flags = 0;
    dictionary->object.privateFlags = 0;
    dictionary->object.parent = nullptr;
    // Adding at the head keeps the ring newest first, the order in which TextureDefaultFind
    // searches.
    QvLinkAddHead(&QVTEXTUREGLOBAL(dictionaryList), &dictionary->engineLink);
    // An empty ring is a head that points to itself. Walks over textureList rely on this, so it is
    // set before plug-in constructors can use the dictionary.
    QvLinkInitHead(&dictionary->textureList);

    if (_qvPluginRegistryInitObject(&texDictTKList, dictionary) == nullptr) {
        // The dictionary is already in the engine's ring at this point and must leave it before
        // the entry is freed, or the next walk would follow a link in released memory.
        QvLinkRemove(&dictionary->engineLink);
        QVSRCGLOBAL(objectFree)(QVTEXTUREGLOBAL(texDictFreeList), dictionary);
        return nullptr;
    }
    return dictionary;
}

bool QvTexDictionaryDestroy(QvTexDictionary* dictionary) {
    if (!ModuleOpen() || !DictionaryUsable(dictionary)) return false;
    // No module pointer may keep naming the dictionary once it is freed. If it was current, no
    // dictionary is current afterwards; none is chosen in its place.
    if (QVTEXTUREGLOBAL(currentDictionary) == dictionary)
        QVTEXTUREGLOBAL(currentDictionary) = nullptr;
    if (dictionary == defaultDictionary) defaultDictionary = nullptr;

    // Drops one reference per listed texture. A texture with count 1 is freed and unlinks itself;
    // one with count 2 falls to 1, stays in the ring and is detached by the loop below.
    QvTexDictionaryForAllTextures(dictionary, DestroyTextureCallBack, nullptr);
    // Textures still referenced elsewhere outlive the dictionary: they leave
    // it, so that nothing points into the released record.
    QvLink* head = &dictionary->textureList;
    while (head->next != head) {
        QvTexture* texture = TextureOfLink(head->next);
        QvLinkRemove(&texture->dictionaryLink);
        texture->dictionary = nullptr;
    }

    // Dictionary plug-ins are torn down after the textures have gone, so texture destructors run
    // while the dictionary's plug-in data still exists.
    _qvPluginRegistryDeInitObject(&texDictTKList, dictionary);
    QvLinkRemove(&dictionary->engineLink);
    QVSRCGLOBAL(objectFree)(QVTEXTUREGLOBAL(texDictFreeList), dictionary);
    return true;
}

QvTexture* QvTexDictionaryAddTexture(QvTexDictionary* dictionary, QvTexture* texture) {
    if (!ModuleOpen() || !DictionaryUsable(dictionary) || !TextureUsable(texture)) return nullptr;
    // A duplicate name is reported but not refused. Both textures stay listed, and searches return
    // the one added last. Adding a texture again to the dictionary it is already in reports its
    // own name and moves it to the head.
    if (QvTexDictionaryFindNamedTexture(dictionary, texture->name) != nullptr) {
        // The fixed text takes 48 characters and the name at most 31, which with the terminator
        // makes exactly 80. Lengthening the message means enlarging the buffer.
        char buffer[80];
        qvsprintf(buffer, "Texture name \"%.31s\" already exist in the dictionary.", texture->name);
        // The text goes through %s because a texture name may itself contain percent signs.
        QVMESSAGE("%s", buffer);
    }
    // A texture has a single dictionaryLink and so can be in one ring at a time; it has to leave
    // the old ring before joining the new one.
    if (texture->dictionary != nullptr) QvLinkRemove(&texture->dictionaryLink);
    texture->dictionary = dictionary;
    QvLinkAddHead(&dictionary->textureList, &texture->dictionaryLink);
    return texture;
}

// The reference count is untouched, so the caller now has to drop the reference that destroying
// the dictionary would have dropped. A texture in no dictionary is returned unchanged.
QvTexture* QvTexDictionaryRemoveTexture(QvTexture* texture) {
    if (!ModuleOpen() || !TextureUsable(texture)) return nullptr;
    if (texture->dictionary != nullptr) {
        texture->dictionary = nullptr;
        QvLinkRemove(&texture->dictionaryLink);
    }
    return texture;
}

bool _qvTextureStringCompare(const char* a, const char* b) {
    while (*a != '\0' && *b != '\0') {
        char x = *a++;
        char y = *b++;
        // Upper and lower case ASCII letters lie 32 apart: 'a' is 97 and 'A' is 65.
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    // The loop stops at the end of the shorter name, so the names match only if both ended. "Wood"
    // against "WOODEN" passes four letters, then compares the terminator with 'E' and fails.
    return *a == *b;
}

// Returns the texture without adding a reference; QvTextureRead adds one when it hands out a find
// result.
QvTexture* QvTexDictionaryFindNamedTexture(QvTexDictionary* dictionary, const char* name) {
    if (!ModuleOpen() || !DictionaryUsable(dictionary)) return nullptr;
    QVASSERT(name);
    if (name == nullptr) return nullptr;
    QvLink* head = &dictionary->textureList;
    for (QvLink* link = head->next; link != head; link = link->next) {
        QvTexture* texture = TextureOfLink(link);
        if (_qvTextureStringCompare(texture->name, name)) return texture;
    }
    return nullptr;
}

QvTexDictionary* QvTexDictionaryForAllTextures(QvTexDictionary* dictionary,
                                               QvTextureCallBack callback, void* data) {
    if (!ModuleOpen() || !DictionaryUsable(dictionary)) return nullptr;
    QVASSERT(callback);
    if (callback == nullptr) return nullptr;
    QvLink* head = &dictionary->textureList;
    for (QvLink* link = head->next; link != head;) {
        // Fetched before the callback, which may unlink or free the current texture. The callback
        // must leave the following texture in the ring, since the walk goes on from this saved
        // link.
        QvLink* next = link->next;
        if (callback(TextureOfLink(link), data) == nullptr) break;
        link = next;
    }
    // Returned also when the callback stopped the walk, so the result does not tell whether all
    // textures were visited.
    return dictionary;
}

bool QvTexDictionaryForAllTexDictionaries(QvTexDictionaryCallBack callback, void* data) {
    if (!ModuleOpen()) return false;
    QVASSERT(callback);
    if (callback == nullptr) return false;
    QvLink* head = &QVTEXTUREGLOBAL(dictionaryList);
    for (QvLink* link = head->next; link != head;) {
        // Saved first so that the callback may destroy the dictionary it is given, though not the
        // one after it.
        QvLink* next = link->next;
        if (callback(DictionaryOfLink(link), data) == nullptr) break;
        link = next;
    }
    return true;
}

QvTexDictionary* QvTexDictionarySetCurrent(QvTexDictionary* dictionary) {
    if (!ModuleOpen()) return nullptr;
    // Null is a valid choice: newly read textures then join no dictionary, and TextureDefaultFind
    // searches the whole ring.
    if (dictionary != nullptr) DictionaryUsable(dictionary);
    QVTEXTUREGLOBAL(currentDictionary) = dictionary;
    return dictionary;
}

QvTexDictionary* QvTexDictionaryGetCurrent() {
    if (!ModuleOpen()) return nullptr;
    return QVTEXTUREGLOBAL(currentDictionary);
}

// Only engineLink is written. The caller must have set the object type and initialised textureList
// already, and the dictionary must not be in the ring yet; one from QvTexDictionaryCreate already
// is.
bool QvTexDictionaryLink(QvTexDictionary* dictionary) {
    if (!ModuleOpen() || !DictionaryUsable(dictionary)) return false;
    QvLinkAddHead(&QVTEXTUREGLOBAL(dictionaryList), &dictionary->engineLink);
    return true;
}

bool QvTexDictionaryAddLink(QvTexDictionary* dictionary) {
    if (!ModuleOpen() || !DictionaryUsable(dictionary)) return false;
    // Nothing is freed here: the textures stay in the dictionary's list and its plug-in data stays
    // in place, both left to the owner of the memory.
    QvLinkRemove(&dictionary->engineLink);
    // Its memory is about to go: it cannot stay current or be the default.
    if (QVTEXTUREGLOBAL(currentDictionary) == dictionary)
        QVTEXTUREGLOBAL(currentDictionary) = nullptr;
    if (defaultDictionary == dictionary) defaultDictionary = nullptr;
    return true;
}

int32_t QvTexDictionaryRegisterPlugin(int32_t size, uint32_t pluginId,
                                      QvPluginConstructCB constructCB,
                                      QvPluginDestructCB destructCB, QvPluginCopyCB copyCB) {
    QVASSERT(!textureModule.numInstances);
    QVASSERT(size >= 0);
    return _qvPluginRegistryAddPlugin(&texDictTKList, size, pluginId, constructCB, destructCB,
                                      copyCB);
}

int32_t QvTexDictionaryGetPluginOffset(uint32_t pluginId) {
    return _qvPluginRegistryGetPluginOffset(&texDictTKList, pluginId);
}

bool QvTexDictionaryValidatePlugins(const QvTexDictionary* dictionary) {
    if (!ModuleOpen() || !DictionaryUsable(dictionary)) return false;
    return _qvPluginRegistryValidateObject(&texDictTKList, dictionary);
}

void QvTexDictionarySetFreeListSizes(int32_t entriesPerBlock, int32_t blocksToReserve) {
    SetFreeListSizes(entriesPerBlock, blocksToReserve, &texDictEntriesPerBlock,
                     &texDictBlocksToReserve);
}

// ---------------------------------------------------------------- module

void* _qvTextureOpen(void* instance, int32_t offset, int32_t size) {
    QVASSERT(instance);
    QVASSERT(offset >= 0);
    QVASSERT(size >= static_cast<int32_t>(sizeof(QvTextureGlobals)));
    QVASSERT(textureModule.numInstances == 0);
    // Refusing a second open while one is active protects the single textureModule record, which
    // would otherwise lose the first instance's globals.
    if (instance == nullptr || offset < 0 ||
        size < static_cast<int32_t>(sizeof(QvTextureGlobals)) || textureModule.numInstances != 0)
        return nullptr;

    textureModule.globalsOffset = offset;
    auto* globals =
        reinterpret_cast<QvTextureGlobals*>(static_cast<unsigned char*>(instance) + offset);

    globals->textureFreeList = QvFreeListCreateAndPreallocateSpace(
        static_cast<uint32_t>(textureTKList.currentSize),
        static_cast<uint32_t>(textureEntriesPerBlock), alignof(QvTexture),
        static_cast<uint32_t>(textureBlocksToReserve), &textureFreeListRecord,
        textureFreeListHint);
    if (globals->textureFreeList == nullptr) return nullptr;
    globals->texDictFreeList = QvFreeListCreateAndPreallocateSpace(
        static_cast<uint32_t>(texDictTKList.currentSize),
        static_cast<uint32_t>(texDictEntriesPerBlock), alignof(QvTexDictionary),
        static_cast<uint32_t>(texDictBlocksToReserve), &texDictFreeListRecord,
        texDictFreeListHint);
    // Opening is all or nothing: each failure releases what was built before it and leaves the
    // module closed.
    if (globals->texDictFreeList == nullptr) {
        QvFreeListDestroy(globals->textureFreeList);
        globals->textureFreeList = nullptr;
        return nullptr;
    }

    QvLinkInitHead(&globals->dictionaryList);
    globals->currentDictionary = nullptr;
    // QvTexDictionaryCreate below checks ModuleOpen and takes its entry from texDictFreeList, so
    // globals, the instance count, the ring head and the free lists must all be in place first.
    textureModule.globals = globals;
    ++textureModule.numInstances;

    defaultDictionary = QvTexDictionaryCreate();
    if (defaultDictionary == nullptr) {
        QvFreeListDestroy(globals->texDictFreeList);
        QvFreeListDestroy(globals->textureFreeList);
        globals->texDictFreeList = nullptr;
        globals->textureFreeList = nullptr;
        textureModule.globals = nullptr;
        --textureModule.numInstances;
        return nullptr;
    }
    // From here on, textures that are read go into the default dictionary until another one is
    // made current.
    globals->currentDictionary = defaultDictionary;

    // Set after the default dictionary exists, so a dictionary plug-in constructor must not rely
    // on these switches or callbacks during that first creation.
    globals->mipmapping = false;
    globals->autoMipmapping = false;
    globals->textureFindFunc = TextureDefaultFind;
    globals->textureReadFunc = TextureDefaultRead;
    globals->mipmapGenerationFunc = TextureRasterDefaultBuildMipmaps;
    globals->mipmapNameFunc = TextureDefaultMipmapName;
    globals->scratchBuffer = nullptr;
    globals->scratchBufferSize = 0;
    return instance;
}

void* _qvTextureClose(void* instance, int32_t /*offset*/, int32_t /*size*/) {
    QVASSERT(textureModule.numInstances > 0);
    QvTextureGlobals* globals = textureModule.globals;
    if (globals != nullptr) {
        if (globals->scratchBuffer != nullptr) {
            QvFree(globals->scratchBuffer);
            globals->scratchBuffer = nullptr;
            globals->scratchBufferSize = 0;
        }
        // Destroying a dictionary returns entries to both lists, so this step needs both of them.
        if (globals->textureFreeList != nullptr && globals->texDictFreeList != nullptr) {
            QvLink* head = &globals->dictionaryList;
            for (QvLink* link = head->next; link != head;) {
                if (DictionaryOfLink(link) == defaultDictionary) {
                    QvTexDictionaryDestroy(defaultDictionary);
                    defaultDictionary = nullptr;
                    // The link just visited belonged to the freed dictionary, so the walk restarts
                    // from the head instead of following it. With defaultDictionary now null, no
                    // later entry matches and the loop ends.
                    link = head->next;
                } else {
                    link = link->next;
                }
            }
            // Those left are not destroyed here: their owners still hold them.
            constexpr bool FALSE = false;
            const bool texDictsExistOnShutdown = head->next != head;
            QVASSERT(FALSE == texDictsExistOnShutdown);
        }
        // The lists go only after the default dictionary has handed its entries back.
        if (globals->textureFreeList != nullptr) QvFreeListDestroy(globals->textureFreeList);
        if (globals->texDictFreeList != nullptr) QvFreeListDestroy(globals->texDictFreeList);
        globals->textureFreeList = nullptr;
        globals->texDictFreeList = nullptr;
        globals->currentDictionary = nullptr;
        // Cleared last, because QvTexDictionaryDestroy above still needs ModuleOpen to hold.
        textureModule.globals = nullptr;
    }
    defaultDictionary = nullptr;
    if (textureModule.numInstances > 0) --textureModule.numInstances;
    return instance;
}
