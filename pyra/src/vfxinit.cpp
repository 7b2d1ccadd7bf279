// Init records, their validation and patching.
#include "pyra/src/vfxinit.h"

#include <cstdint>

#include "common/assert.h"
#include "pyra/src/pyradebug.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/vfxalloc.h"

using namespace VFXInitLayout;

namespace {

// Indexed by the clamped layer selector; the values skip 9, so selector 3 gives layer 10.
constexpr int32_t kDisplayLayers[] = {6, 7, 8, 10, 11, 12};
// Must stay the last index of the table above, since the clamp relies on it.
constexpr int32_t kMaxLayerSelector = 5;

// Why a block is refused, or null when it is sound.
const char* Validate(const VFXInit& init) {
    const uint8_t* block = init.Block();
    const uint32_t size = init.BlockSize();
    if (block == nullptr || size < kHeaderSize) return "shorter than its header";
    if (reinterpret_cast<uintptr_t>(block) % kBlockAlignment != 0) return "not 64-byte aligned";
    if (init.Version() != kVersionCurrent) return "not version 3";
    const int32_t n = init.NumEvents();
    // The product is taken in 64 bits: 0x10000000 events of 16 bytes would wrap to 0 in 32 bits
    // and pass. The subtraction can't wrap, as the header size was checked first. A 112-byte block
    // has room for (112 - 48) / 16 = 4 events.
    if (n < 0 || static_cast<uint64_t>(n) * kEventSize > size - kHeaderSize) return "more events than the block holds";
    const uint64_t eventsEnd = kHeaderSize + static_cast<uint64_t>(n) * kEventSize;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t at = kHeaderSize + static_cast<uint32_t>(i) * kEventSize;
        const uint32_t offset = init.ReadU32(at + kEventEffectInit);
        if (offset % 4 != 0) return "an effect init offset not 4-aligned";
        // An effect init must start after the last event record, so that type patches can't
        // overwrite the header or events. With two events the lowest offset accepted is 48 + 32 =
        // 80.
        if (offset < eventsEnd || static_cast<uint64_t>(offset) + kEffectHeaderSize > size)
            return "an effect init outside the block";
        TEffect::TType* type = GetType(init.ReadU32(offset + kEffectType));
        // An unknown type or another version doesn't refuse the block; PatchInit warns and leaves
        // just that event disabled.
        if (type == nullptr || type->version != init.ReadU32(offset + kEffectVersion)) continue;
        if (static_cast<uint64_t>(offset) + kEffectHeaderSize + type->GetInitSize() > size)
            return "type data outside the block";
        if (const char* why = type->CheckInit(block + offset + kEffectHeaderSize, size - offset - kEffectHeaderSize))
            return why;
    }
    return nullptr;
}

void Refuse(const VFXInit& init, const char* why) {
    char name[VFXName::TEXTSIZE] = "";
    // Guid() reads the block without a bounds check, so a block too short for its header is
    // reported with an empty name.
    if (init.Block() != nullptr && init.BlockSize() >= kHeaderSize) VFXName::ToText(init.Guid(), name);
    Pyra::ReportWarning("Pyra: init '%s' refused: %s\n", name, why);
}

}  // namespace

int32_t VFXInitDisplayLayer(int32_t selector) {
    if (selector < 0) selector = 0;
    if (selector > kMaxLayerSelector) selector = kMaxLayerSelector;
    return kDisplayLayers[selector];
}

// The last whole 4-byte field starts at size - 4, hence the exclusive end of size - 3: in a
// 100-byte block 96 is readable and 97 is not. Below 4 bytes the end is 0, which also keeps the
// subtraction from wrapping.
VFXInit::VFXInit(uint8_t* block, uint32_t blockSize)
    : m_block(block), m_blockSize(blockSize), m_readEnd(block != nullptr && blockSize >= 4 ? blockSize - 3 : 0) {}

// Frees the side table only; the block has its own owner, and DeleteInit frees it when that is the
// manager.
VFXInit::~VFXInit() { VFXFree(m_links); }

uint32_t VFXInit::EventFlags(int32_t i) const {
    return i >= 0 && i < m_numEvents ? ReadU32(EventAt(i) + kEventFlags) : 0;
}

const uint8_t* VFXInit::EventEffectInit(int32_t i) const {
    if (i < 0 || i >= m_numEvents || m_links[i].type == nullptr) return nullptr;
    return m_block + m_links[i].offset;
}

TEffect::TType* VFXInit::EventType(int32_t i) const {
    return i >= 0 && i < m_numEvents ? m_links[i].type : nullptr;
}

void* VFXInit::EventData(int32_t i) const {
    if (i < 0 || i >= m_numEvents || m_links[i].type == nullptr) return nullptr;
    return m_block + m_links[i].offset + kEffectHeaderSize;
}

bool TFXSequencer::PatchInit(VFXInit* init) {
    ZU_ASSERT(init && init->Version() == kVersionCurrent);
    if (init == nullptr) return false;
    // A second pass would run the type patches again on patched data and lose the first side
    // table.
    if (init->m_patched) {
        Refuse(*init, "already patched");
        return false;
    }
    if (const char* why = Validate(*init)) {
        Refuse(*init, why);
        return false;
    }
    const int32_t n = init->NumEvents();
    // One mark per 4-byte offset: an effect init serves one event only.
    const uint32_t markBytes = init->m_blockSize / 32 + 1;
    uint8_t* marks = static_cast<uint8_t*>(VFXAlloc(markBytes, 16));
    VFXInit::EventLink* links = n > 0 ? static_cast<VFXInit::EventLink*>(VFXAlloc(static_cast<uint32_t>(n) * sizeof(VFXInit::EventLink), 16)) : nullptr;
    // Nothing in the record or block has changed yet, so a failure here leaves the init unpatched.
    if (marks == nullptr || (n > 0 && links == nullptr)) {
        VFXFree(marks);
        VFXFree(links);
        Refuse(*init, "no memory for its side table");
        return false;
    }
    std::memset(marks, 0, markBytes);
    init->m_links = links;
    init->m_numEvents = n;
    init->m_patched = true;

    if (init->Size() < 1.0f) init->WriteFloat(kSize, 1.0f);
    uint32_t initFlags = init->Flags();
    bool leader = false;
    bool looping = false;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t at = VFXInit::EventAt(i);
        const uint32_t offset = init->ReadU32(at + kEventEffectInit);
        // The null type stands until the checks below pass, so every early continue leaves the
        // event disabled.
        links[i] = {offset, nullptr};
        const uint32_t mark = offset / 4;
        // Offset 100 gives mark 25: byte 3, bit 1. A later event with an offset already claimed is
        // disabled, which keeps the type patch from running twice on the same data.
        const bool taken = (marks[mark / 8] >> (mark % 8)) & 1;
        TEffect::TType* type = taken ? nullptr : GetType(init->ReadU32(offset + kEffectType));
        if (type == nullptr) {
            Pyra::ReportWarning("TFXSequencer::PatchInit: unknown VFX effect type\n");
            continue;
        }
        if (type->version != init->ReadU32(offset + kEffectVersion)) {
            Pyra::ReportWarning("TFXSequencer::PatchInit: wrong VFX effect type version\n");
            continue;
        }
        marks[mark / 8] = static_cast<uint8_t>(marks[mark / 8] | (1u << (mark % 8)));
        links[i].type = type;
        type->PatchInit(init->m_block + offset + kEffectHeaderSize);
        const uint32_t f = init->ReadU32(offset + kEffectFlags);
        uint32_t eventFlags = init->ReadU32(at + kEventFlags);
        if (eventFlags & kVFXEventFlag_Leader) leader = true;
        if (f & kVFXEffectInitFlag_Loops) {
            eventFlags |= kVFXEventFlag_Loops;
            // Record order matters: a looping follower is ignored once an enabled leader has been
            // seen, but counts if it comes before the leader.
            if (!leader || !(eventFlags & kVFXEventFlag_Follower)) looping = true;
        }
        init->WriteU32(at + kEventFlags, eventFlags);
        if (f & kVFXEffectInitFlag_NeedsBones) initFlags |= kVFXInitFlag_NeedsBones;
        if (f & kVFXEffectInitFlag_AlwaysUpdate) initFlags |= kVFXInitFlag_AlwaysUpdate;
    }
    VFXFree(marks);
    // Looping events alone make the init endless only without a positive duration; the Loop flag
    // does so regardless, though Admit clears it before patching.
    if ((looping && init->Duration() <= 0.0f) || (initFlags & kVFXInitFlag_Loop)) initFlags |= kVFXInitFlag_Endless;
    init->SetFlags(initFlags);

    // A second pass, so that BindInitParams runs with every event patched and the final flags
    // stored. The lowest threshold wins: 0.5 and 0.2 store 0.2, and no enabled event leaves 1.
    float minDetail = 1.0f;
    for (int32_t i = 0; i < n; ++i) {
        if (links[i].type == nullptr) continue;
        void* data = init->EventData(i);
        const float threshold = links[i].type->GetDetailThreshold(data);
        if (threshold < minDetail) minDetail = threshold;
        links[i].type->BindInitParams(init, data);
    }
    init->WriteFloat(kMinDetail, minDetail);
    return true;
}
