#pragma once

// The parameter hub: a number in an effect's init data may be a constant, a
// value published by another effect of the same init, or a named channel
// shared by all effects. Types resolve their parameter fields when their
// init is patched (SFXHub_ResolveParams from BindInitParams), instances bind
// them at construction and read them every frame. Also the packed data and
// typed object containers the effect types share. Main thread only.

#include <cstdint>

#include "pyra/shared/vfxguid.h"

class TFXSequencer;
class VFXInit;

constexpr int32_t SFXHUB_CHANNELS = 20;
// Word 0 of a resolved parameter field.
constexpr uint32_t kSFXParamConstant = 0xE1E2E3E4u;
constexpr uint32_t kSFXParamEvent = 0xF1F2F3F4u;

struct SFXHubChannel {
    VFXGuid name;
    float value;
    int16_t refs;
    int16_t index;
};

struct SFXHubBinding {
    enum Kind : int32_t { kConstant = 0, kChannel = 1, kEvent = 2 };
    int32_t kind;
    float constant;
    SFXHubChannel* channel;
    int32_t event;
};

void SFXHub_Reset();
// Resolves the parameter fields at the given byte offsets of the type data.
void SFXHub_ResolveParams(VFXInit* init, void* data, const uint32_t* offsets, int32_t count);
void SFXHub_BindParam(SFXHubBinding* binding, const void* field);
// A binding counts unless it is a channel binding that found no channel.
inline bool SFXHub_IsBound(const SFXHubBinding& b) {
    return b.kind != SFXHubBinding::kChannel || b.channel != nullptr;
}
void SFXHub_UnbindParam(SFXHubBinding* binding);
float SFXHub_GetParam(TFXSequencer* seq, uintptr_t selector, const SFXHubBinding* binding);
// None for a null name or once the table's top entry is in use.
SFXHubChannel* SFXHub_AcquireChannel(const VFXGuid& name);
void SFXHub_ReleaseChannel(SFXHubChannel* channel);
// The source's first three words and, in word 3, a 32-bit code (a
// sequencer's serial); the source's word 3 must be 0.
void SFXHub_MakeTypedValue(VFXGuid* out, const VFXGuid* src, uint32_t typeCode);

// Packed data block: a count, then items {header word: type id in bits 0-23,
// byte size in 24-31; the bytes padded to 4}. Items are 4, 8, 12, 16 or 64 bytes.
struct SFXPackedNode {
    uint32_t typeId;
    uint32_t size;
    const void* data;  // null: not stored
    const SFXPackedNode* next;
};
void* SFXHub_BuildPackedData(const SFXPackedNode* list);
// False when the id is absent or the size differs from the stored one.
bool SFXHub_SetPackedItem(void* block, uint32_t typeId, const void* data, uint32_t size);
bool SFXHub_GetPackedItem(const void* block, uint32_t typeId, void* data, uint32_t size);
void SFXHub_StorePackedList(void* block, const SFXPackedNode* list);
void SFXHub_FreePackedData(void* block);

// Typed object block: copies of a list of objects, each a header and its
// data padded to 16 bytes, linked through the block.
class SFXTypedObject {
public:
    SFXTypedObject(uint32_t id_) : id(id_) {}
    virtual ~SFXTypedObject() = default;
    // Bytes of the whole object (its class's sizeof).
    virtual uint32_t GetSize() const = 0;
    // Copy-constructs the object into `memory`.
    virtual SFXTypedObject* CloneInto(void* memory) const = 0;
    virtual void Get(void* out) const = 0;
    virtual void Set(const void* in) = 0;

    uint32_t id;
    SFXTypedObject* next = nullptr;
    const SFXTypedObject* psrc = nullptr;
};
// Builds into `*block`, which must be null.
bool SFXHub_BuildTypedObjects(SFXTypedObject** block, const SFXTypedObject* list);
SFXTypedObject* SFXHub_FindTypedObject(SFXTypedObject* block, uint32_t id);
void SFXHub_FreeTypedObjects(SFXTypedObject** block);
