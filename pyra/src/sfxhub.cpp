// Parameter binding, channels and the shared data containers.
#include "pyra/src/sfxhub.h"

#include <cstring>
#include <new>

#include "common/assert.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/vfxalloc.h"
#include "pyra/src/vfxinit.h"

namespace {

// Binds the numeric parameters of effects and stores the small data blocks that effect types
// share. A parameter field starts as a 16-byte name; resolving it may overwrite its first two
// words with a tag and a value, and binding then reads the tag to choose a constant, an event or a
// counted channel. Channels live in one fixed table, so bindings hold pointers into it and give
// them back on unbinding. Packed blocks and typed objects are each built as a single allocation,
// then searched in order and freed whole.
struct Hub {
    SFXHubChannel channels[SFXHUB_CHANNELS];
    // Highest entry that searches look at, or -1 when the table is empty. Entries at or below it
    // may be free.
    int32_t highest = -1;
};

Hub g_hub;

constexpr uint32_t kTypeIdMask = 0xFFFFFFu;
constexpr uint32_t kSizeShift = 24;
constexpr uint32_t kTypedAlignment = 16;

// Copies the word out, so a field needs no particular alignment.
uint32_t Word(const void* field, int i) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(field) + 4 * i, 4);
    return v;
}

void PutWord(void* field, int i, uint32_t v) { std::memcpy(static_cast<uint8_t*>(field) + 4 * i, &v, 4); }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits, an optional fraction and exponent; the first other character ends
// the number and no digits at all give 0.
float ReadNumber(const char* s) {
    double value = 0.0;
    bool digits = false;
    for (; IsDigit(*s); ++s, digits = true) value = value * 10.0 + (*s - '0');
    if (*s == '.') {
        double scale = 0.1;
        // Each digit weighs a tenth of the one before it: "2.5e2" reads as 2, then 2.5, then 250.
        for (++s; IsDigit(*s); ++s, digits = true, scale *= 0.1) value += (*s - '0') * scale;
    }
    if (!digits) return 0.0f;
    if (*s == 'e' || *s == 'E') {
        // The exponent is looked at through a second pointer and counts only if a digit follows,
        // so "3e" is still 3.
        const char* e = s + 1;
        const bool negative = *e == '-';
        if (*e == '-' || *e == '+') ++e;
        if (IsDigit(*e)) {
            int exponent = 0;
            // Stopping once the exponent reaches 1000 bounds it at 9999, so neither the integer
            // nor the loop below can run away.
            for (; IsDigit(*e) && exponent < 1000; ++e) exponent = exponent * 10 + (*e - '0');
            for (int i = 0; i < exponent; ++i) value = negative ? value / 10.0 : value * 10.0;
        }
    }
    return static_cast<float>(value);
}

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
uint32_t Padded(uint32_t size) { return (size + 3u) & ~3u; }

bool ValidItemSize(uint32_t size) { return size == 4 || size == 8 || size == 12 || size == 16 || size == 64; }

// The bytes of item `typeId` in a packed block, with its stored size.
uint8_t* FindItem(const void* block, uint32_t typeId, uint32_t* size) {
    const uint8_t* at = static_cast<const uint8_t*>(block);
    const uint32_t count = Word(at, 0);
    at += 4;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t header = Word(at, 0);
        const uint32_t itemSize = header >> kSizeShift;
        // Both ids are cut to 24 bits, so ids that differ only above that match the same item.
        // With duplicate ids the first one stored is found.
        if ((header & kTypeIdMask) == (typeId & kTypeIdMask)) {
            *size = itemSize;
            return const_cast<uint8_t*>(at + 4);
        }
        // Steps over the header and the padded bytes: a 12-byte item moves the cursor by 16.
        at += 4 + Padded(itemSize);
    }
    return nullptr;
}

// Distance between neighbouring objects in a block, so that each starts on a 16-byte boundary: 40
// bytes take 48.
uint32_t TypedStride(const SFXTypedObject* object) { return (object->GetSize() + kTypedAlignment - 1) & ~(kTypedAlignment - 1); }

}  // namespace

// Must run before channels are first acquired, because releasing relies on the `index` written
// here. It drops all reference counts at once, so bindings made earlier must not be used
// afterwards.
void SFXHub_Reset() {
    for (int32_t i = 0; i < SFXHUB_CHANNELS; ++i) {
        g_hub.channels[i].name.Clear();
        g_hub.channels[i].value = 0.0f;
        g_hub.channels[i].refs = 0;
        g_hub.channels[i].index = static_cast<int16_t>(i);
    }
    g_hub.highest = -1;
}

SFXHubChannel* SFXHub_AcquireChannel(const VFXGuid& name) {
    // Also guarantees that the increment below stays within the table.
    if (g_hub.highest >= SFXHUB_CHANNELS - 1 || name.IsNull()) return nullptr;
    SFXHubChannel* found = nullptr;
    SFXHubChannel* free = nullptr;
    for (int32_t i = 0; i <= g_hub.highest; ++i) {
        SFXHubChannel& c = g_hub.channels[i];
        // The search goes on past a free entry, because the same name may sit further up and two
        // entries for one name would split its users.
        if (c.name == name) {
            found = &c;
            break;
        }
        if (c.refs == 0 && free == nullptr) free = &c;
    }
    SFXHubChannel* entry = found != nullptr ? found : free;
    if (entry == nullptr) entry = &g_hub.channels[++g_hub.highest];
    entry->name = name;
    ++entry->refs;
    return entry;
}

void SFXHub_ReleaseChannel(SFXHubChannel* channel) {
    if (channel == nullptr) return;
    --channel->refs;
    // Only a release at the top shrinks the range. With entries 0 to 2 in use, releasing 1 leaves
    // a hole for reuse, and releasing 2 then drops both, so the highest becomes 0.
    if (channel->refs < 1 && channel->index == g_hub.highest) {
        while (g_hub.highest >= 0 && g_hub.channels[g_hub.highest].refs < 1) --g_hub.highest;
    }
}

void SFXHub_ResolveParams(VFXInit* init, void* data, const uint32_t* offsets, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* field = static_cast<uint8_t*>(data) + offsets[i];
        const VFXGuid name = VFXGuidFromBytes(field);
        if (name.IsNull()) continue;
        char text[VFXName::TEXTSIZE];
        VFXName::ToText(name, text);
        const char* s = text;
        while (*s == ' ') ++s;
        // The first character after spaces decides: a letter means a name, and anything else is
        // read as a number.
        if (!IsLetter(*s)) {
            const float value = ReadNumber(s);
            uint32_t bits;
            // The float is stored as its bit pattern, which SFXHub_BindParam copies back
            // unchanged.
            std::memcpy(&bits, &value, 4);
            PutWord(field, 0, kSFXParamConstant);
            PutWord(field, 1, bits);
            continue;
        }
        const int32_t event = TFXSequencer::FindEventByParam(init, name);
        // No event provides this name, so the field keeps it and will bind as a channel.
        if (event < 0) continue;
        PutWord(field, 0, kSFXParamEvent);
        PutWord(field, 1, static_cast<uint32_t>(event));
    }
}

void SFXHub_BindParam(SFXHubBinding* binding, const void* field) {
    *binding = SFXHubBinding{SFXHubBinding::kChannel, 0.0f, nullptr, -1};
    const uint32_t word0 = Word(field, 0);
    if (word0 == kSFXParamConstant) {
        binding->kind = SFXHubBinding::kConstant;
        const uint32_t bits = Word(field, 1);
        std::memcpy(&binding->constant, &bits, 4);
    } else if (word0 == kSFXParamEvent) {
        binding->kind = SFXHubBinding::kEvent;
        binding->event = static_cast<int32_t>(Word(field, 1));
    } else {
        // Takes a reference that SFXHub_UnbindParam must return. A null name or a full table
        // leaves the channel null, and the parameter then reads as 0.
        binding->channel = SFXHub_AcquireChannel(VFXGuidFromBytes(field));
    }
}

void SFXHub_UnbindParam(SFXHubBinding* binding) {
    if (binding->kind != SFXHubBinding::kChannel) return;
    SFXHub_ReleaseChannel(binding->channel);
    // Makes a second unbind harmless, since releasing a null channel does nothing.
    binding->channel = nullptr;
}

float SFXHub_GetParam(TFXSequencer* seq, uintptr_t selector, const SFXHubBinding* binding) {
    switch (binding->kind) {
        case SFXHubBinding::kConstant: return binding->constant;
        case SFXHubBinding::kChannel: return binding->channel != nullptr ? binding->channel->value : 0.0f;
        case SFXHubBinding::kEvent: {
            // Remains the answer when there is no sequencer.
            float value = 0.0f;
            if (seq != nullptr) seq->GetEventParam(binding->event, selector, &value);
            return value;
        }
        default: return 0.0f;
    }
}

void SFXHub_MakeTypedValue(VFXGuid* out, const VFXGuid* src, uint32_t typeCode) {
    ZU_ASSERT(src->u.ui32[3] == 0);
    out->u.ui32[0] = src->u.ui32[0];
    out->u.ui32[1] = src->u.ui32[1];
    out->u.ui32[2] = src->u.ui32[2];
    out->u.ui32[3] = typeCode;
}

// ---------------------------------------------------------------------------
// Packed data

void* SFXHub_BuildPackedData(const SFXPackedNode* list) {
    // Starts with the 4 bytes of the count. Items of 4 and 12 bytes add 8 and 16, for 28 in all;
    // an empty list still gives a block, with count 0.
    uint32_t bytes = 4;
    uint32_t count = 0;
    for (const SFXPackedNode* n = list; n != nullptr; n = n->next) {
        if (n->data == nullptr) continue;
        ZU_ASSERT(ValidItemSize(n->size));
        // One bad size refuses the whole list, and does so before anything is allocated.
        if (!ValidItemSize(n->size)) return nullptr;
        bytes += 4 + Padded(n->size);
        ++count;
    }
    uint8_t* block = static_cast<uint8_t*>(VFXAlloc(bytes, 4));
    if (block == nullptr) return nullptr;
    PutWord(block, 0, count);
    uint8_t* at = block + 4;
    for (const SFXPackedNode* n = list; n != nullptr; n = n->next) {
        if (n->data == nullptr) continue;
        // Id 5 with 12 bytes gives the header 0x0C000005.
        PutWord(at, 0, (n->typeId & kTypeIdMask) | (n->size << kSizeShift));
        std::memset(at + 4, 0, Padded(n->size));
        std::memcpy(at + 4, n->data, n->size);
        at += 4 + Padded(n->size);
    }
    return block;
}

bool SFXHub_SetPackedItem(void* block, uint32_t typeId, const void* data, uint32_t size) {
    ZU_ASSERT(ValidItemSize(size));
    uint32_t stored = 0;
    uint8_t* item = block != nullptr ? FindItem(block, typeId, &stored) : nullptr;
    if (item == nullptr) return false;
    ZU_ASSERT(size == stored);
    // A size mismatch fails without writing, as a longer copy would run into the next item's
    // header.
    if (size != stored) return false;
    std::memcpy(item, data, size);
    return true;
}

bool SFXHub_GetPackedItem(const void* block, uint32_t typeId, void* data, uint32_t size) {
    ZU_ASSERT(ValidItemSize(size));
    uint32_t stored = 0;
    const uint8_t* item = block != nullptr ? FindItem(block, typeId, &stored) : nullptr;
    if (item == nullptr) return false;
    ZU_ASSERT(size == stored);
    if (size != stored) return false;
    std::memcpy(data, item, size);
    return true;
}

void SFXHub_StorePackedList(void* block, const SFXPackedNode* list) {
    // Items whose id or size does not fit the block are passed over, and the rest are still
    // stored.
    for (const SFXPackedNode* n = list; n != nullptr; n = n->next)
        if (n->data != nullptr) SFXHub_SetPackedItem(block, n->typeId, n->data, n->size);
}

void SFXHub_FreePackedData(void* block) { VFXFree(block); }

// ---------------------------------------------------------------------------
// Typed objects

bool SFXHub_BuildTypedObjects(SFXTypedObject** block, const SFXTypedObject* list) {
    ZU_ASSERT(!*block);
    if (*block != nullptr) return false;
    uint32_t bytes = 0;
    for (const SFXTypedObject* o = list; o != nullptr; o = o->next) bytes += TypedStride(o);
    // An empty list succeeds and leaves the block null, which a search treats as having no
    // objects.
    if (bytes == 0) return true;
    uint8_t* memory = static_cast<uint8_t*>(VFXAlloc(bytes, kTypedAlignment));
    if (memory == nullptr) return false;
    SFXTypedObject* previous = nullptr;
    for (const SFXTypedObject* o = list; o != nullptr; o = o->next) {
        SFXTypedObject* copy = o->CloneInto(memory);
        copy->next = nullptr;
        // Points back at the source object, which must outlive any use of this link.
        copy->psrc = o;
        if (previous != nullptr) previous->next = copy;
        previous = copy;
        // `memory` ends one past the last object, so the block's start is found by taking `bytes`
        // off again.
        memory += TypedStride(o);
    }
    *block = reinterpret_cast<SFXTypedObject*>(memory - bytes);
    return true;
}

SFXTypedObject* SFXHub_FindTypedObject(SFXTypedObject* block, uint32_t id) {
    for (SFXTypedObject* p = block; p != nullptr; p = p->next)
        if (p->id == id) return p;
    return nullptr;
}

void SFXHub_FreeTypedObjects(SFXTypedObject** block) {
    SFXTypedObject* p = *block;
    while (p != nullptr) {
        // Read first, because the destructor ends the object that holds the link. The memory
        // itself goes back once, after all destructors have run.
        SFXTypedObject* following = p->next;
        p->~SFXTypedObject();
        p = following;
    }
    VFXFree(*block);
    *block = nullptr;
}
