// "HUD" resources: reading and checking element records, building the tree
// in the resource's block, and unloading it.
//
// An element record is: u32 record type (1, 3, 5, 11, 19, 43 or 65, the
// class's element type id); the class's fixed image (32 to 120 bytes, whose
// word at 4 repeats the type); the class's texts, each u16 L, u16 P and
// L + P bytes (L = 0: no text; else zero-terminated within them); u32 child
// count and that many records. Children c1 .. cn in file order chain as
// c1, cn, .. c2: each later child goes directly after the first.
#include "modules/hud/hudresourcemanager.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "common/assert.h"
#include "common/byteorder.h"
#include "common/report.h"
#include "modules/hud/display2dmanager.h"
#include "modules/hud/hudelement.h"
#include "vandre/src/qvstream.h"

namespace {

const char* const kType = "HUD";
const char* const kKind = "HUD data";
constexpr uint32_t kHeaderBytes = 4;
constexpr uint32_t kMaxTexts = 3;
// The least a record can take: type, the smallest image, one empty text, a child count.
constexpr uint32_t kMinRecordBytes = 4 + 32 + 4 + 4;
// Both the block's base and each object's offset in it keep this alignment, so that placement new
// can build a class at any offset AlignObject yields.
constexpr size_t kObjectAlign = alignof(std::max_align_t);

// The image's field offsets.
enum : uint32_t {
    // Offsets count from the start of the image, after the record type word. Reader checks only
    // that the whole image is present, so a field must end within its kind's imageBytes: the icon
    // row's y offset at 116 ends at 120, the full size of that image.
    kTypeIdAt = 4,
    kXAt = 12,
    kYAt = 16,
    kFlagsAt = 28,
    kWidthAt = 32,
    kHeightAt = 36,
    kColourAt = 40,
    kUVAt = 52,
    kDirectionAt = 68,
    kMaxAt = 72,
    kValueAt = 76,
    kIconUVAt = 88,
    kIconWidthAt = 104,
    kIconHeightAt = 108,
    kIconOffsetXAt = 112,
    kIconOffsetYAt = 116,
    // Text images reuse offsets that other classes give to other fields: 36 is a height in an
    // image element but the font key here, and 40 is four colour bytes there but a palette index
    // here. An offset means something only once the record type is known.
    kTextFontAt = 36,
    kTextColourAt = 40,
    kTextScaleAt = 44,
    kBoxFontAt = 72,
    kBoxColourAt = 76,
    kBoxMarginXAt = 80,
    kBoxMarginYAt = 84,
    kBoxOffsetXAt = 88,
    kBoxOffsetYAt = 92,
    kBoxOutlineColourAt = 96,
    kBoxScaleAt = 100,
    kBoxOutlineAt = 104,
};

// What the reader needs to step over a record and to reserve room for its object before any object
// exists.
struct RecordKind {
    uint32_t type;
    // The fixed image's size without the record type word before it or the texts after it.
    uint32_t imageBytes;
    uint32_t textCount;
    size_t objectBytes;
};

// Each row must agree with its case in Construct. textCount has to cover the text slots that case
// uses, and objectBytes has to be the size of the class it builds, or neighbouring objects in the
// block would overlap.
constexpr RecordKind kKinds[] = {
    {HudElement::kElementId, 32, 1, sizeof(HudElement)},
    {HudImageElement::kElementId, 68, 2, sizeof(HudImageElement)},
    {HudTextElement::kElementId, 48, 2, sizeof(HudTextElement)},
    {HudMeterElement::kElementId, 80, 2, sizeof(HudMeterElement)},
    {HudTextBoxElement::kElementId, 108, 3, sizeof(HudTextBoxElement)},
    {HudIconMeterElement::kElementId, 120, 3, sizeof(HudIconMeterElement)},
    {HudRasterElement::kElementId, 64, 1, sizeof(HudRasterElement)},
};

// The match is on the whole id, not on single bits: 3 finds the image element, while 7 finds
// nothing although its bits are all known ones.
const RecordKind* FindKind(uint32_t type) {
    for (const RecordKind& kind : kKinds)
        if (kind.type == type) return &kind;
    return nullptr;
}

// Rounds up to the next multiple of kObjectAlign, which must be a power of two for the mask to
// work. With an alignment of 16, 20 becomes 35 & ~15 = 32, and 32 stays 32.
size_t AlignObject(size_t bytes) { return (bytes + kObjectAlign - 1) & ~(kObjectAlign - 1); }

// One record as read: where its image lies and its texts (null for none).
struct Record {
    // The image and text pointers lead into the reader's buffer, so a record, and any element that
    // keeps its texts, is valid only as long as that buffer.
    const RecordKind* pKind;
    const uint8_t* pImage;
    const char* texts[kMaxTexts];
    uint32_t childCount;
};

// A bounds-checked cursor over the data; every failure is reported once,
// naming the resource, and stops the read.
class Reader {
public:
    Reader(const uint8_t* pData, uint32_t size, const char* pName) : m_pData(pData), m_size(size), m_pName(pName) {}

    // Returns false so that a caller can report and give up in one statement. The byte reported is
    // the cursor's place at the time of the failure, counted from the end of the resource header.
    bool Fail(const char* what) {
        if (!m_failed) ReportRefusedInput(ReportDefaultCode | REPORT_WARNING, kKind, m_pName, "%s at byte %u.", what, m_at);
        m_failed = true;
        return false;
    }
    // Cannot wrap below zero: the cursor moves only after the step has been compared with this
    // value, so m_at never passes m_size.
    uint32_t Left() const { return m_size - m_at; }
    uint32_t At() const { return m_at; }

    // Takes one record up to and including its child count, leaving the cursor on the first
    // child's record type, or on whatever follows when there are no children.
    bool ReadRecord(Record* pOut) {
        if (Left() < 4) return Fail("a record type overruns the data");
        const uint32_t type = LoadLE32(m_pData + m_at);
        pOut->pKind = FindKind(type);
        if (pOut->pKind == nullptr) {
            // The type goes into its own message, so Fail is bypassed and the failed flag is set
            // by hand to keep a later Fail from reporting again.
            ReportPrintf(ReportDefaultCode | REPORT_WARNING, "Error - HUD Element type %X unknown in %s\n", type, m_pName);
            m_failed = true;
            return false;
        }
        m_at += 4;
        if (Left() < pOut->pKind->imageBytes) return Fail("an element image overruns the data");
        pOut->pImage = m_pData + m_at;
        // The id decides the class the typed lookups take it for.
        if (LoadLE32(pOut->pImage + kTypeIdAt) != type) return Fail("an element's type id differs from its record type");
        m_at += pOut->pKind->imageBytes;
        // Slots beyond the class's text count are set to null and read nothing. Slot 0 is the
        // element's name; the meaning of slots 1 and 2 depends on the class, as Construct shows.
        for (uint32_t i = 0; i < kMaxTexts; ++i) {
            pOut->texts[i] = nullptr;
            if (i < pOut->pKind->textCount && !ReadText(&pOut->texts[i])) return false;
        }
        if (Left() < 4) return Fail("a child count overruns the data");
        pOut->childCount = LoadLE32(m_pData + m_at);
        m_at += 4;
        // Dividing avoids the overflow that multiplying a huge count could cause. With 100 bytes
        // left, 100 / 44 allows 2 children, so a count of 3 is refused here. Passing is no proof
        // that the children fit; each one is still checked when it is read.
        if (pOut->childCount > Left() / kMinRecordBytes) return Fail("a child count overruns the data");
        return true;
    }

private:
    bool ReadText(const char** ppText) {
        if (Left() < 4) return Fail("a text overruns the data");
        // Two 16-bit values add up to at most 131070, so the sums below cannot overflow 32 bits.
        const uint32_t length = LoadLE16(m_pData + m_at), padding = LoadLE16(m_pData + m_at + 2);
        m_at += 4;
        if (Left() < length + padding) return Fail("a text overruns the data");
        const char* pText = reinterpret_cast<const char*>(m_pData + m_at);
        // The terminator may lie in the padding: with L = 4 and P = 4, four letters followed by
        // four zero bytes pass. Without one, later string reads would run on into the next record.
        if (length != 0 && std::memchr(pText, 0, length + padding) == nullptr) return Fail("a text has no terminator");
        *ppText = length != 0 ? pText : nullptr;
        // Padding is skipped even when the text is empty, so L = 0 with P = 4 gives a null text
        // and still moves the cursor 4 bytes.
        m_at += length + padding;
        return true;
    }

    const uint8_t* m_pData;
    uint32_t m_size;
    uint32_t m_at = 0;
    const char* m_pName;
    bool m_failed = false;
};

// These field readers do no bounds check of their own; they count on ReadRecord having found the
// whole image in the data.
float F32(const uint8_t* pImage, uint32_t at) { return LoadLEF32(pImage + at); }
uint32_t U32(const uint8_t* pImage, uint32_t at) { return LoadLE32(pImage + at); }
int32_t I32(const uint8_t* pImage, uint32_t at) { return static_cast<int32_t>(U32(pImage, at)); }
QvRGBA Colour(const uint8_t* pImage, uint32_t at) { return {pImage[at], pImage[at + 1], pImage[at + 2], pImage[at + 3]}; }
HudUVRect UV(const uint8_t* pImage, uint32_t at) {
    return {F32(pImage, at), F32(pImage, at + 4), F32(pImage, at + 8), F32(pImage, at + 12)};
}

// Shared by the image, meter, icon meter and text box. A raster record must not come through here:
// its image is 64 bytes, and the UV rectangle at 52 would end at 68.
void ReadImageFields(HudImageElement* e, const Record& r) {
    e->m_width = F32(r.pImage, kWidthAt);
    e->m_height = F32(r.pImage, kHeightAt);
    e->m_colour = Colour(r.pImage, kColourAt);
    e->m_pTextureRef = r.texts[1];
    e->m_uv = UV(r.pImage, kUVAt);
}

void ReadMeterFields(HudMeterElement* e, const Record& r) {
    ReadImageFields(e, r);
    // Direction, maximum and value are stored as found, with no range check at load; the class's
    // drawing has to cope with any of them.
    e->m_direction = U32(r.pImage, kDirectionAt);
    e->m_max = I32(r.pImage, kMaxAt);
    e->m_value = I32(r.pImage, kValueAt);
}

// The element of the record's class at `pMemory`, its fields from the image.
HudElement* Construct(void* pMemory, const Record& r) {
    // The memory must be aligned to kObjectAlign and hold the kind's objectBytes. Name and texts
    // are stored as pointers into the record's buffer, so elements meant to last must be built
    // from the block's own copy.
    const char* pName = r.texts[0];
    const float x = F32(r.pImage, kXAt), y = F32(r.pImage, kYAt);
    const uint32_t flags = U32(r.pImage, kFlagsAt);
    switch (r.pKind->type) {
        case HudImageElement::kElementId: {
            auto* e = new (pMemory) HudImageElement(pName, x, y, flags);
            ReadImageFields(e, r);
            return e;
        }
        case HudMeterElement::kElementId: {
            auto* e = new (pMemory) HudMeterElement(pName, x, y, flags);
            ReadMeterFields(e, r);
            return e;
        }
        case HudIconMeterElement::kElementId: {
            auto* e = new (pMemory) HudIconMeterElement(pName, x, y, flags);
            ReadMeterFields(e, r);
            // Slot 1 already went to the background's texture in ReadImageFields, so the icons'
            // texture is the third text.
            e->m_pIconTextureRef = r.texts[2];
            e->m_iconUV = UV(r.pImage, kIconUVAt);
            e->m_iconWidth = F32(r.pImage, kIconWidthAt);
            e->m_iconHeight = F32(r.pImage, kIconHeightAt);
            e->m_iconOffsetX = F32(r.pImage, kIconOffsetXAt);
            e->m_iconOffsetY = F32(r.pImage, kIconOffsetYAt);
            return e;
        }
        case HudTextElement::kElementId: {
            auto* e = new (pMemory) HudTextElement(pName, x, y, flags);
            e->m_pText = r.texts[1];
            e->m_fontKey = U32(r.pImage, kTextFontAt);
            e->m_colourIndex = I32(r.pImage, kTextColourAt);
            e->m_scale = F32(r.pImage, kTextScaleAt);
            return e;
        }
        case HudTextBoxElement::kElementId: {
            auto* e = new (pMemory) HudTextBoxElement(pName, x, y, flags);
            ReadImageFields(e, r);
            // Here the third text is what the box displays; the second is its background texture.
            e->m_pText = r.texts[2];
            e->m_fontKey = U32(r.pImage, kBoxFontAt);
            e->m_colourIndex = I32(r.pImage, kBoxColourAt);
            e->m_marginX = F32(r.pImage, kBoxMarginXAt);
            e->m_marginY = F32(r.pImage, kBoxMarginYAt);
            e->m_textOffsetX = F32(r.pImage, kBoxOffsetXAt);
            e->m_textOffsetY = F32(r.pImage, kBoxOffsetYAt);
            e->m_outlineColour = Colour(r.pImage, kBoxOutlineColourAt);
            e->m_textScale = F32(r.pImage, kBoxScaleAt);
            e->m_outline = U32(r.pImage, kBoxOutlineAt);
            return e;
        }
        case HudRasterElement::kElementId: {
            auto* e = new (pMemory) HudRasterElement(pName, x, y, flags);
            // Only size and colour come from the data. The UV rectangle keeps its default of the
            // whole raster, and the raster stays null until SetRaster is called.
            e->m_width = F32(r.pImage, kWidthAt);
            e->m_height = F32(r.pImage, kHeightAt);
            e->m_colour = Colour(r.pImage, kColourAt);
            return e;
        }
        default:
            // Only the plain element's type gets here, since ReadRecord refuses types outside
            // kKinds. A kind added to the table without a case above would also be built as a
            // plain element.
            return new (pMemory) HudElement(pName, x, y, flags);
    }
}

// Where a tree is built: the element table, then the objects.
struct BuildArea {
    HudElement** ppElements;
    uint8_t* pObjects;
    // Offset of the next free object slot from pObjects; it grows by rounded sizes, so it stays a
    // multiple of kObjectAlign.
    size_t objectsAt = 0;
    uint32_t count = 0;
};

// Totals of the checking pass, from which Load computes the block's size.
struct TreeSize {
    uint32_t count = 0;
    size_t objectBytes = 0;
};

// Reads the tree from the data: checking and sizing it without `pArea`,
// building it into the area (the root through `ppRoot`) with one. Children
// are read in a loop over a stack bounded by the nesting cap.
bool ReadTree(Reader& reader, TreeSize* pSize, BuildArea* pArea, HudElement** ppRoot) {
    // An element whose children are still being read. pFirstChild is kept because every later
    // child is linked in right behind it; both pointers stay null in the checking pass.
    struct Frame {
        HudElement* pElement;
        HudElement* pFirstChild;
        uint32_t childrenLeft;
    };
    // One entry fewer than the nesting cap, because an element on the deepest level may have no
    // children and so never needs a frame.
    Frame stack[HUDResourceManager::kMaxNesting - 1];
    // The number of open frames; the record read next lies at level depth + 1.
    uint32_t depth = 0;
    do {
        Record record;
        if (!reader.ReadRecord(&record)) return false;
        HudElement* pElement = nullptr;
        if (pArea != nullptr) {
            pElement = Construct(pArea->pObjects + pArea->objectsAt, record);
            // Must advance by the same rounded size that is added to objectBytes below, since the
            // block was sized from that sum in the first pass.
            pArea->objectsAt += AlignObject(record.pKind->objectBytes);
            pArea->ppElements[pArea->count++] = pElement;
        }
        pSize->count++;
        pSize->objectBytes += AlignObject(record.pKind->objectBytes);
        // Depth is 0 only for the root: the loop ends as soon as the last frame is closed.
        if (depth == 0) {
            if (ppRoot != nullptr) *ppRoot = pElement;
        } else {
            Frame& parent = stack[depth - 1];
            // Counted when the child's record is read, before its own children. The parent's frame
            // can reach 0 while that child's subtree is still open above it, and is popped only
            // after the subtree is done.
            parent.childrenLeft--;
            if (pElement != nullptr) {
                if (parent.pFirstChild == nullptr) {
                    parent.pFirstChild = pElement;
                    parent.pElement->SetFirstChild(pElement);
                } else {
                    // The old link has to be taken over before it is replaced, or the children
                    // behind it would be lost. With three children, c1 links to c2 after the
                    // second; then c3 takes c2 and c1 takes c3, giving c1, c3, c2.
                    pElement->SetNextSibling(parent.pFirstChild->GetNextSibling());
                    parent.pFirstChild->SetNextSibling(pElement);
                }
            }
        }
        if (record.childCount > 0) {
            // The children would lie at level depth + 2, the root being level 1.
            if (depth + 2 > HUDResourceManager::kMaxNesting) {
                return reader.Fail("elements nest deeper than 32 levels");
            }
            // At depth 30 the element is on level 31, its children reach level 32, and this fills
            // stack[30], the last entry. At depth 31 the test above has already refused, so the
            // index stays in range.
            stack[depth++] = {pElement, nullptr, record.childCount};
        } else if (depth == 0) {
            break;
        }
        while (depth > 0 && stack[depth - 1].childrenLeft == 0) --depth;
    } while (depth > 0);
    if (reader.Left() != 0) return reader.Fail("bytes are left over after the root element");
    return true;
}

}  // namespace

HUDResourceManager::HUDResourceManager(IAllocator* pAllocator) : m_pAllocator(pAllocator) {
    ZU_ASSERT_MSG(m_pAllocator, "m_pAllocator");
    // The reference keeps the allocator alive for as long as blocks may have to be given back to
    // it.
    if (m_pAllocator != nullptr) m_pAllocator->AddRef();
    Register(kType);
}

HUDResourceManager::~HUDResourceManager() {
    while (!m_layouts.empty()) {
        auto it = m_layouts.begin();
        // Copied because erasing the entry destroys it, while Release still needs the root and the
        // element table.
        const Layout layout = it->second;
        void* pData = const_cast<void*>(it->first);
        m_layouts.erase(it);
        Release(pData, layout);
    }
    Unregister(kType);
    // Last, since the Release calls in the loop above free their blocks through this allocator.
    if (m_pAllocator != nullptr) m_pAllocator->Release();
}

void* HUDResourceManager::Load(const char* pName, const char* /*pTypeName*/, const char* /*pResourcePath*/,
                               QvStream* pStream, uint32_t size, uint32_t* pHandlerData) {
    // Set before any check, so the caller gets the size even when the load returns null.
    if (pHandlerData != nullptr) *pHandlerData = size;
    if (size == 0) return nullptr;
    ZU_CHECK_MSG(pStream, nullptr, "pStream");
    if (m_pAllocator == nullptr) return nullptr;
    const char* name = pName != nullptr ? pName : "<unnamed>";
    // A declared size the stream cannot give is refused before allocating it.
    if (size < kHeaderBytes) {
        ReportRefusedInput(ReportDefaultCode | REPORT_WARNING, kKind, name, "the resource is shorter than its header.");
        return nullptr;
    }
    // The size includes the header, so this has to be compared before the header is read from the
    // stream.
    if (size > _qvStreamBytesLeft(pStream)) {
        ReportRefusedInput(ReportDefaultCode | REPORT_WARNING, kKind, name, "the resource's %u bytes are not in its stream.",
                           size);
        return nullptr;
    }
    uint8_t header[kHeaderBytes];
    if (QvStreamRead(pStream, header, kHeaderBytes) != kHeaderBytes) {
        ReportRefusedInput(ReportDefaultCode | REPORT_WARNING, kKind, name, "the header could not be read.");
        return nullptr;
    }
    const uint32_t magic = LoadLE16(header), version = LoadLE16(header + 2);
    if (magic != HUD_DATA_MAGIC) {
        ReportPrintf(ReportDefaultCode | REPORT_WARNING,
                     "HUDResourceManager::Load wrong data stream, magic cookie doesn't match (%d != %d) for %s\n",
                     static_cast<int>(magic), static_cast<int>(HUD_DATA_MAGIC), name);
        return nullptr;
    }
    if (version != HUD_DATA_VERSION) {
        ReportPrintf(ReportDefaultCode | REPORT_WARNING,
                     "Error - Invalid HUD Data version: %d (was expecting %d). Recompile the %s datastream with latest "
                     "Brennik build\n",
                     static_cast<int>(version), static_cast<int>(HUD_DATA_VERSION), name);
        return nullptr;
    }

    // Cannot wrap, as sizes below 4 were refused above. A size of exactly 4 leaves no data, which
    // ReadRecord refuses at the first record type.
    const uint32_t dataBytes = size - kHeaderBytes;
    LoadInfo loadInfo(pStream, dataBytes, m_pAllocator, Zu::Allocator::AllocParam());
    if (GetDataFromStream(loadInfo) != RET_SUCCESS) {
        // A failed read may still have left a buffer in loadInfo, which has to go back to the
        // allocator.
        if (loadInfo.m_pData != nullptr) FreeStreamData(loadInfo.m_pData, m_pAllocator);
        ReportRefusedInput(ReportDefaultCode | REPORT_WARNING, kKind, name, "the data could not be read.");
        return nullptr;
    }
    const uint8_t* pRead = static_cast<const uint8_t*>(loadInfo.m_pData);

    // Checked and sized first, so that a refused layout builds nothing.
    TreeSize treeSize;
    Reader checker(pRead, dataBytes, name);
    if (!ReadTree(checker, &treeSize, nullptr, nullptr)) {
        FreeStreamData(loadInfo.m_pData, m_pAllocator);
        return nullptr;
    }
    // One block: the element table, the elements, then the copy the texts point into.
    const size_t tableBytes = AlignObject(sizeof(HudElement*) * treeSize.count);
    // Summed in 64 bits so that a total too large for the allocator's 32-bit size is noticed
    // rather than cut. Such a total leaves pBlock null and ends in the same refusal as a failed
    // allocation.
    const uint64_t blockBytes = uint64_t{tableBytes} + treeSize.objectBytes + dataBytes;
    uint8_t* pBlock = nullptr;
    if (blockBytes <= UINT32_MAX) {
        Zu::Allocator::AllocParam alignment(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, kObjectAlign);
        pBlock = static_cast<uint8_t*>(m_pAllocator->Alloc(static_cast<uint32_t>(blockBytes), &alignment));
    }
    if (pBlock == nullptr) {
        FreeStreamData(loadInfo.m_pData, m_pAllocator);
        ReportRefusedInput(ReportDefaultCode | REPORT_WARNING, kKind, name, "no memory for %u elements.", treeSize.count);
        return nullptr;
    }
    // The copy comes last because its bytes need no alignment, whereas the table and the objects
    // do.
    uint8_t* pCopy = pBlock + tableBytes + treeSize.objectBytes;
    std::memcpy(pCopy, pRead, dataBytes);
    // From here on pRead is dangling; the second pass must read pCopy, which lives as long as the
    // elements that point into it.
    FreeStreamData(loadInfo.m_pData, m_pAllocator);

    BuildArea area{reinterpret_cast<HudElement**>(pBlock), pBlock + tableBytes};
    TreeSize built;
    Reader builder(pCopy, dataBytes, name);
    HudElement* pRoot = nullptr;
    // The same bytes again: this read cannot fail.
    ReadTree(builder, &built, &area, &pRoot);
    ZU_ASSERT(pRoot != nullptr && area.count == treeSize.count);
    // The load number records the order of loading, which the map, sorted by block address, cannot
    // give back.
    const Layout layout = {pRoot, area.ppElements, area.count, m_loads++};
    if (pRoot == nullptr) {
        Release(pBlock, layout);
        return nullptr;
    }
    // The block's address is both the key and the value returned, so Unload and GetRoot find the
    // layout by the pointer the caller holds.
    m_layouts[pBlock] = layout;
    // Without a display the layout is simply kept; RegisterLayouts can hand it to one made later.
    if (Display2DManager* pDisplay = Display2DManager::GetSingletonPtr()) {
        pDisplay->RegisterElementTree(pRoot, false);
        pDisplay->SetRootElement(pRoot);
    }
    ReportPrintf(ReportDefaultCode | REPORT_INFO | REPORT_VERBOSITY_2, "HUDResourceManager::Load( '%s' ), %u bytes \n",
                 pRoot->GetName() != nullptr ? pRoot->GetName() : "???", size);
    return pBlock;
}

bool HUDResourceManager::Unload(const char* /*pTypeName*/, void* pData) {
    ZU_CHECK_MSG(pData, false, "pData");
    const auto it = m_layouts.find(pData);
    // A pointer that is not a loaded block, including one already unloaded, is turned away here
    // without being touched.
    if (it == m_layouts.end()) return false;
    const Layout layout = it->second;
    m_layouts.erase(it);
    Release(pData, layout);
    return true;
}

HudElement* HUDResourceManager::GetRoot(const void* pData) const {
    const auto it = m_layouts.find(pData);
    return it != m_layouts.end() ? it->second.pRoot : nullptr;
}

void HUDResourceManager::RegisterLayouts(Display2DManager& display) const {
    // Pointers into the map's entries are enough, as the map does not change during this call.
    std::vector<const Layout*> loaded;
    loaded.reserve(m_layouts.size());
    for (const auto& entry : m_layouts) loaded.push_back(&entry.second);
    std::sort(loaded.begin(), loaded.end(),
              [](const Layout* a, const Layout* b) { return a->loadOrder < b->loadOrder; });
    for (const Layout* layout : loaded) {
        display.RegisterElementTree(layout->pRoot, false);
        // Each call replaces the root set before it, so the last one stands: with load numbers 0,
        // 2 and 5, the display ends with the root of 5.
        display.SetRootElement(layout->pRoot);
    }
}

// Flat over the element table: teardown never follows the tree's chains.
void HUDResourceManager::Release(void* pData, const Layout& layout) {
    // The display is told first, while the elements and their names still exist. A null root, from
    // a build that gave none, has nothing to take back.
    if (Display2DManager* pDisplay = Display2DManager::GetSingletonPtr(); pDisplay != nullptr && layout.pRoot != nullptr) {
        pDisplay->RegisterElementTree(layout.pRoot, true);
        // A root belonging to another layout is left alone. When this tree's root is cleared, no
        // older layout takes its place.
        if (pDisplay->GetRootElement() == layout.pRoot) pDisplay->SetRootElement(nullptr);
    }
    // Placement new leaves destruction to this code; the virtual destructor reaches the right
    // class from the base pointer. The block is freed only afterwards, because the table being
    // walked lies inside it.
    for (uint32_t i = 0; i < layout.count; ++i) layout.ppElements[i]->~HudElement();
    m_pAllocator->Free(pData, 0);
}
