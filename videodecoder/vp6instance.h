#pragma once

// The VP6 decoder's library state, its memory functions and the life of one
// instance: creation, sizing of the frame buffers, border extension, loading
// a picture and freeing. Called only from the thread that plays the movie.
// Failures return null or false and leave nothing allocated that the caller
// cannot free with FreeInstance.

#include <cstdint>

#include "common/allocator.h"
#include "videodecoder/vp6types.h"

namespace Vp6 {

// Process-wide state shared by every instance.
struct Vp6Library {
    Zu::Allocator::IAllocator* allocator = nullptr;  // null: the process heap
    uint32_t frameCounter = 0;
    uint32_t processorSpeed = 0;  // MHz, recorded by the start-up
    // The edge-smoothing limits of prediction, by quantiser index.
    const int32_t* loopFilterLimits = nullptr;
    // DC step / 2 + 2 per quantiser index: the postprocessing limits.
    int32_t postProcLimits[64] = {};
};
extern Vp6Library g_vp6Library;

void VP6_SetAllocator(Zu::Allocator::IAllocator* allocator);
Zu::Allocator::IAllocator* VP6_GetAllocator();

// Every allocation of the library; each is printed on the standard output.
void* Allocate(uint32_t size);
void Free(void* block);
// `size` bytes used from the first 32-byte aligned address of a block 32
// bytes larger; the raw block goes to *raw for freeing. Null on failure.
void* AllocateAligned(uint64_t size, void** raw);
// Frees *raw (if any) and nulls both pointers.
template <class T>
void FreeAligned(T** aligned, void** raw) {
    if (*raw != nullptr) Free(*raw);
    *raw = nullptr;
    *aligned = nullptr;
}

PB_INST* CreateInstance();
// The quantiser record and the postprocessing record of an instance; false
// when an allocation fails (what was made stays for FreeInstance).
bool CreateQuantizer(PB_INST* instance);
bool CreatePostProc(PB_INST* instance);
// Sizes the postprocessing record from a geometry.
void ConfigurePostProc(PP_INST* record, const FRAME_GEOMETRY& geometry);

// Derives the sizes from the geometry and allocates the per-frame arrays and
// frame buffers anew (Y filled with 0, chroma with 128). False on failure:
// the instance is then left without frame buffers and refuses frames.
bool AllocateFrameBuffers(PB_INST* instance);
// True while the instance has frame buffers to decode into.
inline bool HasFrameBuffers(const PB_INST* instance) {
    return instance->newFrame != nullptr && instance->lastFrame != nullptr &&
           instance->goldenFrame != nullptr;
}

void ExtendBorders(PB_INST* instance, uint8_t* frame);
// The same for any frame buffer of the record's geometry.
void ExtendFrameBorders(const PP_INST* record, uint8_t* frame);
void LoadPicture(PB_INST* instance, const YUV_FRAME_DESC* picture, uint8_t* frame);
// Frees whatever the instance owns (any of it may be missing), then the instance.
void FreeInstance(PB_INST* instance);

// The processor-budget rule of the decoder's parameters: sets `cpuBudget`
// and derives `postProcLevel` from the fixed speed figure.
void ApplyCpuBudget(PB_INST* instance, uint32_t budget);

}  // namespace Vp6
