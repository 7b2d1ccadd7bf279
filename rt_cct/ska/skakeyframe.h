#pragma once

// Keyframed skeletal animation data (codec 0): one key per whole frame, each
// entry's rotation, translation and scale sorted into channel classes. The
// header is read once when its bank is bound (SkaPrepareHeader), checked
// whole against the bank, and kept as a run-time record beside the bank; the
// bank's bytes are never written. Decoded frames are kept in a four-slot
// cache per view (or the process-wide fallback cache). Main thread only.

#include <cstdint>

struct ChrCntl_Anim;
struct AnimTransform;
struct AnimFrame;
namespace Zu::Allocator { class IAllocator; }
using Zu::Allocator::IAllocator;

enum : uint32_t {
    SKA_CACHE_SLOTS = 4,
    SKA_CACHE_BYTES_PER_BONE = 32,  // per slot
    SKA_CACHE_CLASSES = 7,          // decoded channel classes in a slot's buffer
    SKA_FALLBACK_BONES = 251,       // the fallback cache's slots: 8032 bytes each
    SKA_HEADER_BYTES = 240,
    SKA_BONE_INFO_BYTES = 8,
    SKA_ROTATION_BYTES = 6,  // three u16 angles
    SKA_VECTOR_BYTES = 12,   // three f32
};

// Bone-info flags of an entry.
enum : uint32_t {
    SKA_CONSTANT_ROTATION = 0x10,
    SKA_ANIMATED_ROTATION = 0x20,
    SKA_RAW_TRANSLATION = 0x40,
    SKA_DELTA16_TRANSLATION = 0x80,
    SKA_DELTA8_TRANSLATION = 0x100,
    SKA_DELTA8_ROTATION = 0x200,
    SKA_SCALE = 0x800,
};

// The decoded classes, in their order in a cache slot.
enum SkaClass : uint32_t {
    SKA_CLASS_CONSTANT_ROTATION,
    SKA_CLASS_DELTA8_ROTATION,
    SKA_CLASS_ROTATION16,
    SKA_CLASS_RAW_TRANSLATION,
    SKA_CLASS_DELTA16_TRANSLATION,
    SKA_CLASS_DELTA8_TRANSLATION,
    SKA_CLASS_SCALE,
};

// One masked class of channels: its count, two-bit codes, base values and
// frame blocks (stride bytes apart, one block per frame).
struct SkaChannelClass {
    int32_t count;
    const uint8_t* mask;    // null when the class is empty
    const uint8_t* base;    // count values, or null
    const uint8_t* frames;  // frame blocks, or null
    uint32_t stride;        // bytes
};

// The run-time words of a prepared header.
struct SkaHeader {
    const uint8_t* at;  // the header inside the bank
    uint32_t word40;
    uint16_t valid;     // the word at 12: 0 marks corrupt data
    int16_t lastFrame;
    int32_t numEntries;
    const uint8_t* boneInfo;
    int32_t numConstantRotations;
    const uint8_t* constantRotations;
    SkaChannelClass delta8Rotations, rotations16, delta16Translations, delta8Translations, scales;
    int32_t numRawTranslations;
    const uint8_t* rawTranslations;
    int32_t numConstantTranslations;
    const uint8_t* constantTranslations;
    uint32_t decodedBytes;  // one frame decoded into a slot
};

struct SkaFrameCacheSlot {
    uint32_t stamp;
    int32_t frame;  // -1 when empty
    const SkaHeader* header;
    uint8_t* buffer;
    uint8_t* classes[SKA_CACHE_CLASSES];  // the first is the buffer itself
};

// The cache header; a view's slot buffers follow it in the same block.
struct SkaFrameCache {
    uint32_t counter;
    SkaFrameCacheSlot slots[SKA_CACHE_SLOTS];
};

// Bytes of a view's frame cache for `maxBones` bones.
uint32_t SkaFrameCacheBytes(int32_t maxBones);

// Reads and checks the animation's header (at the first 16-byte boundary from
// record offset 36) once: its sections inside the bank, every stride times
// (last frame + 1) inside its section, the counts at most `maxEntries`, a
// decoded frame within a fallback slot. A bad header is refused with a report
// naming the bank and the animation; the animation then samples no pose. A
// prepared header is left alone. Answers whether the header is usable.
bool SkaPrepareHeader(ChrCntl_Anim* anim, int32_t maxEntries);
// The prepared header, or null when it was refused or not prepared.
const SkaHeader* SkaGetHeader(const ChrCntl_Anim* anim);

// Counter 0, every slot empty, slot s's buffer at its place after the header.
void SkaInitFrameCache(SkaFrameCache* cache, int32_t maxBones);

// Fills transform 0 (the root) and 1.. (the bones) of `pose` from frame t
// (truncated, limited to the last frame). A null cache means the fallback
// cache. Entries past the pose's 129 transforms are dropped with one report.
// False when the frame does not fit the cache's slots (reported) or the
// fallback cache is not set up.
bool SkaSample(SkaFrameCache* cache, int32_t slotBones, const SkaHeader* header, AnimFrame* pose,
               float t);
// Only the rotation and translation of entry 0 at a whole frame; scale 1.
void SkaSampleRoot(const SkaHeader* header, int32_t frame, AnimTransform* out);

// The fallback cache: slots of SKA_FALLBACK_BONES bones from `allocator`,
// whose reference is kept until shutdown.
void SkaSetupFallbackCache(IAllocator* allocator);
void SkaShutdownFallbackCache();
