// Textures found by reference, by name or by name hash.
#include "framework/toolkits/world/texturelookup.h"

#include "common/hash.h"
#include "vandre/src/qvtexture.h"

namespace {

// Resolves a byte reference to a texture, either by comparing name hashes through a dictionary or
// by asking the engine for the name. This struct carries the reference into the engine's callbacks
// and the first match out. Given no dictionary, the search tries each one until a match turns up.
struct TextureSearch {
    const uint8_t* reference;
    QvTexture* found;
};

bool IsHashReference(const uint8_t* reference) { return reference[0] == 1 && reference[1] == 0; }

uint32_t ReferenceHash(const uint8_t* reference) {
    // Assembled low byte first, whatever the host's byte order: bytes 78 56 34 12 give 0x12345678.
    return uint32_t(reference[4]) | uint32_t(reference[5]) << 8 | uint32_t(reference[6]) << 16 |
           uint32_t(reference[7]) << 24;
}

QvTexture* MatchHash(QvTexture* texture, void* data) {
    auto* search = static_cast<TextureSearch*>(data);
    // The walk continues after a match, so the null test is what keeps the first one.
    if (search->found == nullptr && CommonHash(QvTextureGetName(texture)) == ReferenceHash(search->reference))
        search->found = texture;
    return texture;
}

QvTexture* SearchOne(QvTexDictionary* dictionary, TextureSearch* search) {
    if (IsHashReference(search->reference))
        QvTexDictionaryForAllTextures(dictionary, MatchHash, search);
    else
        search->found = QvTexDictionaryFindNamedTexture(dictionary, reinterpret_cast<const char*>(search->reference));
    return search->found;
}

QvTexDictionary* SearchEach(QvTexDictionary* dictionary, void* data) {
    auto* search = static_cast<TextureSearch*>(data);
    // Null ends the walk over dictionaries once a texture is found.
    return SearchOne(dictionary, search) != nullptr ? nullptr : dictionary;
}

}  // namespace

QvTexture* FindTextureInDictionary(QvTexDictionary* pDictionary, const uint8_t* pReference) {
    if (pReference == nullptr) return nullptr;
    TextureSearch search = {pReference, nullptr};
    if (pDictionary != nullptr) return SearchOne(pDictionary, &search);
    QvTexDictionaryForAllTexDictionaries(SearchEach, &search);
    return search.found;
}

QvTexture* FindTextureByReference(const uint8_t* pReference) {
    if (QvTexDictionary* current = QvTexDictionaryGetCurrent())
        if (QvTexture* texture = FindTextureInDictionary(current, pReference)) return texture;
    return FindTextureInDictionary(nullptr, pReference);
}
