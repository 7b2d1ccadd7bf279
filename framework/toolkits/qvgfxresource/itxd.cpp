// Image texture dictionaries: the checked view over the image and the native
// objects made from it.
#include "framework/toolkits/qvgfxresource/itxd.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "common/report.h"
#include "framework/toolkits/qvgfxresource/itxdlayout.h"
#include "platform/gfx/d3d.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/driver/xbox/xbmemory.h"
#include "vandre/src/plcore/qvlink.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvstream.h"
#include "vandre/src/qvtexture.h"

namespace gfx = platform::gfx;
using namespace itxd;

namespace {

// A loaded image: its block and the device headers that describe the pixel
// data inside it. The headers live here, beside the image, not in it.
struct ImageRecord {
    // Stays null until the loader makes it, so a load that fails early hands Release a record
    // without a dictionary.
    QvTexDictionary* dictionary = nullptr;
    // Address of the physical memory that holds the whole payload, relocation table included; 0
    // means none was allocated and none is freed.
    uint32_t block = 0;
    // Held through pointers because each raster extension keeps the bare address of its header:
    // the vector may grow and move its elements, but the headers stay where they are.
    std::vector<std::unique_ptr<gfx::D3DTexture>> textures;
    std::vector<std::unique_ptr<gfx::D3DPalette>> palettes;
    // Every native texture made so far, in ring order. Release walks this list, so a texture has
    // to be entered here as soon as it exists, or a later failure would leave it behind.
    std::vector<QvTexture*> members;
};

struct ItxdModule {
    std::vector<std::unique_ptr<ImageRecord>> images;
};
ItxdModule g_module;

// The body of an image, read through its relocation table. Every offset a
// record yields is checked before it is used.
class BodyView {
public:
    // The bytes are borrowed, not copied, so the image must outlive the view. A size that is no
    // multiple of 4 leaves its last bytes outside the bitmap: 10 bytes give 2 words, and no field
    // can be marked at offset 8.
    BodyView(const uint8_t* body, uint32_t size)
        : m_body(body), m_size(size), m_words(size / 4), m_relocated((m_words + 63) / 64, 0) {}

    uint32_t Size() const { return m_size; }

    // Marks the field that a relocation entry names; false for a field past
    // the body or one named twice.
    bool MarkRelocated(uint32_t entry) {
        // The two low bits of an entry are dropped, so entries 8 and 11 both name the field at 8.
        // The sum below is made in 64 bits because a field of 0xFFFFFFFC plus 4 would wrap to 0
        // and pass.
        const uint32_t field = entry & ~3u;
        if (uint64_t{field} + 4 > m_size || IsRelocated(field)) return false;
        // One 64-bit element covers 64 words, which is 256 body bytes. Field 260 is word 65, so it
        // sets bit 1 of element 1.
        m_relocated[field / 256] |= uint64_t{1} << (field / 4 % 64);
        return true;
    }
    bool Holds(uint32_t at, uint32_t bytes) const { return uint64_t{at} + bytes <= m_size; }
    bool IsRelocated(uint32_t at) const {
        // An unaligned or out-of-range offset answers false before the bitmap is indexed, so
        // callers may ask about any offset.
        return at % 4 == 0 && at / 4 < m_words && (m_relocated[at / 256] >> (at / 4 % 64) & 1) != 0;
    }

    // Word, Byte and Bytes check nothing themselves: the caller must first have shown with Holds
    // or Pointer that the record around the offset lies in the body. The copy makes the read
    // independent of alignment.
    uint32_t Word(uint32_t at) const {
        uint32_t word;
        std::memcpy(&word, m_body + at, 4);
        return word;
    }
    uint8_t Byte(uint32_t at) const { return m_body[at]; }
    const uint8_t* Bytes(uint32_t at) const { return m_body + at; }

    // The body offset a relocated field holds, when it names a record of
    // `bytes` bytes inside the body on a word boundary.
    bool Pointer(uint32_t at, uint32_t bytes, uint32_t* out) const {
        // A plain number that merely looks like an offset is refused, because only fields named by
        // the relocation table count as pointers. On failure the output is left untouched, and
        // offset 0 is a valid target.
        if (!IsRelocated(at)) return false;
        const uint32_t target = Word(at);
        if (target % 4 != 0 || !Holds(target, bytes)) return false;
        *out = target;
        return true;
    }

private:
    const uint8_t* m_body;
    uint32_t m_size;
    uint32_t m_words;
    std::vector<uint64_t> m_relocated;  // one bit per body word
};

// A name field must end inside its 32 bytes.
bool Name(const BodyView& view, uint32_t at, char* out) {
    // The whole field must already be known to lie in the body. All 32 bytes are copied, so the
    // output needs room for kNameSize characters; it is written only when a terminator was found.
    const uint8_t* bytes = view.Bytes(at);
    if (std::memchr(bytes, 0, kNameSize) == nullptr) return false;
    std::memcpy(out, bytes, kNameSize);
    return true;
}

// An unknown code gives 0, which the caller takes as a refusal.
uint32_t PaletteEntries(uint32_t sizeCode) {
    return sizeCode == kPalette256 ? 256 : sizeCode == kPalette32 ? 32 : 0;
}

// Turns the checked body into native objects and enters each one in the record as it goes. It
// undoes only what never reached the record; after a failure the caller has to pass the record to
// Release.
class Loader {
public:
    // The view is kept by reference and must outlive the loader. The body address is the device's
    // address of body offset 0, to which pixel and palette offsets are added.
    Loader(const BodyView& view, uint32_t bodyAddress, ImageRecord* record)
        : m_view(view), m_bodyAddress(bodyAddress), m_record(record) {}

    const char* failure = nullptr;

    // Walks the dictionary's ring of textures and makes each one natively.
    bool Run() {
        // The dictionary record sits at body offset 0, so an empty body is refused here and the
        // ring head can be read at its fixed offset.
        if (!m_view.Holds(0, kDictSize)) return Fail("the body holds no dictionary");
        m_record->dictionary = QvTexDictionaryCreate();
        if (m_record->dictionary == nullptr) return Fail("no dictionary can be made");
        // Each texture is a distinct record, so the ring has at most this
        // many; a longer walk is a ring that does not close.
        const uint32_t most = m_view.Size() / kTexSize;
        uint32_t node = 0;
        if (!m_view.Pointer(kDictTextureRing, 8, &node)) return Fail("the texture ring's head is not a valid offset");
        std::vector<uint32_t> seen;
        // The ring closes when a link leads back to the head's own offset, 8. A head that points
        // to itself is an empty dictionary, which loads successfully.
        while (node != kDictTextureRing) {
            if (node < kTexLink || seen.size() >= most) return Fail("the texture ring does not close");
            // Links point at the link field inside a texture record, not at its start: node 32
            // means the texture at 24. A node below 8 was refused above because this subtraction
            // would wrap.
            const uint32_t texture = node - kTexLink;
            seen.push_back(texture);
            // Pointer vouched only for the 8 link bytes, so the full 88-byte record is checked
            // before MakeTexture reads its names and sampling word.
            if (!m_view.Holds(texture, kTexSize)) return Fail("a texture record runs past the body");
            if (!MakeTexture(texture)) return false;
            if (!m_view.Pointer(texture + kTexLink, 8, &node)) return Fail("a texture link is not a valid offset");
        }
        std::sort(seen.begin(), seen.end());
        if (std::adjacent_find(seen.begin(), seen.end()) != seen.end()) return Fail("the texture ring does not close");
        return true;
    }

private:
    bool Fail(const char* what) {
        failure = what;
        return false;
    }

    bool MakeTexture(uint32_t at) {
        uint32_t raster = 0, header = 0;
        if (!m_view.Pointer(at + kTexRaster, kRasSize, &raster)) return Fail("a texture's raster is not a valid offset");
        if (!m_view.Pointer(raster + kExtTextureHeader, kHdrSize, &header))
            return Fail("a raster's texture header is not a valid offset");
        char name[kNameSize], maskName[kNameSize];
        if (!Name(m_view, at + kTexName, name) || !Name(m_view, at + kTexMaskName, maskName))
            return Fail("a texture name does not end in its field");

        const int32_t width = static_cast<int32_t>(m_view.Word(raster + kRasWidth));
        const int32_t height = static_cast<int32_t>(m_view.Word(raster + kRasHeight));
        const int32_t depth = static_cast<int32_t>(m_view.Word(raster + kRasDepth));
        const uint32_t levels = m_view.Byte(raster + kExtLevels);
        const uint32_t format = m_view.Word(header + kHdrFormat);
        // Sizes of 0x80000000 and above turn negative in the signed casts and fall to the first
        // two tests. The header must repeat the raster's size, since the native raster is made
        // from one and the device header from the other.
        if (width <= 0 || height <= 0 || width > qvMAXTEXTURESIZE || height > qvMAXTEXTURESIZE ||
            m_view.Word(header + kHdrWidth) != static_cast<uint32_t>(width) ||
            m_view.Word(header + kHdrHeight) != static_cast<uint32_t>(height))
            return Fail("a texture header's size does not match its raster");
        if (levels == 0) return Fail("a raster has no mip levels");

        // The device header first: it says how many bytes the levels need,
        // which must lie inside the body.
        uint32_t pixels = 0;
        // Pointer does not fit here, as the byte count is not known yet. Only the start is tested
        // now; the end is tested once the device header has given the size.
        if (!m_view.IsRelocated(header + kHdrData) || (pixels = m_view.Word(header + kHdrData)) >= m_view.Size())
            return Fail("a texture's pixel data is not a valid offset");
        auto deviceTexture = std::make_unique<gfx::D3DTexture>();
        const uint32_t bytes =
            gfx::XGSetTextureHeader(static_cast<uint32_t>(width), static_cast<uint32_t>(height), levels, 0, format,
                                    0, deviceTexture.get(), m_bodyAddress + pixels, m_view.Word(header + kHdrPitch));
        // A result of 0 has to be caught before the range check, which a zero length would pass.
        if (bytes == 0) return Fail("the device refuses a texture header");
        if (!m_view.Holds(pixels, bytes)) return Fail("a texture's pixel data runs past the body");

        std::unique_ptr<gfx::D3DPalette> devicePalette;
        // The palette is optional and has three cases: a relocated field must lead to a valid
        // header, an unrelocated zero means no palette, and an unrelocated non-zero value is
        // refused.
        if (m_view.IsRelocated(raster + kExtPaletteHeader)) {
            uint32_t palette = 0, paletteData = 0;
            if (!m_view.Pointer(raster + kExtPaletteHeader, kPalSize, &palette))
                return Fail("a raster's palette header is not a valid offset");
            const uint32_t entries = PaletteEntries(m_view.Word(palette + kPalSizeCode));
            if (entries == 0) return Fail("a palette's size code is unknown");
            // Each entry takes 4 bytes, so 256 entries need 1024 bytes and 32 need 128, all inside
            // the body. The offset is assigned within the condition, after the field is known to
            // be relocated.
            if (!m_view.IsRelocated(palette + kPalData) || !m_view.Holds(paletteData = m_view.Word(palette + kPalData), entries * 4))
                return Fail("a palette's data is not a valid offset");
            devicePalette = std::make_unique<gfx::D3DPalette>();
            if (gfx::XGSetPaletteHeader(entries, devicePalette.get(), m_bodyAddress + paletteData) == 0)
                return Fail("the device refuses a palette header");
        } else if (m_view.Word(raster + kExtPaletteHeader) != 0) {
            return Fail("a raster's palette header is not a valid offset");
        }

        // The type byte fills bits 0-7 and the format byte bits 8-15: type 0x04 with format 0x05
        // gives 0x0504, before the flag that keeps the raster from allocating pixels is added.
        const int32_t flags = m_view.Byte(raster + kRasType) | (int32_t{m_view.Byte(raster + kRasFormat)} << 8) |
                              qvRASTERDONTALLOCATE;
        QvRaster* native = QvRasterCreate(width, height, depth, flags);
        if (native == nullptr) return Fail("a raster's type or format cannot be made");
        QvXboxRasterExt* ext = QvXboxRasterGetExtension(native);
        QvTexture* texture = ext != nullptr ? QvTextureCreate(native) : nullptr;
        // Covers both a missing extension and a failed texture. The raster is not in the record
        // yet, so it has to be destroyed here.
        if (texture == nullptr) {
            QvRasterDestroy(native);
            return Fail("a texture cannot be made");
        }
        // The raster owns no device memory: the headers and the block are
        // the image's, given back when it unloads.
        ext->resource = deviceTexture.get();
        ext->palette = devicePalette.get();
        ext->levels = static_cast<uint8_t>(levels);
        ext->compressed = m_view.Byte(raster + kExtCompressed);
        ext->hasAlpha = m_view.Byte(raster + kExtHasAlpha);
        m_record->textures.push_back(std::move(deviceTexture));
        if (devicePalette != nullptr) m_record->palettes.push_back(std::move(devicePalette));
        m_record->members.push_back(texture);

        QvTextureSetName(texture, name);
        QvTextureSetMaskName(texture, maskName);
        // One word packs three settings: 0x2106 gives filter 6, U addressing 1 and V addressing 2.
        const uint32_t sampling = m_view.Word(at + kTexFilterAddressing);
        QvTextureSetFilterMode(texture, static_cast<int32_t>(sampling & 0xFF));
        QvTextureSetAddressingU(texture, static_cast<int32_t>((sampling >> 8) & 0xF));
        QvTextureSetAddressingV(texture, static_cast<int32_t>((sampling >> 12) & 0xF));
        // The image's ring is taken as it stands and in its order, without
        // the name search that adding textures one by one makes.
        texture->dictionary = m_record->dictionary;
        // The insertion point is the list's last link, so each texture lands behind the one before
        // it: A, B, C in the image stay A, B, C.
        QvLinkAddHead(m_record->dictionary->textureList.prev, &texture->dictionaryLink);
        return true;
    }

    const BodyView& m_view;
    uint32_t m_bodyAddress;
    ImageRecord* m_record;
};

// Also takes a half-built record from a failed load. It runs once per record, since the block and
// dictionary fields are not cleared, and the device headers are freed only when the record itself
// is destroyed afterwards.
void Release(ImageRecord* record) {
    for (QvTexture* texture : record->members) {
        // The render state lets go of the raster while it still exists, and the texture leaves the
        // dictionary before it is destroyed.
        _qvXbRenderStateTextureRasterPurge(QvTextureGetRaster(texture));
        QvTexDictionaryRemoveTexture(texture);
        QvTextureDestroy(texture);
    }
    record->members.clear();
    // The headers die with the record: a stage still holding one would reach
    // freed memory when the device next rebinds it.
    for (auto& texture : record->textures) {
        // Unbinding comes before the wait, so that no stage can take the header up again once the
        // device has finished with it.
        _qvXbTextureUnbind(texture.get());
        gfx::D3DResource_BlockUntilNotBusy(texture.get());
    }
    for (auto& palette : record->palettes) {
        _qvXbPaletteUnbind(palette.get());
        gfx::D3DResource_BlockUntilNotBusy(palette.get());
    }
    if (record->dictionary != nullptr) {
        // Another dictionary that is current stays so; only this one must not remain current after
        // its destruction.
        if (QvTexDictionaryGetCurrent() == record->dictionary) QvTexDictionarySetCurrent(nullptr);
        QvTexDictionaryDestroy(record->dictionary);
    }
    // The block goes last, after the waits above, because the device reads pixels and palettes
    // straight from it.
    if (record->block != 0) _qvXbMemoryPhysicalFree(record->block);
}

std::vector<std::unique_ptr<ImageRecord>>::iterator Find(const QvTexDictionary* dictionary) {
    return std::find_if(g_module.images.begin(), g_module.images.end(),
                        [&](const auto& record) { return dictionary != nullptr && record->dictionary == dictionary; });
}

}  // namespace

QvTexDictionary* ItxdLoad(QvStream* stream, uint32_t length, const char* name) {
    const char* what = nullptr;
    auto record = std::make_unique<ImageRecord>();
    uint8_t* image = nullptr;
    // Each condition of this chain does one step of the load, and the first to fail names the
    // reason and stops the rest. The block is stored in the record at once, so Release frees it
    // when a later step fails.
    if (stream == nullptr) {
        what = "there is no stream";
    } else if (length < 4) {
        what = "the payload holds no relocation count";
    } else if ((record->block = _qvXbMemoryPhysicalAlloc(length, kTableAlignment)) == 0 ||
               (image = gfx::PhysicalView(record->block, length)) == nullptr) {
        what = "no physical memory for the image";
    } else if (QvStreamRead(stream, image, length) != length) {
        what = "the payload cannot be read";
    } else {
        uint32_t count;
        std::memcpy(&count, image, 4);
        // The count word and the entries are padded together: 31 entries put the body at 128, 32
        // put it at 256. The 64-bit result cannot wrap for a huge count, and once it fits the
        // length, every entry read below lies inside the image.
        const uint64_t bodyStart = BodyStart(count);
        if (bodyStart > length) {
            what = "the relocation table runs past the payload";
        } else {
            BodyView view(image + bodyStart, static_cast<uint32_t>(length - bodyStart));
            // The whole table is marked before the loader runs, because Pointer refuses any field
            // that is not marked yet.
            for (uint32_t i = 0; i < count && what == nullptr; ++i) {
                uint32_t entry;
                std::memcpy(&entry, image + 4 + 4 * uint64_t{i}, 4);
                if (!view.MarkRelocated(entry)) what = "a relocation names no field of the body, or one twice";
            }
            if (what == nullptr) {
                Loader loader(view, record->block + static_cast<uint32_t>(bodyStart), record.get());
                if (!loader.Run()) what = loader.failure;
            }
        }
    }
    if (what != nullptr) {
        Release(record.get());
        ReportError("qvID_ITXD %s: %s; the image is refused\n", name != nullptr ? name : "?", what);
        return nullptr;
    }
    QvTexDictionary* dictionary = record->dictionary;
    // Reached only on success, so a refused image leaves the current dictionary as it was. The
    // pointer was copied out first because the record is moved away on the next line.
    QvTexDictionarySetCurrent(dictionary);
    g_module.images.push_back(std::move(record));
    return dictionary;
}

bool ItxdUnload(QvTexDictionary* dictionary) {
    auto found = Find(dictionary);
    if (found == g_module.images.end()) return false;
    // Release must come before the erase: erasing destroys the headers, which the device may still
    // have bound until then.
    Release(found->get());
    g_module.images.erase(found);
    return true;
}

// Null answers false, since Find matches no record to it.
bool ItxdIsImageDictionary(const QvTexDictionary* dictionary) { return Find(dictionary) != g_module.images.end(); }
