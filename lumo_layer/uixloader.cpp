// The UI container loader: chunk walk, render units and texture binding.

#include "lumo_layer/uixloader.h"

#include <cstdio>
#include <cstring>

#include "common/assert.h"
#include "common/byteorder.h"
#include "common/debugoutput.h"
#include "framework/toolkits/world/texturelookup.h"
#include "lumo_layer/animationinfo.h"
#include "lumo_layer/lumoauxcallbacks.h"
#include "lumo_layer/uixloaderunits.h"
#include "vandre/src/qvtexture.h"

namespace Lumo {

namespace {

// A tag as its four letters for reports, or in hexadecimal when they are not letters.
std::string TagName(uint32_t tag) {
    std::string name;
    // The highest byte comes first. A single byte outside a to z turns the whole name into
    // hexadecimal, so a report never holds unprintable characters.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((tag >> shift) & 0xff);
        if (c < 'a' || c > 'z') {
            char hex[24];
            snprintf(hex, sizeof(hex), "chunk 0x%08x", tag);
            return hex;
        }
        name += c;
    }
    return name + " chunk";
}

}  // namespace

// What the render-unit chunk gives, held until the whole container passed.
struct UixLoader::Units {
    RenderUnit* units = nullptr;
    int32_t count = 0;
    int32_t* idTable = nullptr;
    int32_t idTableSize = 0;
    // Each early return in Load releases a partly built set through this; after a successful load
    // the pointers are null because the entry has taken them.
    ~Units() { FreeRenderUnits(units, count, idTable, idTableSize); }
};

// The data is not copied, and a loaded entry points into it too, so the buffer must outlive both.
// A negative length becomes 0, which makes the first read in Load fail.
UixLoader::UixLoader(const void* pData, int32_t length, const char* pName)
    : m_pData(static_cast<const uint8_t*>(pData)), m_StreamLength(length < 0 ? 0 : length),
      m_pName(pName != nullptr ? pName : "UI container") {}

bool UixLoader::Fail(const std::string& field, const char* what) {
    // Only the first failure is kept and printed. The result is always false, so callers can
    // return it directly.
    if (m_Error.empty()) {
        m_Error = field + ": " + what;
        DebugPrintf("UI container '%s' refused: %s\n", m_pName, m_Error.c_str());
    }
    return false;
}

bool UixLoader::ReadU32(int32_t at, uint32_t* pValue) const {
    // The sum is taken in 64 bits so that an offset near the top of int32_t cannot wrap past the
    // check.
    if (at < 0 || int64_t{at} + 4 > m_StreamLength) return false;
    *pValue = LoadLE32(m_pData + at);
    return true;
}

// A chunk header at `start`: its size covers at least the header and ends
// within `end`.
bool UixLoader::ReadChunk(int32_t start, int32_t end, const char* field, uint32_t* pSize) {
    uint32_t size = 0;
    if (int64_t{start} + 8 > end || !ReadU32(start + 4, &size)) return Fail(field, "header runs past the data");
    // A smaller size would not step over the header, and a size of 0 would keep the callers' loops
    // on the same chunk forever.
    if (size < 8) return Fail(field, "size is under 8 bytes");
    // Once this passes, start plus size is at most `end`, so the callers' casts of the size to
    // int32_t lose nothing.
    if (int64_t{start} + size > end) return Fail(field, "runs past the data");
    *pSize = size;
    return true;
}

bool UixLoader::CheckRecords(const uint8_t* payload, uint32_t size, const std::string& field, uint32_t* pCount) {
    uint32_t count = 0;
    for (uint32_t pos = 0; pos < size; ++count) {
        const std::string record = field + " shape record " + std::to_string(count);
        // The loop keeps pos below size, so the unsigned subtraction cannot wrap.
        if (size - pos < SHAPE_RECORD_HEADER) return Fail(record, "is under 44 bytes");
        const uint32_t recordSize = LoadLE32(payload + pos);
        if (recordSize < SHAPE_RECORD_HEADER) return Fail(record, "size is under 44 bytes");
        if (recordSize > size - pos) return Fail(record, "runs past its render unit");
        const uint32_t end = pos + recordSize;
        // Strips follow the record header until a zero count or until fewer than 2 bytes are left,
        // so the closing zero is optional.
        for (uint32_t q = pos + SHAPE_RECORD_HEADER; q + 2 <= end;) {
            const int32_t stripCount = static_cast<int16_t>(LoadLE16(payload + q));
            q += 2;
            if (stripCount == 0) break;
            // The sign does not affect the length: counts of 5 and -5 both take 10 values, or 20
            // bytes.
            const int32_t vertices = stripCount < 0 ? -stripCount : stripCount;
            if (vertices >= MAX_STRIP_SIZE) return Fail(record, "strip count is 32 or more");
            // A two-vertex strip is a rectangle given by its two corners.
            const uint32_t values = vertices == 2 ? 4u : 2u * static_cast<uint32_t>(vertices);
            if (values * 2 > end - q) return Fail(record, "strips run past the record");
            q += values * 2;
        }
        // The record's own size decides where the next one starts, so bytes after the closing zero
        // are skipped.
        pos = end;
    }
    *pCount = count;
    return true;
}

bool UixLoader::LoadRuFiles(int32_t start, int32_t end, Units* pUnits) {
    // Sub-chunks are read up to 4 bytes before the chunk's end.
    const int32_t last = end - 4;
    const int32_t first = start + 8;
    // A chunk without units leaves this at 0, which gives a one-entry table holding -1 and an
    // empty unit array.
    int32_t highest = 0;
    int32_t count = 0;
    for (int32_t index = first; index < last; ++count) {
        const std::string field = "render unit " + std::to_string(count);
        uint32_t size = 0;
        // This first pass checks every unit before anything is allocated; the second pass reads
        // the same offsets again without checks and depends on it.
        if (!ReadChunk(index, end, field.c_str(), &size)) return false;
        const uint32_t id = LoadLE32(m_pData + index);
        if (static_cast<int32_t>(id) < 0) return Fail(field + " id", "is negative");
        // The table is indexed directly by id, so this limit also bounds its allocation.
        if (id > UIX_MAX_UNIT_ID) return Fail(field + " id", "is 65536 or more");
        uint32_t records = 0;
        if (!CheckRecords(m_pData + index + 8, size - 8, field, &records)) return false;
        if (static_cast<int32_t>(id) > highest) highest = static_cast<int32_t>(id);
        index += static_cast<int32_t>(size);
    }

    LumoAuxMemory* memory = LumoAuxMemory::GetInstance();
    IAllocator* allocator = memory != nullptr ? memory->GetAllocator() : nullptr;
    if (allocator == nullptr) return Fail("render units", "no UI allocator to hold the id table");
    AllocParam params;
    // Stored in pUnits at once, so that its destructor covers the failures that follow.
    pUnits->idTable =
        static_cast<int32_t*>(allocator->Alloc(static_cast<uint32_t>(highest + 1) * sizeof(int32_t), &params));
    if (pUnits->idTable == nullptr) return Fail("render units", "no memory for the id table");
    pUnits->idTableSize = highest + 1;
    // -1 marks an id that has no unit. Units with ids 5 and 2, in that order, give six entries:
    // entry 5 holds 0, entry 2 holds 1 and the rest stay -1.
    for (int32_t i = 0; i <= highest; ++i) pUnits->idTable[i] = -1;
    pUnits->units = new RenderUnit[static_cast<size_t>(count)];
    pUnits->count = count;

    int32_t position = 0;
    for (int32_t index = first; index < last; ++position) {
        const uint32_t id = LoadLE32(m_pData + index);
        const uint32_t size = LoadLE32(m_pData + index + 4);
        // An empty unit is reported but kept with no records, so positions still match the first
        // pass's count.
        if (size == 8) DebugPrintf("[UixLoader::LoadRuFiles] Lumo detected invalid movie render unit.\n");
        // If an id occurs twice, the later position wins in the table, while both units stay in
        // the array.
        pUnits->idTable[id] = position;
        RenderUnit& unit = pUnits->units[position];
        // The reader points into the container's data behind the 8-byte chunk header.
        unit.m_Reader = {m_pData + index + 8, size - 8, 0};
        unit.m_AnimationIndex = static_cast<uint32_t>(m_pAnimation->m_Index);
        // Called again only for the count; the first pass has already accepted this payload.
        CheckRecords(unit.m_Reader.m_pData, unit.m_Reader.m_Size, "", &unit.m_RecordCount);
        // The parentheses set every slot to null, which is what a record without a bound texture
        // keeps.
        if (unit.m_RecordCount != 0) unit.m_pTextures = new QvTexture*[unit.m_RecordCount]();
        index += static_cast<int32_t>(size);
    }
    return true;
}

void UixLoader::BindTextures(AnimationInfo* pAnimation) {
    // The first textured record decides the dictionary for the whole container.
    QvTexDictionary* dictionary = nullptr;
    char name[128];
    for (int32_t u = 0; u < pAnimation->m_RenderUnitCount; ++u) {
        RenderUnit& unit = pAnimation->m_pRenderUnits[u];
        const uint8_t* payload = unit.m_Reader.m_pData;
        uint32_t pos = 0;
        for (uint32_t r = 0; r < unit.m_RecordCount; ++r) {
            const uint32_t textureId = LoadLE32(payload + pos + SHAPE_RECORD_TEXTURE_ID);
            // Advanced before any `continue`, so that pos stays in step with r for skipped records
            // as well.
            pos += LoadLE32(payload + pos);
            if (textureId == 0) continue;
            // Texture id 12 in a container titled "menu" gives "12_menu". The title comes from
            // m_Name, so Load must fill that in first.
            snprintf(name, sizeof(name), "%d_%s", static_cast<int32_t>(textureId), pAnimation->m_Name);
            // The search is repeated for each textured record until one yields a dictionary; after
            // that, all lookups go to that dictionary.
            if (dictionary == nullptr) {
                QvTexture* texture = FindTextureByReference(reinterpret_cast<const uint8_t*>(name));
                ZU_WARNING(texture != nullptr, "Unable to find texture %s for a movie file.", name);
                if (texture != nullptr) {
                    dictionary = QvTextureGetDictionary(texture);
                    ZU_WARNING(dictionary != nullptr,
                               "Unable to find the texture dictionary associated with texture %s for Lumo.", name);
                }
            }
            // Records passed over here keep a null texture and are not visited again when a later
            // one finds the dictionary.
            if (dictionary == nullptr) continue;
            unit.m_pTextures[r] = QvTexDictionaryFindNamedTexture(dictionary, name);
            ZU_WARNING(unit.m_pTextures[r] != nullptr, "Unable to find texture %s for a movie file.", name);
        }
    }
}

bool UixLoader::Load(AnimationInfo* pAnimation) {
    m_Error.clear();
    uint32_t word = 0;
    // Set directly instead of through Fail, so data of another kind is turned away without a debug
    // line, and before the loader's animation pointer changes.
    if (!ReadU32(0, &word) || word != UIX_TAG_FILE) {
        m_Error = "header: the first word is not uixf";
        return false;
    }
    m_pAnimation = pAnimation;
    m_pTitle = nullptr;

    bool fileFound = false;
    bool lumoFound = false;
    bool constFound = false;
    bool unitsFound = false;
    char title[AnimationInfo::NAME_SIZE] = {};
    const uint8_t* image = nullptr;
    uint32_t imageSize = 0;
    const uint8_t* constants = nullptr;
    uint32_t constantSize = 0;
    Units units;

    // A tail of 8 bytes or fewer is not read as a chunk, and a stream shorter than 8 bytes skips
    // the loop.
    for (int32_t index = 0; index < m_StreamLength - 8;) {
        int32_t start = index;
        uint32_t tag = LoadLE32(m_pData + start);
        uint32_t size = 0;
        if (tag == UIX_TAG_FILE && !fileFound) {
            if (!ReadChunk(start, m_StreamLength, "header", &size)) return false;
            // The header's own size does not skip it when a title follows.
            const int32_t titleStart = start + 8;
            uint32_t next = 0;
            // With a title, size and start switch to the title chunk, so the walk resumes behind
            // it: a header at 0 and a title at 8 of size 24 continue at 32. Without one, the
            // header's own size is skipped and fileFound stays false.
            if (ReadU32(titleStart, &next) && next == UIX_TAG_TITLE) {
                if (!ReadChunk(titleStart, m_StreamLength, "title", &size)) return false;
                const char* text = reinterpret_cast<const char*>(m_pData + titleStart + 8);
                const size_t length = strnlen(text, size - 8);
                // strnlen stops at the payload's end, so a full-length result means no terminator
                // was found. An empty payload fails here too.
                if (length == size - 8) return Fail("title", "is not terminated");
                if (length >= AnimationInfo::NAME_SIZE) return Fail("title", "is longer than 63 characters");
                memcpy(title, text, length + 1);
                // Points into the container's data, unlike the entry's name, which is a copy.
                m_pTitle = text;
                fileFound = true;
                start = titleStart;
            }
        } else {
            if (!ReadChunk(start, m_StreamLength, TagName(tag).c_str(), &size)) return false;
            switch (tag) {
            case UIX_TAG_FILE: break;
            case UIX_TAG_IMAGE:
                ZU_ASSERT(fileFound);
                ZU_ASSERT(!lumoFound);
                image = m_pData + start + 8;
                imageSize = size - 8;
                lumoFound = true;
                break;
            case UIX_TAG_CONSTS:
                ZU_ASSERT(fileFound);
                ZU_ASSERT(!constFound);
                constants = m_pData + start + 8;
                constantSize = size - 8;
                constFound = true;
                break;
            case UIX_TAG_UNITS:
                ZU_ASSERT(fileFound);
                // A second LoadRuFiles would overwrite the pointers in `units` and leak the first
                // set.
                if (unitsFound) return Fail("render units", "a second chunk");
                if (!LoadRuFiles(start, start + static_cast<int32_t>(size), &units)) return false;
                unitsFound = true;
                break;
            case UIX_TAG_ALIGN: break;
            default: ZU_ASSERT_MSG(false, "Lumo: in lmx loading, unknown tag - file is corrupted??"); break;
            }
        }
        index = start + static_cast<int32_t>(size);
    }
    if (!lumoFound) return Fail("movie image", "is missing");
    if (!constFound) return Fail("constant file", "is missing");

    // Nothing below returns a failure, so a refused container leaves the entry as it was. The old
    // units must go before their pointers are overwritten.
    pAnimation->ReleaseUnits();
    memcpy(pAnimation->m_Name, title, sizeof(title));
    pAnimation->m_pMovieImage = image;
    pAnimation->m_MovieImageSize = imageSize;
    pAnimation->m_pConstantFile = constants;
    pAnimation->m_ConstantFileSize = constantSize;
    pAnimation->m_pRenderUnits = units.units;
    pAnimation->m_RenderUnitCount = units.count;
    pAnimation->m_pIdTable = units.idTable;
    pAnimation->m_IdTableSize = units.idTableSize;
    // The entry owns them now.
    units.units = nullptr;
    units.idTable = nullptr;
    // Runs after the hand-over because it reads the units and the name from the entry. The unit
    // chunk is optional; without it the entry has null units and a count of 0.
    if (unitsFound) BindTextures(pAnimation);
    // Set last, when units and textures are in place.
    pAnimation->SetState(AnimationInfo::LOADED);
    return true;
}

}  // namespace Lumo
